/*
 * Pins the contents of the parameter name tables and the content lists: sizes, chosen entries, and
 * what a lookup gives for a key that is not there. Most checks are rows of table, key and expected
 * answer run through one loop. A changed number or spelling in the tables shows up here.
 */
#include "service/tables/content_lists.h"

#include <gtest/gtest.h>

#include "service/tables/parameter_names.h"

TEST(ParameterNames, NumbersWithoutGaps) {
  EXPECT_EQ(renderParamNames.size(), 12u);
  EXPECT_EQ(renderParamNames.begin()->first, 0);
  // The map is sorted and its keys are distinct, so 12 entries from 0 to 11 leave no room for a
  // gap.
  EXPECT_EQ(renderParamNames.get().rbegin()->first, 11);
  EXPECT_EQ(objectParamNames.size(), 14u);
  EXPECT_EQ(objectParamNames.get().rbegin()->first, 13);
  const std::pair<int32_t, const char*> render[] = {
      {0, "Backs_Mode"}, {3, "RenderingLayout"},       {4, "DownmixGains"},
      {5, "DmixGainL"},  {9, "AutoGainLimiterMaxval"}, {11, "AutoGainDistribution"}};
  for (auto [id, name] : render) EXPECT_EQ(textOf(renderParamNames, id), name);
  const std::pair<int32_t, const char*> object[] = {{0, "Name"},
                                                    {2, "ObjX"},
                                                    {5, "ObjSpreadX"},
                                                    {11, "ObjectLanguage"},
                                                    {12, "ObjectIsStatic"},
                                                    {13, "ObjectLanguageString"}};
  for (auto [id, name] : object) EXPECT_EQ(textOf(objectParamNames, id), name);
}

TEST(ContentLists, IdToNameWithEmptyFallback) {
  struct Case {
    // Each row names the table it reads, so one loop can serve several lists.
    const IdTextMap& table;
    int32_t id;
    const char* name;
  };
  // The ids just outside a list matter most here: 13 and -1 lie on either side of 0 to 12 and must
  // give an empty text.
  const Case cases[] = {
      {contentKindNames, 0, "Not defined"},
      {contentKindNames, 4, "Ambiance"},
      {contentKindNames, 9, "VoiceOver"},
      {contentKindNames, 12, "Complete Main"},
      {contentKindNames, 13, ""},
      {contentKindNames, -1, ""},
      {channelOrderNames, 1, "ITU"},
      {channelOrderNames, 3, "Pro Tools"},
      {channelOrderNames, 5, ""},
      {objectKindNames, 2, "swgroup"},
      {objectKindNames, 4, ""},
      {downmixGainsModeNames, 0, "From Source"},
      {renderLayoutModeNames, 1, "Custom"},
      {renderLayoutModeNames, 2, ""},
  };
  // The id is added to the failure message, as the loop alone would not tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(textOf(c.table, c.id), c.name) << c.id;
  EXPECT_EQ(contentKindNames.size(), 13u);
}

TEST(ContentLists, NameToIdWithZeroFallback) {
  struct Case {
    const TextIdMap& table;
    const char* name;
    int32_t id;
  };
  // "itu", "ProTools" and "Bed" show that case and spaces count. For object kinds 0 is also the id
  // of "bed", so a result of 0 does not tell a bed from an unknown name.
  const Case cases[] = {
      {channelOrderIds, "Pro Tools", 3}, {channelOrderIds, "ITU", 1}, {channelOrderIds, "itu", 0},
      {channelOrderIds, "ProTools", 0},  {channelOrderIds, "", 0},    {channelOrderIds, "SMPTE", 2},
      {objectKindIds, "swgroup", 2},     {objectKindIds, "Bed", 0},   {objectKindIds, "group", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(idOf(c.table, c.name), c.id) << c.name;
  EXPECT_EQ(channelOrderIds.size(), 5u);
  EXPECT_EQ(objectKindIds.size(), 4u);
}

TEST(ContentLists, DialogueKinds) {
  EXPECT_EQ(dialogueKindToContentKind.size(), 7u);
  // Dialogue code 2 is voice-over, which has number 9 among the content kinds.
  EXPECT_EQ(dialogueKindToContentKind.find(2)->second, 9);
  EXPECT_EQ(dialogueKindToContentKind.find(4)->second, 8);
  EXPECT_FALSE(dialogueKindToContentKind.contains(7));
  // Goes there and back for each of the seven codes, which proves that no two codes share a
  // content kind.
  for (const auto& [dialogue, content] : dialogueKindToContentKind) {
    EXPECT_EQ(contentKindToDialogueKind.find(content)->second, dialogue);
  }
  // These six and the seven with a code make up the 13 content kinds.
  for (int32_t contentWithoutCode : {2, 3, 4, 5, 7, 12}) {
    EXPECT_FALSE(contentKindToDialogueKind.contains(contentWithoutCode));
  }
}

TEST(ContentLists, Languages) {
  EXPECT_EQ(languageNames.size(), 5u);
  // ASSERT ends the test on a null pointer, so the next line never dereferences one.
  ASSERT_NE(findText(languageNames, "deu"), nullptr);
  EXPECT_EQ(*findText(languageNames, "deu"), "German");
  EXPECT_EQ(findText(languageNames, "ger"), nullptr);  // the second ISO code is no key
  EXPECT_EQ(*findText(languageNames, "zho"), "Chinese");
}
