#include "service/tables/room_centric_adm_names.h"

#include "service/tables/adm_speaker_names.h"
#include "service/tables/table_lookup.h"

namespace {

const TextTextMap& roomCentricToAdmNameInstance() {
  static const TextTextMap table{
      {"RoomCentricLeft", "FrontLeft"},
      {"RoomCentricRight", "FrontRight"},
      {"RoomCentricCenter", "FrontCentre"},
      {"RoomCentricLFE", "LowFrequencyEffects"},
      {"RoomCentricLeftSideSurround", "SurroundLeft"},
      {"RoomCentricRightSideSurround", "SurroundRight"},
      {"RoomCentricLeftSurround", "SurroundLeft"},
      {"RoomCentricRightSurround", "SurroundRight"},
      {"RoomCentricLeftRearSurround", "BackLeftMid"},
      {"RoomCentricRightRearSurround", "BackRightMid"},
      // The room-centric top surrounds are the top front speakers in ADM terms.
      {"RoomCentricLeftTopSurround", "TopFrontLeft"},
      {"RoomCentricRightTopSurround", "TopFrontRight"},
  };
  return table;
}

}  // namespace

constinit const StaticTable<TextTextMap> roomCentricToAdmName{&roomCentricToAdmNameInstance};

int32_t admSpeakerNumberOfChannelName(std::string_view channelName) {
  if (const int32_t* number = findId(admSpeakerNumbers, channelName)) return *number;
  if (const std::string* admName = findText(roomCentricToAdmName, channelName)) {
    if (const int32_t* number = findId(admSpeakerNumbers, *admName)) return *number;
  }
  return kUnknownAdmSpeaker;
}

namespace {
[[maybe_unused]] const bool roomCentricAdmNamesBuiltAtStartUp = (roomCentricToAdmName.get(), true);
}  // namespace
