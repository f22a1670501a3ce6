/*
 * Writes the player state as one JSON object through a chain of answer_text calls, one per field.
 */
#include "service/model/player_info.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Player_info::toJsonString() const {
  // The sixteen float peaks are widened into a temporary double vector, so the array keeps sixteen
  // entries even when idle.
  return answer_text()
      .integer("IsPlaying", IsPlaying_)
      .integer("SourceID", SourceID_)
      .integer("ElementID", ElementID_)
      .number("CurrentPostion", CurrentPostion_)
      .number("Total_time", Total_time_)
      .integer("OutLayout", layoutNumber(OutLayout_))
      .number("Playervol_dB", Playervol_dB_)
      .integer("Binaural", Binaural_)
      .numberArray("ChanPeaks", std::vector<double>(ChanPeaks_.begin(), ChanPeaks_.end()))
      .str();
}

}  // namespace io::swagger::server::model
