/*
 * Checks the carrier search bottom up: scores, their ordering, the filter on carried originals,
 * then whole searches and their feasibility. Two helpers do the setup, one listing what the filter
 * lets through at a walk position and one restricting a search to a single position. Expected
 * masks are written in hex in the search cases and in decimal in the filter lists. Several tests
 * change one search object step by step, so the order of their assignments matters.
 */
#include "comp/zu/config/carrier_search.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu {
namespace comp_zu_config_carrier_search_test {

// The originals the search would offer in the list of walk position i.
std::vector<uint32_t> offered(const CarrierSearch& s, std::size_t i) {
  // Calls only the filter, so the `layouts` flags and the codec rate check play no part here;
  // results keep the list's order.
  std::vector<uint32_t> out;
  const auto& walk = codec::v3::kCarrierWalk[i];
  for (const auto& e : walk.originals) {
    if (s.passes(e, walk.carrier)) out.push_back(*e.original_layout);
  }
  return out;
}

// no_direct stays off, so the carrier itself remains a candidate beside its originals until a test
// turns it on.
CarrierSearch only(std::size_t i, uint32_t rate) {
  CarrierSearch s;
  s.sample_rate = rate;
  s.use_layouts = true;
  s.layouts.flags[i] = 1;
  return s;
}

TEST(CarrierSearch, ScoresAFoldedLayout) {
  const auto self = carrier_score(0x3F, 0x3F);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->distinct, 6u);
  EXPECT_EQ(self->unreached, 0u);
  EXPECT_EQ(self->channels, 6u);
  // 0x663F has ten channels and 0x3F six, so the fold must merge some signals and yield fewer than
  // ten distinct ones.
  const auto down = carrier_score(0x663F, 0x3F);
  ASSERT_TRUE(down);
  EXPECT_LT(down->distinct, 10u);
}

TEST(CarrierSearch, ComparesDistinctThenUnreachedThenChannels) {
  // The fields run unreached, distinct, channels: this is 0 unreached, 6 distinct, 6 channels. The
  // first challenger, {1, 7, 8}, is worse in both other fields and still wins on 7 distinct
  // signals.
  const CarrierScore a{0, 6, 6};
  EXPECT_TRUE(compare_scores({1, 7, 8}, true, a, false));  // more distinct signals
  EXPECT_TRUE(compare_scores({0, 6, 5}, true, {1, 6, 5}, false));
  EXPECT_TRUE(compare_scores({0, 6, 5}, true, a, false));  // fewer channels
  EXPECT_FALSE(compare_scores(a, true, a, false));         // the earlier stays
  EXPECT_FALSE(compare_scores(a, true, a, true));
  EXPECT_TRUE(compare_scores(a, false, a, true));  // direct beats carried on a full tie
}

TEST(CarrierSearch, ChoosesTheBestCandidate) {
  struct Case {
    const char* what;
    uint32_t source;
    CarrierSearch search;
    std::optional<CarrierChoice> choice;
  };
  CarrierSearch all;
  CarrierSearch all_96k;
  all_96k.sample_rate = 96000;
  // Position 4 is the 5.1 carrier, 0x3F. Forcing reduction at 48 kHz separates the flag from the
  // capacity limit that the 96 kHz case reaches through the rate.
  CarrierSearch forced = only(4, 48000);
  forced.force_reduced = true;
  // Direct outputs are switched off and 32 kHz has no carried lists, so both sources of offers are
  // closed.
  CarrierSearch no_direct_32k = only(4, 32000);
  no_direct_32k.no_direct = true;
  const Case cases[] = {
      {"5.1 is its own best output", 0x3F, all, CarrierChoice{0x3F, std::nullopt, false}},
      {"9.1 hidden in 5.1", 0x663F, only(4, 48000), CarrierChoice{0x3F, 0x663F, false}},
      {"no carried layout at 32 kHz", 0x663F, only(4, 32000), CarrierChoice{0x3F, std::nullopt, false}},
      {"capacity at 96 kHz marks 5.1 reduced", 0x663F, only(4, 96000), CarrierChoice{0x3F, 0x663F, true}},
      {"forced reduced keeps the unlimited originals", 0x663F, forced, CarrierChoice{0x3F, 0x663F, true}},
      {"7.1.4 over all layouts", 0x67BF, all, CarrierChoice{0x1BF, 0x67BF, false}},
      {"7.1.4 at 96 kHz", 0x67BF, all_96k, CarrierChoice{0x1BF, 0x67BF, true}},
      {"stereo needs no carrier", 0x3, all, CarrierChoice{0x3, std::nullopt, false}},
      {"nothing offered", 0x3F, no_direct_32k, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_carrier_layout(c.source, c.search), c.choice) << c.what;
}

TEST(CarrierSearch, FiltersTheCarriedOriginals) {
  CarrierSearch s;
  s.sample_rate = 88200;
  // Above 48 kHz a capacity-limited original counts only with carriers of
  // at most three channels.
  EXPECT_EQ(offered(s, 0), (std::vector<uint32_t>{7, 71, 51, 55, 1587}));
  // Original 63 is capacity-limited, as the kind 4 check below shows, yet it stays here because
  // its carrier has few enough channels.
  EXPECT_EQ(offered(s, 1), (std::vector<uint32_t>{63}));
  EXPECT_EQ(offered(s, 3), (std::vector<uint32_t>{119, 439, 26167}));
  EXPECT_EQ(offered(s, 6), (std::vector<uint32_t>{1983, 26559}));

  s.sample_rate = 48000;
  // Back at 48 kHz, 30263 and 32311 return; they are the capacity-limited entries of this list.
  EXPECT_EQ(offered(s, 3), (std::vector<uint32_t>{119, 439, 26167, 30263, 32311}));
  s.carrier_kind = 4;  // Low: no capacity-limited original anywhere
  EXPECT_EQ(offered(s, 3), (std::vector<uint32_t>{119, 439, 26167}));
  EXPECT_EQ(offered(s, 1), (std::vector<uint32_t>{}));
  s.carrier_kind = 5;
  EXPECT_EQ(offered(s, 0), (std::vector<uint32_t>{7, 51}));

  // The kind is reset so that only the mask filters. Of the five originals at position 0, 71 needs
  // bit 0x40 and 1587 needs 0x600, both outside 447; 7, 51 and 55 fit.
  s.carrier_kind = 0;
  s.restrict = true;
  s.allowed_mask = 447;
  EXPECT_EQ(offered(s, 0), (std::vector<uint32_t>{7, 51, 55}));
  EXPECT_EQ(offered(s, 4), (std::vector<uint32_t>{447}));
}

TEST(CarrierSearch, Feasibility) {
  CarrierSearch s = only(1, 48000);
  EXPECT_TRUE(s.is_feasible());
  // From here the answer rests on the carried list of position 1, whose one original is 63.
  s.no_direct = true;
  EXPECT_TRUE(s.is_feasible());  // 2.1 carries 5.1
  s.carrier_kind = 4;
  EXPECT_FALSE(s.is_feasible());
  EXPECT_EQ(find_carrier_layout(0x3F, s), std::nullopt);
  // Restoring the kind makes the rate the sole reason for the next refusal.
  s.carrier_kind = 0;
  s.sample_rate = 32000;
  EXPECT_FALSE(s.is_feasible());
  // use_layouts with no flag set considers no position, so even direct outputs are gone.
  CarrierSearch none;
  none.use_layouts = true;
  EXPECT_FALSE(none.is_feasible());
  EXPECT_EQ(find_carrier_layout(0x3F, none), std::nullopt);
}

TEST(CarrierSearch, AnUnfoldableSourceEndsTheSearch) {
  // L alone has no downmix plan into any standard layout: no choice at all,
  // although the lists would offer layouts.
  EXPECT_EQ(carrier_score(0x1, 0x3), std::nullopt);
  EXPECT_EQ(find_carrier_layout(0x1, CarrierSearch{}), std::nullopt);
  // Feasibility has no source to look at, so it reports true here while the search, which must
  // score the first original against 0x1, gives up.
  CarrierSearch carried_only;
  carried_only.no_direct = true;
  EXPECT_TRUE(carried_only.is_feasible());
  EXPECT_EQ(find_carrier_layout(0x1, carried_only), std::nullopt);
}

TEST(CarrierSearch, NeverChoosesTheCentreCarrier) {
  CarrierSearch all;
  for (uint32_t source : {0x4u, 0x7u, 0xCu, 0x3u, 0x33u, 0x37u, 0x1BFu, 0x7FBFu}) {
    // A choice must exist before its layout is read. The list includes 0x4 itself, a source that
    // would match the centre layout exactly.
    const auto choice = find_carrier_layout(source, all);
    ASSERT_TRUE(choice) << source;
    EXPECT_NE(choice->output_layout, 4u) << source;
  }
}

}  // namespace comp_zu_config_carrier_search_test
}  // namespace vimo::zu
