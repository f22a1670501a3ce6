/*
 * Turns the speaker names and labels of ADM metadata into speaker numbers. A channel name is tried
 * as it stands and then through the room-centric translation, while a label may first have its URN
 * wrapping cut off. Both paths end in kUnknownAdmSpeaker when nothing matches.
 */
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
  // A room-centric name takes one translation step: "RoomCentricLeftRearSurround" becomes
  // "BackLeftMid", and that name's number is the result.
  if (const std::string* admName = findText(roomCentricToAdmName, channelName)) {
    if (const int32_t* number = findId(admSpeakerNumbers, *admName)) return *number;
  }
  return kUnknownAdmSpeaker;
}

int32_t admSpeakerNumberOfSpeakerLabel(std::string_view label) {
  // "urn:itu:bs:2051:<version>:speaker:<label>"
  constexpr std::string_view kUrn = "urn:itu:bs:2051:";
  constexpr std::string_view kSpeaker = ":speaker:";
  if (label.starts_with(kUrn)) {
    const std::size_t speaker = label.find(kSpeaker, kUrn.size());
    // No speaker part, or an empty version as in "urn:itu:bs:2051::speaker:M+030", ends here
    // without a table lookup.
    if (speaker == std::string_view::npos || speaker == kUrn.size()) return kUnknownAdmSpeaker;
    for (std::size_t i = kUrn.size(); i < speaker; ++i)
      if (label[i] < '0' || label[i] > '9') return kUnknownAdmSpeaker;
    // In "urn:itu:bs:2051:0:speaker:M+030" the marker starts at 17, so 17 + 9 = 26 characters go
    // and "M+030" remains.
    label.remove_prefix(speaker + kSpeaker.size());
  }
  if (const int32_t* number = findId(admSpeakerLabelNumbers, label)) return *number;
  return kUnknownAdmSpeaker;
}

namespace {
[[maybe_unused]] const bool roomCentricAdmNamesBuiltAtStartUp = (roomCentricToAdmName.get(), true);
}  // namespace
