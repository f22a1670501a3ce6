/*
 * Checks the speaker and zone tables against each other and through the two lookups that turn
 * channel names and speaker labels into numbers. Most tests walk a whole table or a list of cases
 * and print the entry that failed, so a row added in one table but not in its partners shows up
 * here.
 */
#include "service/tables/adm_speaker_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tables/room_centric_adm_names.h"

// The 22 names are the 20 speakers plus the short names BackLeft and BackRight.
TEST(AdmSpeakerNames, TableSizes) {
  EXPECT_EQ(admSpeakerNames.size(), 20u);
  EXPECT_EQ(roomCentricSpeakerNames.size(), 10u);
  EXPECT_EQ(speakerBitMasks.size(), 20u);
  EXPECT_EQ(admSpeakerNumbers.size(), 22u);
  EXPECT_EQ(admSpeakerOrdinals.size(), 20u);
  EXPECT_EQ(speakerZoneNames.size(), 16u);
  EXPECT_EQ(speakerZoneBoxes.size(), 16u);
}

TEST(AdmSpeakerNames, NumbersAndNamesAreInverse) {
  for (const auto& [number, name] : admSpeakerNames) {
    // Going from number to name and back must end at the same number; this holds for the full
    // names, while the short ones are checked in one direction below.
    EXPECT_EQ(idOf(admSpeakerNumbers, name), number) << name;
    ASSERT_TRUE(speakerBitMasks.contains(number));
    EXPECT_EQ(speakerBitMasks.find(number)->second, 1 << number);
    EXPECT_TRUE(admSpeakerOrdinals.contains(name));
  }
  EXPECT_EQ(idOf(admSpeakerNumbers, "BackLeft"), 7);
  EXPECT_EQ(idOf(admSpeakerNumbers, "BackRight"), 8);
  EXPECT_EQ(textOf(admSpeakerNames, 7), "BackLeftMid");
  EXPECT_EQ(textOf(admSpeakerNames, 8), "BackRightMid");
  EXPECT_FALSE(admSpeakerOrdinals.contains("BackLeft"));
  EXPECT_EQ(speakerBitMasks.find(26)->second, 0x4000000);
  // These are the gaps in the numbering, together with 27, the answer for unknown names, which
  // must never get a name or mask of its own.
  for (int32_t absent : {16, 17, 20, 21, 22, 23, 24, 27}) {
    EXPECT_FALSE(admSpeakerNames.contains(absent)) << absent;
    EXPECT_FALSE(speakerBitMasks.contains(absent)) << absent;
  }
  EXPECT_TRUE(admSpeakerNames.contains(6));
  EXPECT_FALSE(roomCentricSpeakerNames.contains(6));
  EXPECT_EQ(textOf(roomCentricSpeakerNames, 2), "RoomCentricCenter");
}

// Ordinals don't follow the numbers: TopFrontRight is number 10 with ordinal 15, TopFrontCentre
// number 11 with ordinal 14.
TEST(AdmSpeakerNames, Ordinals) {
  const std::pair<const char*, int32_t> cases[] = {{"FrontLeft", 1},       {"BackLeftMid", 28},   {"BackRightMid", 29},
                                                   {"TopFrontCentre", 14}, {"TopFrontRight", 15}, {"BackCentre", 9},
                                                   {"TopSideRight", 20},   {"FrontRightWide", 25}};
  for (auto [name, ordinal] : cases) EXPECT_EQ(idOf(admSpeakerOrdinals, name), ordinal) << name;
}

TEST(AdmSpeakerNames, ChannelNameToSpeakerNumber) {
  // Names must match exactly, so a trailing space or another letter case gives 27. Both
  // RoomCentricLeftSurround and RoomCentricLeftSideSurround lead to 4.
  const std::pair<std::string, int32_t> cases[] = {
      {"FrontLeft", 0},
      {"BackLeft", 7},
      {"BackLeftMid", 7},
      {"BackRight", 8},
      {"BackRightMid", 8},
      {"TopSideLeft", 25},
      {"RoomCentricLeftTopSurround", 9},  // through the room-centric map to "TopFrontLeft"
      {"RoomCentricRightTopSurround", 10},
      {"RoomCentricLeftSurround", 4},
      {"RoomCentricLeftSideSurround", 4},
      {"RoomCentricRightSurround", 5},
      {"RoomCentricLFE", 3},
      {"frontleft", 27},  // letter case matters
      {"FrontLeft ", 27},
      {"roomcentricleft", 27},
      {"", 27},
      {"Nonsense", 27},
  };
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(admSpeakerNumberOfChannelName(name), number) << '"' << name << '"';
  }
  // Checked after the failed lookups, so a lookup that inserted its missing key would be noticed.
  // The 12 are the ten room-centric names of the speaker table plus the two shorter surround
  // names.
  EXPECT_EQ(admSpeakerNumbers.size(), 22u);
  EXPECT_EQ(roomCentricToAdmName.size(), 12u);
}

// The speaker labels of the common layouts, bare or as their URN, name the
// speakers a bed of other channel names stands for; every label names a
// speaker the name table has.
TEST(AdmSpeakerNames, SpeakerLabelToSpeakerNumber) {
  // The URN form needs a number before "speaker:": 0 and 12 are accepted, while an empty or
  // non-numeric field, or a missing "speaker:", gives 27.
  const std::pair<std::string, int32_t> cases[] = {
      {"M+030", 0},
      {"M-030", 1},
      {"M+000", 2},
      {"LFE1", 3},
      {"M+110", 4},
      {"M+090", 4},
      {"M-090", 5},
      {"M+180", 6},
      {"M+135", 7},
      {"M-135", 8},
      {"U+045", 9},
      {"U-030", 10},
      {"U+000", 11},
      {"T+000", 12},
      {"U+135", 13},
      {"U-110", 14},
      {"U+180", 15},
      {"M-060", 19},
      {"U+090", 25},
      {"U-090", 26},
      {"urn:itu:bs:2051:0:speaker:U-135", 14},
      {"urn:itu:bs:2051:12:speaker:M+030", 0},
      {"urn:itu:bs:2051::speaker:M+030", 27},
      {"urn:itu:bs:2051:x:speaker:M+030", 27},
      {"urn:itu:bs:2051:0:M+030", 27},
      {"m+030", 27},
      {"M+022", 27},  // the service has no speaker left of centre
      {"B+000", 27},
      {"LFE2", 27},
      {"", 27},
  };
  for (const auto& [label, number] : cases) EXPECT_EQ(admSpeakerNumberOfSpeakerLabel(label), number) << label;
  // Keeps a label from leading to a number that has no name.
  for (const auto& [label, number] : admSpeakerLabelNumbers) EXPECT_TRUE(admSpeakerNames.contains(number)) << label;
  EXPECT_EQ(admSpeakerLabelNumbers.size(), 27u);
}

TEST(AdmSpeakerNames, RoomCentricMapAgreesWithTheNameTables) {
  for (const auto& [roomCentric, adm] : roomCentricToAdmName) {
    // A target missing from the number table would make its room-centric name resolve to nothing.
    EXPECT_TRUE(admSpeakerNumbers.contains(adm)) << adm;
  }
  for (const auto& [number, roomCentric] : roomCentricSpeakerNames) {
    // Number 9, for example, goes from RoomCentricLeftTopSurround to TopFrontLeft, which must be
    // the ADM name of 9.
    const std::string* adm = findText(roomCentricToAdmName, roomCentric);
    ASSERT_NE(adm, nullptr) << roomCentric;
    EXPECT_EQ(*adm, textOf(admSpeakerNames, number));
  }
}

TEST(AdmSpeakerNames, ZoneBoxes) {
  // The results of find are used unchecked, so these zones have to exist.
  const ZoneBox& left = speakerZoneBoxes.find(0)->second;
  const ZoneBox& centre = speakerZoneBoxes.find(1)->second;
  const ZoneBox& right = speakerZoneBoxes.find(2)->second;
  // Exact float comparison holds because both boxes take the edge from the same constant; a gap or
  // overlap between the screen zones would fail here.
  EXPECT_EQ(left.maxX, centre.minX);
  EXPECT_EQ(centre.maxX, right.minX);
  EXPECT_EQ(centre.maxX, 0.1f);
  EXPECT_EQ(left.minY, 1.0f);
  EXPECT_EQ(left.maxZ, 0.5f);
  for (int32_t wall : {3, 4}) {
    const ZoneBox& box = speakerZoneBoxes.find(wall)->second;
    // A side wall has no width in x, just as the overhead zones below have no height.
    EXPECT_EQ(box.minX, box.maxX);
  }
  for (int32_t overhead : {14, 15}) {
    const ZoneBox& box = speakerZoneBoxes.find(overhead)->second;
    EXPECT_EQ(box.minZ, 1.0f);
    EXPECT_EQ(box.maxZ, 1.0f);
  }
  EXPECT_EQ(textOf(speakerZoneNames, 15), "overheadSpeakersRightOfCenter");
  EXPECT_EQ(textOf(speakerZoneNames, 5), "lowerSpeakersOnRightHalfOfRearWall");
}
