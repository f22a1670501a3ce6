/*
 * Checks how ADM terms become the service's own values: content kind codes turn into one kind
 * number, and zone labels clear bits in a speaker mask. The exclusion calls work on a mask and a
 * flag owned by the test, so both are set back before a case that depends on their old values.
 * Labels that match no zone must leave both untouched.
 */
#include "service/sources/adm/adm_vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tables/adm_speaker_names.h"

TEST(AdmVocabulary, ContentKindRule) {
  struct Case {
    AdmContentKindCodes codes;
    int32_t kind;
  };
  const Case cases[] = {
      {{2, {}, {}}, 9},                                        // voice-over
      {{4, {}, {}}, 8},                                        // visually impaired
      {{0, {}, {}}, 0},  {{6, {}, {}}, 11}, {{7, {}, {}}, 1},  // not a dialogue code the table knows: plain dialogue
      {{-1, {}, {}}, 1}, {{{}, 2, {}}, 2},                     // effects are reported as music
      {{{}, 1, {}}, 2},  {{{}, {}, 3}, 5},  {{3, {}, 3}, 10},  // the dialogue code decides alone
      {{7, 1, 3}, 1},    {{{}, 2, 3}, 2},                      // non-dialogue before mixed
      {{{}, {}, {}}, 0},
  };
  // In a failure message -99 stands for a code that is absent.
  for (const Case& c : cases)
    EXPECT_EQ(contentKindNumber(admContentKind(c.codes)), c.kind)
        << c.codes.dialogue.value_or(-99) << " " << c.codes.nonDialogue.value_or(-99) << " "
        << c.codes.mixed.value_or(-99);
}

TEST(AdmVocabulary, ZoneExclusionsClearTheirBits) {
  uint32_t mask = 0xFFFF;
  bool marked = false;
  const std::vector<std::string> centre{"lowerScreenCenterSpeaker"};
  applyAdmZoneExclusions(centre, mask, marked);
  // 65533 is 0xFFFD, so this label owns bit 1.
  EXPECT_EQ(mask, 65533u);
  EXPECT_TRUE(marked);

  mask = 0xFFFF;
  marked = false;
  const std::vector<std::string> overheadRight{"overheadSpeakersRightOfCenter"};
  applyAdmZoneExclusions(overheadRight, mask, marked);
  EXPECT_EQ(mask, 0x7FFFu);

  mask = 0xFFFF;
  marked = false;
  // Matching is exact: a capital letter, a trailing space and an empty label all miss.
  const std::vector<std::string> wrongCase{"LowerScreenCenterSpeaker", "lowerScreenCenterSpeaker ", ""};
  applyAdmZoneExclusions(wrongCase, mask, marked);
  EXPECT_EQ(mask, 0xFFFFu);
  EXPECT_FALSE(marked);

  std::vector<std::string> all;
  for (const auto& [zone, name] : *speakerZoneNames) all.push_back(name);
  ASSERT_EQ(all.size(), 16u);
  mask = 0xFFFF;
  applyAdmZoneExclusions(all, mask, marked);
  // Sixteen names empty a sixteen-bit mask, so between them the table's names cover every bit.
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(admZoneIndexOfLabel("lowerScreenSpeakersLeftOfCenter"), 0);
  EXPECT_EQ(admZoneIndexOfLabel("nowhere"), std::nullopt);
}

TEST(AdmVocabulary, OnlyTheFirstHundredLabelsCount) {
  std::vector<std::string> labels(100, "unknownZone");
  // This label sits at index 100 and is the 101st, just past the limit.
  labels.push_back("lowerScreenCenterSpeaker");
  uint32_t mask = 0xFFFF;
  bool marked = false;
  applyAdmZoneExclusions(labels, mask, marked);
  EXPECT_EQ(mask, 0xFFFFu);
  EXPECT_FALSE(marked);

  labels[99] = "lowerScreenCenterSpeaker";
  applyAdmZoneExclusions(labels, mask, marked);
  EXPECT_EQ(mask, 65533u);
  EXPECT_TRUE(marked);
}
