#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

TEST(SpeakerLayouts, ChannelCountsPerLayout) {
  struct Case {
    int32_t layoutId;
    int32_t channels;
  };
  const Case cases[] = {{7, 6},  {43, 16}, {31, 21}, {34, 24}, {28, 13}, {0, 1},   {33, 27},
                        {25, 0}, {30, 0},  {-1, 0},  {47, 0},  {22, 16}, {1000, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(getLayoutNrChannels(c.layoutId), c.channels) << "layout " << c.layoutId;
  }
  // Unknown ids add no entries.
  EXPECT_EQ(layoutInfoTable.size(), 41u);
  EXPECT_EQ(largeLayoutInfoTable.size(), 4u);
}

TEST(SpeakerLayouts, EntryLookupFindsEitherCatalogue) {
  const LayoutInfo* large = findLayoutInfo(33);
  ASSERT_NE(large, nullptr);
  EXPECT_STREQ(large->name, "VimoMax 26.1");
  EXPECT_EQ(large->mainChannels, 26);
  EXPECT_EQ(large->lfeChannels, 1);
  EXPECT_FALSE(layoutInfoTable.contains(33));

  const LayoutInfo* vimo80 = findLayoutInfo(13);
  ASSERT_NE(vimo80, nullptr);
  EXPECT_STREQ(vimo80->name, "Vimo 8.0");
  EXPECT_EQ(vimo80->mainChannels, 8);
  EXPECT_EQ(vimo80->lfeChannels, 0);

  EXPECT_EQ(findLayoutInfo(25), nullptr);
  EXPECT_EQ(findLayoutInfo(30), nullptr);
}

TEST(SpeakerLayouts, IterationRunsInIdOrderAndKeySetsAreDisjoint) {
  std::vector<int32_t> ids;
  for (const auto& [id, info] : layoutInfoTable) {
    ids.push_back(id);
    EXPECT_FALSE(largeLayoutInfoTable.contains(id));
  }
  std::vector<int32_t> expected;
  for (int32_t id = 0; id <= 24; ++id) expected.push_back(id);
  for (int32_t id : {26, 27, 28, 29}) expected.push_back(id);
  for (int32_t id = 35; id <= 46; ++id) expected.push_back(id);
  EXPECT_EQ(ids, expected);
}

TEST(SpeakerLayouts, SecondEntriesRepeatTheirLayouts) {
  const std::pair<int32_t, int32_t> pairs[] = {{27, 16}, {28, 26}, {29, 18}};
  for (auto [copy, original] : pairs) {
    const LayoutInfo* a = findLayoutInfo(copy);
    const LayoutInfo* b = findLayoutInfo(original);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->name, b->name);
    EXPECT_EQ(a->mainChannels, b->mainChannels);
    EXPECT_EQ(a->lfeChannels, b->lfeChannels);
    EXPECT_EQ(a->flag, b->flag);
    EXPECT_EQ(std::string(a->identifier ? a->identifier : ""), std::string(b->identifier ? b->identifier : ""));
  }
  EXPECT_STREQ(findLayoutInfo(35)->identifier, "Vimo_9_1");
  EXPECT_STREQ(findLayoutInfo(8)->identifier, "Vimo_6_0_Quad");
  EXPECT_EQ(findLayoutInfo(19)->identifier, nullptr);
}

// What the id ranges stood for is a column of the catalogue: every id from
// below the first to past the last, against the sets those ranges named.
TEST(SpeakerLayouts, TraitsAreTheSetsTheIdRangesNamed) {
  const std::set<int32_t> large{31, 32, 33, 34};
  const std::set<int32_t> vimoMax{31, 32, 33};
  const std::set<int32_t> proTools{21, 22, 23, 24};
  for (int32_t id = -2; id <= 49; ++id) {
    EXPECT_EQ(hasLayoutTrait(id, layoutTraitLarge), large.contains(id)) << id;
    EXPECT_EQ(isVimoMaxLayout(id), vimoMax.contains(id)) << id;
    EXPECT_EQ(isLayout7_1_6To9_1_2(id), proTools.contains(id)) << id;
    // The large layouts are the entries of the large map, and only they.
    EXPECT_EQ(large.contains(id), largeLayoutInfoTable.get().contains(id)) << id;
  }
  EXPECT_FALSE(isCatalogueLayoutId(layoutNone));
  EXPECT_EQ(findLayoutInfo(layoutNone), nullptr);
}
