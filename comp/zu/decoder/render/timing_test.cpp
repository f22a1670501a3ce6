#include "comp/zu/decoder/render/timing.h"

#include <gtest/gtest.h>

namespace vimo::zu::decoder {
namespace comp_zu_decoder_render_timing_test {

using sasc::sample_rate::resample_ratio;

TEST(RateArithmetic, ResampleRatioTakesCountsAcrossWholeRatios) {
  struct Case {
    uint32_t a, b;
    uint64_t c;
    uint32_t d;
    std::optional<uint64_t> expected;
  } cases[] = {
      {48000, 96000, 100, 1, 218},  // up by 2: 2 * 100 + 18
      {96000, 48000, 100, 1, 59},   // down by 2: (100 + 18) / 2
      {48000, 48000, 100, 1, 100},          {48000, 72000, 100, 1, std::nullopt},
      {48000, 48000, 100, 4, 440},  // up by 4: 4 * 100 + 40
      {48000, 12000, 100, 1, 35},   // down by 4: (100 + 40) / 4
      {48000, 48000, 100, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " -> " << c.b << " x " << c.d);
    EXPECT_EQ(resample_ratio(c.a, c.b, c.c, c.d), c.expected);
  }
}

TEST(RateArithmetic, ScalingARecordCarriesTheFractionIntoTheWholePart) {
  Ratio r{0, 0, 5, 512, 4, 3, 7, 1};
  r.scale(2);
  EXPECT_EQ(r.whole, 11);
  EXPECT_EQ(r.numerator, 1u);
  EXPECT_EQ(r.denominator, 2u);
  EXPECT_EQ(r.block_length, 1024);
  EXPECT_EQ(r.tag, 7);
  // One-based positions scale around their first sample; a denominator
  // below the factor is widened first.
  Ratio one{0, 1, 3, 256, 1, 0, 0, 1};
  one.scale(4);
  EXPECT_EQ(one.whole, 9);
  EXPECT_EQ(one.denominator, 1u);
  EXPECT_EQ(one.numerator, 0u);
  EXPECT_EQ(one.block_length, 1024);
}

Ratio record(int32_t one_based, int32_t whole, int32_t block, int32_t tag) {
  return Ratio{0, one_based, whole, block, 1, 0, tag, 1};
}

TEST(TimingRecords, MergeKeepsTheRecordThatReachesFurthest) {
  struct Case {
    Ratio current, candidate;
    int32_t winner_tag;
  } cases[] = {
      // One-based: the larger whole + block length wins; a tie keeps the current.
      {record(1, 10, 512, 1), record(1, 20, 512, 2), 2},
      {record(1, 20, 512, 1), record(1, 10, 512, 2), 1},
      {record(1, 10, 512, 1), record(1, 10, 512, 2), 1},
      // Not one-based: the one that starts lower wins.
      {record(0, 10, 512, 1), record(0, 5, 512, 2), 2},
      {record(0, 5, 512, 1), record(0, 10, 512, 2), 1},
      {record(0, 10, 512, 1), record(0, 10, 512, 2), 1},
      // Mixed: a one-based current is compared by its whole part alone.
      {record(1, 100, 512, 1), record(0, 700, 512, 2), 1},
      {record(1, 600, 512, 1), record(0, 700, 512, 2), 2},
      {record(0, 100, 512, 1), record(1, 50, 512, 2), 2},
  };
  for (const Case& c : cases) {
    const Ratio r = merge(c.current, c.candidate);
    EXPECT_EQ(r.tag, c.winner_tag) << c.current.whole << " vs " << c.candidate.whole;
    EXPECT_EQ(r.valid, 1);
  }
}

TEST(TimingRecords, FoldsOverMasksAndTables) {
  TimingTable t;
  t.records = {record(0, 10, 512, 0), record(0, 4, 512, 1), record(0, 8, 512, 2)};
  EXPECT_EQ(merge_mask(t, 15).valid, 0);  // channel 3 lies beyond the table
  EXPECT_EQ(merge_mask(t, 5).tag, 2);
  EXPECT_EQ(merge_mask(t, 7).tag, 1);
  EXPECT_EQ(merge_mask(t, 0).valid, 0);
  t.records[1].valid = 0;
  EXPECT_EQ(merge_mask(t, 3).valid, 0);  // a channel without a record
  EXPECT_EQ(merge_all(t).tag, 2);        // invalid records are skipped
  for (Ratio& r : t.records) r.valid = 0;
  EXPECT_EQ(merge_all(t).valid, 0);
}

}  // namespace comp_zu_decoder_render_timing_test
}  // namespace vimo::zu::decoder
