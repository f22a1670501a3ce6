/*
 * Checks the speaker layout catalogue through its lookups: channel counts, entries by id, the
 * split into two maps, and the trait and order predicates. The tests share only the constant
 * tables and change nothing in them, so they don't depend on running in a given order. Three of
 * them sweep a range of ids wider than the catalogue, which brings in the unused 25, the entryless
 * 30 and ids beyond both ends.
 */
#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

TEST(SpeakerLayouts, ChannelCountsPerLayout) {
  struct Case {
    LayoutId layoutId;
    int32_t channels;
  };
  // The counts include the LFE channels: 9.1.6 gives 9 + 1 + 6 = 16, and 22.2 gives 22 + 2 = 24.
  // The rows expecting 0 are ids with no entry: a negative one, the gaps 25 and 30, layoutNone and
  // a number far past the end.
  const Case cases[] = {{layoutSurround5_1, 6},     {layout13_1Wx, 16}, {layoutVimoMax20_1, 21}, {layout22_2, 24},
                        {layoutVimo12_1ExtAlt, 13}, {layoutMono, 1},    {layoutVimoMax26_1, 27}, {LayoutId{25}, 0},
                        {layoutVimo13_1With661, 0}, {LayoutId{-1}, 0},  {layoutNone, 0},         {layout9_1_6, 16},
                        {LayoutId{1000}, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(getLayoutNrChannels(c.layoutId), c.channels) << "layout " << c.layoutId;
  }
  // Unknown ids add no entries.
  EXPECT_EQ(layoutInfoTable.size(), 41u);
  EXPECT_EQ(largeLayoutInfoTable.size(), 4u);
}

TEST(SpeakerLayouts, EntryLookupFindsEitherCatalogue) {
  const LayoutInfo* large = findLayoutInfo(layoutVimoMax26_1);
  // An ASSERT rather than an EXPECT, because the lines below dereference the pointer and a null
  // must end the test here.
  ASSERT_NE(large, nullptr);
  EXPECT_STREQ(large->name, "VimoMax 26.1");
  EXPECT_EQ(large->mainChannels, 26);
  EXPECT_EQ(large->lfeChannels, 1);
  // The entry found above is absent from the ordinary map, so the lookup has to consult the large
  // map as well.
  EXPECT_FALSE(layoutInfoTable.contains(layoutVimoMax26_1));

  const LayoutInfo* vimo80 = findLayoutInfo(layoutVimo8_0);
  ASSERT_NE(vimo80, nullptr);
  EXPECT_STREQ(vimo80->name, "Vimo 8.0");
  EXPECT_EQ(vimo80->mainChannels, 8);
  EXPECT_EQ(vimo80->lfeChannels, 0);

  EXPECT_EQ(findLayoutInfo(LayoutId{25}), nullptr);
  EXPECT_EQ(findLayoutInfo(layoutVimo13_1With661), nullptr);
}

// The lookup answers every number, in the catalogues or not, with the
// catalogue's own entry: an entry's address, never a copy or a neighbour.
TEST(SpeakerLayouts, EntryLookupIsTheCataloguesEntryForEveryNumber) {
  for (int32_t number = -3; number <= 130; ++number) {
    const LayoutId id{number};
    // Stays null for a number in neither map, so the lookup must return null there too.
    const LayoutInfo* want = nullptr;
    if (const auto found = largeLayoutInfoTable.find(id); found != largeLayoutInfoTable.end())
      want = &found->second;
    else if (const auto inMain = layoutInfoTable.find(id); inMain != layoutInfoTable.end())
      want = &inMain->second;
    // Compares addresses, so returning entry 16 for id 27 fails even though both carry the same
    // name and channel counts.
    EXPECT_EQ(findLayoutInfo(id), want) << "layout " << number;
  }
}

TEST(SpeakerLayouts, IterationRunsInIdOrderAndKeySetsAreDisjoint) {
  std::vector<LayoutId> ids;
  for (const auto& [id, info] : layoutInfoTable) {
    ids.push_back(id);
    EXPECT_FALSE(largeLayoutInfoTable.contains(id));
  }
  std::vector<LayoutId> expected;
  // The expected ids are 25 (0 to 24), 4 (26 to 29) and 12 (35 to 46), which makes the 41 ordinary
  // layouts.
  for (int32_t id = 0; id <= 24; ++id) expected.push_back(LayoutId{id});
  for (LayoutId id : {layoutVimo12_1Ext, layoutVimo11_1Alt, layoutVimo12_1ExtAlt, layoutVimo13_1ExtAlt})
    expected.push_back(id);
  for (int32_t id = 35; id <= 46; ++id) expected.push_back(LayoutId{id});
  EXPECT_EQ(ids, expected);
}

TEST(SpeakerLayouts, SecondEntriesRepeatTheirLayouts) {
  const std::pair<LayoutId, LayoutId> pairs[] = {{layoutVimo11_1Alt, layoutVimo11_1},
                                                 {layoutVimo12_1ExtAlt, layoutVimo12_1Ext},
                                                 {layoutVimo13_1ExtAlt, layoutVimo13_1Ext}};
  for (auto [copy, original] : pairs) {
    const LayoutInfo* a = findLayoutInfo(copy);
    const LayoutInfo* b = findLayoutInfo(original);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->name, b->name);
    EXPECT_EQ(a->mainChannels, b->mainChannels);
    EXPECT_EQ(a->lfeChannels, b->lfeChannels);
    EXPECT_EQ(a->flag, b->flag);
    // A std::string can't be built from null, so a null identifier is replaced by empty text
    // first; the two therefore compare equal here.
    EXPECT_EQ(std::string(a->identifier ? a->identifier : ""), std::string(b->identifier ? b->identifier : ""));
  }
  EXPECT_STREQ(findLayoutInfo(layoutVimo9_0)->identifier, "Vimo_9_1");
  EXPECT_STREQ(findLayoutInfo(layoutSurround6_0)->identifier, "Vimo_6_0_Quad");
  EXPECT_EQ(findLayoutInfo(layout7_1_2)->identifier, nullptr);
}

// What the id ranges stood for is a column of the catalogue: every id from
// below the first to past the last, against the sets those ranges named.
TEST(SpeakerLayouts, TraitsAreTheSetsTheIdRangesNamed) {
  const std::set<LayoutId> large{layoutVimoMax20_1, layoutVimoMax22_1, layoutVimoMax26_1, layout22_2};
  const std::set<LayoutId> vimoMax{layoutVimoMax20_1, layoutVimoMax22_1, layoutVimoMax26_1};
  const std::set<LayoutId> proTools{layout7_1_6, layout9_1_6, layout9_1_4, layout9_1_2};
  // Runs past both ends, since an unknown id must answer false to every trait rather than fail.
  for (int32_t number = -2; number <= 49; ++number) {
    const LayoutId id{number};
    EXPECT_EQ(hasLayoutTrait(id, layoutTraitLarge), large.contains(id)) << id;
    EXPECT_EQ(isVimoMaxLayout(id), vimoMax.contains(id)) << id;
    EXPECT_EQ(isLayout7_1_6To9_1_2(id), proTools.contains(id)) << id;
    // The large layouts are the entries of the large map, and only they.
    EXPECT_EQ(large.contains(id), largeLayoutInfoTable.get().contains(id)) << id;
  }
  // layoutNone is 47, one past layout9_0_4 (46): hasLayout accepts it, but the catalogue's range
  // check must not.
  EXPECT_FALSE(isCatalogueLayoutId(layoutNone));
  EXPECT_EQ(findLayoutInfo(layoutNone), nullptr);
}

// The earlier codec's rules named by the catalogue: every id from below the
// first to past the last, against the id sets its rules were written with.
TEST(SpeakerLayouts, EarlierCodecSetsAreTheIdRangesTheyWereWrittenAs) {
  std::set<int32_t> vimoHeights, fourHeights{14, 17, 35, 38}, fiveOneWithTop{15, 16}, beforeVimo9_1, afterSurround7_1,
      refused{-2, -1, 0, 1, 2, 3, 34};
  for (int32_t id = 14; id <= 18; ++id) vimoHeights.insert(id);
  for (int32_t id = 35; id <= 39; ++id) vimoHeights.insert(id);
  // These two predicates are plain order comparisons, so their sets must reach the ends of the
  // sweep below: -2 counts as before Vimo 9.1, and 49 as after 7.1. Widening the sweep means
  // widening these sets and the refused one. Ids 12 and 13 belong to both.
  for (int32_t id = -2; id <= 13; ++id) beforeVimo9_1.insert(id);
  for (int32_t id = 12; id <= 49; ++id) afterSurround7_1.insert(id);
  for (int32_t number = -2; number <= 49; ++number) {
    const LayoutId id{number};
    EXPECT_EQ(hasLayoutTrait(id, layoutTraitVimoHeights), vimoHeights.contains(number)) << id;
    EXPECT_EQ(hasLayoutTrait(id, layoutTraitFourHeights), fourHeights.contains(number)) << id;
    EXPECT_EQ(hasLayoutTrait(id, layoutTraitFiveOneWithTop), fiveOneWithTop.contains(number)) << id;
    EXPECT_EQ(isBeforeVimo9_1(id), beforeVimo9_1.contains(number)) << id;
    EXPECT_EQ(isAfterSurround7_1(id), afterSurround7_1.contains(number)) << id;
    EXPECT_EQ(isRefusedByVimoCodec(id), refused.contains(number)) << id;
  }
}
