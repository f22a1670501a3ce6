#include "comp/zu/ldc/list_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "comp/zu/ldc/value_code.h"

namespace vimo::zu::ldc {
namespace comp_zu_ldc_list_stats_test {

ListStats stats_of(const std::vector<uint32_t>& list) {
  ListStats s;
  for (uint32_t v : list) s.add(v);
  uint64_t widths = 0;
  for (uint32_t v : list) widths += bitwidth(v);
  EXPECT_EQ(s.width_sum, widths);
  return s;
}

void expect_same(const ListStats& a, const ListStats& b, const char* what) {
  EXPECT_EQ(a.m, b.m) << what;
  EXPECT_EQ(a.nonzero, b.nonzero) << what;
  EXPECT_EQ(a.max, b.max) << what;
  EXPECT_EQ(a.width_sum, b.width_sum) << what;
  EXPECT_EQ(a.rice, b.rice) << what;
  EXPECT_EQ(a.width, b.width) << what;
  EXPECT_EQ(a.ones_from, b.ones_from) << what;
}

// Every summary of a span and its ends.
void expect_span(const SpanStats& got, const SpanStats& want, const char* what) {
  expect_same(got.plain, want.plain, what);
  expect_same(got.nonzero, want.nonzero, what);
  expect_same(got.nonzero_less, want.nonzero_less, what);
  expect_same(got.inner_runs, want.inner_runs, what);
  expect_same(got.gaps, want.gaps, what);
  EXPECT_EQ(got.lead, want.lead) << what;
  EXPECT_EQ(got.trail, want.trail) << what;
}

// What a search reads of a view equals what it reads of the summary of the
// values themselves, and the view's own summary is that summary.
void expect_view(const ListView& view, const std::vector<uint32_t>& list, const char* what) {
  const ListStats s = stats_of(list);
  EXPECT_EQ(view.m(), s.m) << what;
  EXPECT_EQ(view.nonzero(), s.nonzero) << what;
  EXPECT_EQ(view.max(), s.max) << what;
  EXPECT_EQ(view.width_sum(), s.width_sum) << what;
  for (uint32_t k = 0; k <= ListStats::kMaxK; ++k) EXPECT_EQ(view.rice(k), s.rice[k]) << what << " k " << k;
  EXPECT_EQ(view.exp_golomb_widths_each(), s.exp_golomb_widths_each()) << what;
  expect_same(view.stats(), s, what);
}

// The one-pass summaries of a list and of v - 1 of its non-zero values
// against adding the values one by one; answers those v - 1.
std::vector<uint32_t> expect_one_pass_summaries(const std::vector<uint32_t>& list) {
  std::vector<uint32_t> less;
  for (uint32_t v : list)
    if (v != 0) less.push_back(v - 1);
  ListStats plain;
  ListStats nonzero_less;
  ListStats::add_lists(list, plain, &nonzero_less);
  expect_same(plain, stats_of(list), "plain");
  expect_same(nonzero_less, stats_of(less), "v - 1 of the non-zero values");
  return less;
}

// The sparse lists as a writer derives them, value by value.
void zero_run(const std::vector<uint32_t>& g, std::vector<uint32_t>& values, std::vector<uint32_t>& runs) {
  size_t i = 0;
  while (i < g.size()) {
    const uint32_t v = g[i++];
    values.push_back(v);
    if (v != 0) continue;
    uint32_t run = 0;
    while (i < g.size() && g[i] == 0) ++run, ++i;
    if (i == g.size() && run == 0) break;
    runs.push_back(run);
  }
}
void run_level(const std::vector<uint32_t>& g, std::vector<uint32_t>& values, std::vector<uint32_t>& runs) {
  uint32_t run = 0;
  for (uint32_t v : g) {
    if (v == 0) {
      ++run;
      continue;
    }
    runs.push_back(run);
    values.push_back(v - 1);
    run = 0;
  }
  if (run != 0) runs.push_back(run);
}

TEST(LdcListStats, ExpGolombWidthsMatchTheValues) {
  for (uint32_t v : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u, 255u, 256u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    const ListStats s = stats_of({v});
    for (uint32_t k = 0; k <= 15; ++k)
      EXPECT_EQ(s.exp_golomb_widths(k), bitwidth((uint64_t{v} >> k) + 1)) << v << " k " << k;
  }
  // Every k at once equals k by k, on lists of mixed widths.
  std::mt19937 rng(4);
  for (int trial = 0; trial < 50; ++trial) {
    ListStats s;
    for (int i = 0; i < 200; ++i) s.add(rng() >> (rng() % 32));
    const auto each = s.exp_golomb_widths_each();
    for (uint32_t k = 0; k <= 15; ++k) EXPECT_EQ(each[k], s.exp_golomb_widths(k)) << trial << " k " << k;
  }
}

// The one-pass summary of a list and of v - 1 of its non-zero values equals
// adding the values one by one, over lengths that fill the vector lanes and
// leave tails, and values of every bit pattern class: powers of two and
// their neighbours, all-ones runs, 0, the extremes of 32 bits; and narrow
// lists (residuals of a few bits, all zeros) right after wide ones, whose
// counts must not leak into theirs.
TEST(LdcListStats, OnePassSummariesEqualValueByValue) {
  std::mt19937 rng(23);
  std::vector<uint32_t> special = {0, 1, 2, 3, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu, 0xFFFF, 0x10000};
  for (uint32_t t = 0; t < 32; ++t) {
    const uint32_t p = uint32_t{1} << t;
    special.insert(special.end(), {p, p - 1, p + 1, ~(p - 1), (p - 1) << 1, 0xFFFFFFFFu << t});
  }
  for (uint64_t n : {0u, 1u, 7u, 8u, 9u, 31u, 960u, 1003u, 70000u}) {
    for (int kind = 0; kind < 5; ++kind) {
      std::vector<uint32_t> list(n);
      const uint32_t narrow = (uint32_t{1} << (1 + n % 12)) - 1;
      for (auto& v : list) {
        if (kind == 0) v = rng();                                       // every bit width
        if (kind == 1) v = special[rng() % special.size()];             // bit pattern classes
        if (kind == 2) v = rng() % 3 == 0 ? 0 : rng() >> (rng() % 32);  // zeros and small values
        if (kind == 3) v = rng() % 5 == 0 ? 0 : rng() & narrow;         // a few bits
        if (kind == 4) v = 0;
      }
      std::vector<uint32_t> less = expect_one_pass_summaries(list);
      ListStats added;
      added.add(5);
      added.add_list(list, true);
      less.push_back(5);
      expect_same(added, stats_of(less), "added to a summary");
    }
  }
}

// Lists where every value lands in the same bins (one value repeated, at
// the extremes and on each side of a power of two), and zigzag-mapped
// residuals of alternating sign (neighbours in different bins of every
// table), at lengths that leave each count of values past the vector
// lanes: one bin takes every increment of a copy, and the copies' sums
// must come out as the whole count; the longest fill the shifted sums'
// lanes up to their fold.
TEST(LdcListStats, RepeatedAndAlternatingListsSummariseAsValueByValue) {
  std::vector<uint32_t> repeated = {1, 2, 3, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  for (uint32_t t : {5u, 6u, 15u, 16u, 17u, 23u, 24u, 25u, 31u}) {
    const uint32_t p = uint32_t{1} << t;
    repeated.insert(repeated.end(), {p - 1, p, p + 1, p | (p >> 1)});
  }
  for (uint64_t n : {1u, 2u, 8u, 9u, 15u, 16u, 17u, 4099u}) {
    for (const uint32_t v : repeated) {
      std::vector<uint32_t> list(n, v);
      expect_one_pass_summaries(list);
      // A zero first: the list is summed as wide, not by value.
      list[0] = 0;
      expect_one_pass_summaries(list);
    }
    for (const uint32_t a : {33u, 1000u, 0x7FFFFFu, 0x7FFFFFFFu}) {
      std::vector<uint32_t> list(n);
      for (uint64_t i = 0; i < n; ++i) list[i] = zigzag(static_cast<int32_t>(i % 2 == 0 ? a : -a));
      expect_one_pass_summaries(list);
    }
  }
}

// Lists of residuals, whose largest value has any width from the small
// values' table up to 32 bits, on both sides of each power of two: the
// shifted sums of a list are added only up to its width, and the terms
// past it must come out zero as they would.
TEST(LdcListStats, ResidualListsOfEveryWidthSummariseAsValueByValue) {
  std::mt19937 rng(41);
  for (uint32_t width = 6; width <= 32; ++width) {
    const uint32_t power = uint32_t{1} << (width - 1);
    for (uint32_t top : {power, power + (power - 1)}) {
      for (uint64_t n : {9u, 1024u, 1029u}) {
        std::vector<uint32_t> list(n);
        for (auto& v : list) v = rng() % 4 == 0 ? 0 : rng() % (uint64_t{top} + 1);
        list[rng() % n] = top;
        expect_one_pass_summaries(list);
      }
    }
  }
}

// Lists of 6- to 24-bit values (residuals of 16- and 24-bit samples) have
// their shifted sums counted bit by bit, 128 values at a time with the rest
// after zeros (those up to 14 bits from 64 values on): widths at the edges
// of each count's size, lengths on both sides of that limit and of one and
// several blocks, every bit of every value set (each counter of a block
// takes sixteen), alternating signs of the widest residual, one bit at a
// time at every position, and noise.
TEST(LdcListStats, WideResidualListsInBlocksSummariseAsValueByValue) {
  std::mt19937 rng(43);
  enum Fill { AllOnes, Alternating, OneBit, Noise };
  for (uint32_t width : {6u, 8u, 9u, 12u, 13u, 14u, 15u, 16u, 17u, 20u, 23u, 24u}) {
    const uint32_t top = static_cast<uint32_t>((uint64_t{1} << width) - 1);
    for (uint64_t n : {9u, 31u, 63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 257u, 2049u}) {
      for (Fill fill : {AllOnes, Alternating, OneBit, Noise}) {
        std::vector<uint32_t> list(n);
        for (uint64_t i = 0; i < n; ++i) {
          switch (fill) {
            case AllOnes:
              list[i] = top;
              break;
            case Alternating:
              list[i] = zigzag(i % 2 == 0 ? static_cast<int32_t>(top >> 1) : -static_cast<int32_t>(top >> 1) - 1);
              break;
            case OneBit:
              list[i] = uint32_t{1} << (i % width);
              break;
            case Noise:
              list[i] = rng() % 3 == 0 ? 0 : static_cast<uint32_t>(rng()) & top;
              break;
          }
        }
        list[n / 2] = top;
        expect_one_pass_summaries(list);
      }
    }
  }
}

// Every value up to a width, shuffled (each pair of a bit width and a
// ones_shift, each kind of trailing zeros, counted in one table of 16 or
// 24 a side up to 23 bits and in three from 24), and the same with a few
// more values so that the last ones go one by one: the widths, ones_shifts
// and the v - 1 summaries equal value by value.
TEST(LdcListStats, ListsOfEveryValueUpToAWidthSummariseAsValueByValue) {
  std::mt19937 rng(47);
  for (uint32_t width : {6u, 8u, 11u, 14u, 15u, 16u, 17u, 20u}) {
    std::vector<uint32_t> list(uint64_t{1} << width);
    for (uint32_t v = 0; v < list.size(); ++v) list[v] = v;
    std::shuffle(list.begin(), list.end(), rng);
    expect_one_pass_summaries(list);
    list.insert(list.end(), {1u << (width - 1), 3, 0, 6, 5});
    expect_one_pass_summaries(list);
  }
}

// Lists of small values (quantised spectra, scale factors) are counted by
// value: their summaries equal value by value too, with the largest value
// on both sides of the table's edge and lengths around the counting copies.
TEST(LdcListStats, SmallValueSummariesEqualValueByValue) {
  std::mt19937 rng(31);
  for (uint32_t top : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 15u, 16u, 31u, 32u, 33u}) {
    for (uint64_t n : {1u, 3u, 4u, 5u, 63u, 64u, 127u, 1000u}) {
      std::vector<uint32_t> list(n);
      for (auto& v : list) v = rng() % 3 == 0 ? 0 : rng() % (top + 1);
      list[rng() % n] = top;
      expect_one_pass_summaries(list);
    }
  }
}

// So are lists of values within the table's width of their least, wherever
// it lies (scale factors around the block's step): from 1 and 2 (whose v - 1
// summaries start at 0 and 1), at the 32-bit top, one value wide, and on
// both sides of the table's edge, where a list goes the general way.
TEST(LdcListStats, NarrowListsAwayFromZeroSummariseAsValueByValue) {
  std::mt19937 rng(37);
  for (uint32_t low : {1u, 2u, 31u, 60u, 0x10000u, 0xFFFFFFE0u}) {
    for (uint32_t span : {0u, 1u, 3u, 4u, 7u, 8u, 30u, 31u, 32u}) {
      if (span > 0xFFFFFFFFu - low) continue;
      for (uint64_t n : {1u, 5u, 31u, 32u, 49u, 64u, 71u, 128u}) {
        SCOPED_TRACE(::testing::Message() << low << " +" << span << " n " << n);
        std::vector<uint32_t> list(n);
        for (auto& v : list) v = low + rng() % (span + 1);
        list[rng() % n] = low;
        list[rng() % n] = low + span;
        expect_one_pass_summaries(list);
        // Zeros beside the narrow values make the list wide.
        list[rng() % n] = 0;
        expect_one_pass_summaries(list);
      }
    }
  }
}

TEST(LdcListStats, ViewsCostLikeTheListWithTheirValuesAdded) {
  // Added values narrower and wider than the base's largest (a long end run
  // beside short inner ones), zeros, the 32-bit extreme, an empty base.
  const std::vector<std::vector<uint32_t>> bases = {{}, {0, 0}, {1, 2, 3, 1}, {7, 0, 300, 65535, 1}, {0xFFFFFFFFu}};
  struct Added {
    uint64_t zeros;
    std::vector<uint32_t> values;
  };
  const std::vector<Added> table = {{0, {}},
                                    {3, {}},
                                    {0, {0}},
                                    {1, {5}},
                                    {0, {1, 1}},
                                    {2, {0, 70000}},
                                    {0, {65536, 3}},
                                    {5, {0xFFFFFFFFu, 0}},
                                    {0, {2, 0x80000000u}}};
  for (size_t b = 0; b < bases.size(); ++b) {
    const ListStats base = stats_of(bases[b]);
    for (size_t t = 0; t < table.size(); ++t) {
      SCOPED_TRACE(::testing::Message() << "base " << b << " added " << t);
      ListView view(base);
      std::vector<uint32_t> all = bases[b];
      view.add_zeros(table[t].zeros);
      all.insert(all.end(), table[t].zeros, 0u);
      for (uint32_t v : table[t].values) {
        view.add(v);
        all.push_back(v);
      }
      expect_view(view, all, "view");
    }
  }
}

TEST(LdcListStats, SpansSummariseTheirSparseListsAndMergeLikeTheirConcatenation) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    // Every third span long and its zeros rare: runs of non-zero values
    // longer than the blocks in which their end is looked for.
    const bool long_spans = trial % 3 == 0;
    const double zero_share = (trial % 5) / (long_spans ? 64.0 : 4.0);
    std::bernoulli_distribution zero(zero_share);
    std::geometric_distribution<uint32_t> magnitude(0.2);
    const uint32_t length = long_spans ? 200 : 12;
    std::vector<uint32_t> a(rng() % length), b(rng() % length);
    for (auto* list : {&a, &b})
      for (auto& v : *list) v = zero(rng) ? 0 : 1 + magnitude(rng) * (trial % 7 == 0 ? 100000 : 1);
    std::vector<uint32_t> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    SpanStats whole;
    whole.assign(ab);
    SpanStats joined;
    joined.assign(a);
    SpanStats second;
    second.assign(b);
    joined.append(second);
    expect_same(whole.plain, stats_of(ab), "plain");
    ListStats values, runs, joined_values, joined_runs;
    std::vector<uint32_t> rv, rr;
    zero_run(ab, rv, rr);
    const bool zr = whole.zero_run_lists(values, runs);
    EXPECT_EQ(zr, !rr.empty()) << trial;
    EXPECT_EQ(joined.zero_run_lists(joined_values, joined_runs), zr) << trial;
    ListView value_view, run_view;
    EXPECT_EQ(joined.zero_run_lists(value_view, run_view), zr) << trial;
    if (zr) {
      expect_view(value_view, rv, "joined zero-run value view");
      expect_view(run_view, rr, "joined zero-run run view");
      expect_same(values, stats_of(rv), "zero-run values");
      expect_same(runs, stats_of(rr), "zero-run runs");
      expect_same(joined_values, stats_of(rv), "joined zero-run values");
      expect_same(joined_runs, stats_of(rr), "joined zero-run runs");
    }
    rv.clear();
    rr.clear();
    run_level(ab, rv, rr);
    const bool rl = whole.run_level_lists(values, runs);
    EXPECT_EQ(rl, !rv.empty()) << trial;
    EXPECT_EQ(joined.run_level_lists(joined_values, joined_runs), rl) << trial;
    EXPECT_EQ(joined.run_level_lists(value_view, run_view), rl) << trial;
    if (rl) {
      expect_view(value_view, rv, "joined run-level value view");
      expect_view(run_view, rr, "joined run-level run view");
      expect_same(values, stats_of(rv), "run-level values");
      expect_same(runs, stats_of(rr), "run-level runs");
      expect_same(joined_values, stats_of(rv), "joined run-level values");
      expect_same(joined_runs, stats_of(rr), "joined run-level runs");
    }
  }
}

TEST(LdcListStats, LongSparseSpansSummariseTheirRunsAsTheirListsSay) {
  // Quantised spectra: long lists, zeros from a quarter to nearly all of
  // them, single values and short bursts, runs across the parts the
  // positions are gathered in; and, summed elsewhere, the same summary.
  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    const double zero_share = 0.25 + 0.74 * (trial % 8) / 7.0;
    std::bernoulli_distribution zero(zero_share);
    std::vector<uint32_t> list(1 + rng() % 1100);
    for (auto& v : list) v = zero(rng) ? 0 : 1 + rng() % (trial % 5 == 0 ? 300 : 6);
    if (trial % 3 == 0) std::fill(list.begin(), list.begin() + list.size() / 3, 0u);
    if (trial % 4 == 0) std::fill(list.end() - list.size() / 4, list.end(), 0u);
    SpanStats span;
    span.assign(list);
    SCOPED_TRACE(trial);
    std::vector<uint32_t> rv, rr;
    ListStats values, runs;
    zero_run(list, rv, rr);
    ASSERT_EQ(span.zero_run_lists(values, runs), !rr.empty());
    ListView value_view, run_view;
    ASSERT_EQ(span.zero_run_lists(value_view, run_view), !rr.empty());
    if (!rr.empty()) {
      expect_view(value_view, rv, "zero-run value view");
      expect_view(run_view, rr, "zero-run run view");
      expect_same(values, stats_of(rv), "zero-run values");
      expect_same(runs, stats_of(rr), "zero-run runs");
    }
    rv.clear();
    rr.clear();
    run_level(list, rv, rr);
    ASSERT_EQ(span.run_level_lists(values, runs), !rv.empty());
    ASSERT_EQ(span.run_level_lists(value_view, run_view), !rv.empty());
    if (!rv.empty()) {
      expect_view(value_view, rv, "run-level value view");
      expect_view(run_view, rr, "run-level run view");
      expect_same(values, stats_of(rv), "run-level values");
      expect_same(runs, stats_of(rr), "run-level runs");
    }
    SpanStats summed;
    summed.assign_runs(list, span.plain, span.nonzero_less);
    expect_same(summed.nonzero, span.nonzero, "non-zero values");
    expect_same(summed.gaps, span.gaps, "gaps");
    expect_same(summed.inner_runs, span.inner_runs, "inner runs");
    EXPECT_EQ(summed.lead, span.lead);
    EXPECT_EQ(summed.trail, span.trail);
  }
}

TEST(LdcListStats, SparseRunsAtTheEdgesOfTheirBlocksAsTheirListsSay) {
  // The non-zero values of a sparse list are found 32 at a time, in parts
  // of 256 after the first: values at both edges of a block and of a part,
  // a whole block of them, one at the very end or not, a tail shorter than
  // a block.
  struct Row {
    uint64_t n;
    std::vector<uint64_t> at;
    uint64_t burst;  // 32 neighbours from here (n: none)
  } rows[] = {
      {600, {0, 1, 32, 33, 63, 64, 255, 256, 257, 288, 511, 512, 599}, 600},
      {600, {5, 37, 38, 69, 261, 262, 517, 518}, 100},
      {300, {2, 34, 290, 299}, 300},
      {300, {0, 298}, 257},
      {40, {3, 35, 36, 39}, 40},
      {33, {0, 32}, 33},
  };
  for (const Row& row : rows) {
    std::vector<uint32_t> list(row.n, 0);
    uint32_t v = 1;
    for (uint64_t a : row.at) list[a] = v++ % 7 + 1;
    for (uint64_t b = row.burst; b < row.burst + 32 && b < row.n; ++b) list[b] = 2;
    SCOPED_TRACE(::testing::Message() << row.n << " burst " << row.burst);
    SpanStats span;
    span.assign(list);
    std::vector<uint32_t> rv, rr;
    run_level(list, rv, rr);
    ListView values, runs;
    ASSERT_TRUE(span.run_level_lists(values, runs));
    expect_view(values, rv, "run-level values");
    expect_view(runs, rr, "run-level runs");
    rv.clear();
    rr.clear();
    zero_run(list, rv, rr);
    ASSERT_EQ(span.zero_run_lists(values, runs), !rr.empty());
    if (!rr.empty()) {
      expect_view(values, rv, "zero-run values");
      expect_view(runs, rr, "zero-run runs");
    }
  }
}

TEST(LdcListStats, ASpanAssignedAgainSummarisesOnlyItsNewList) {
  // A search keeps one summary per group from call to call: each list it
  // is given again, whole or with its sums, and each span copied over it,
  // must leave nothing of the last.
  std::vector<std::vector<uint32_t>> lists = {
      {0, 0, 3, 0, 0, 0, 1, 9, 0, 0},  // runs at both ends and between
      {5, 6, 7},                       // no zero
      {0, 0, 0, 0},                    // zeros only
      {},
  };
  // A wide value and a gap of 37, wider than the small values' table.
  std::vector<uint32_t> wide = {1, 0, 200000};
  wide.resize(wide.size() + 37, 0);
  wide.push_back(4);
  lists.push_back(wide);
  // Both sides of the largest value whose summary is copied in part.
  lists.push_back({ListStats::kNarrowLimit - 1, 0, 1});
  lists.push_back({ListStats::kNarrowLimit, 0, 0, 2});
  for (const auto& first : lists) {
    for (const auto& second : lists) {
      SCOPED_TRACE(::testing::Message() << first.size() << " then " << second.size() << " values");
      SpanStats fresh;
      fresh.assign(second);
      SpanStats reused;
      reused.assign(first);
      reused.assign(second);
      expect_span(reused, fresh, "assigned again");
      SpanStats summed;
      summed.assign(first);
      summed.assign_runs(second, fresh.plain, fresh.nonzero_less);
      expect_span(summed, fresh, "assigned again with its sums");
      // A copy over a span of other values, narrow or wide, is the span.
      SpanStats copied;
      copied.assign(first);
      copied.copy(fresh);
      expect_span(copied, fresh, "copied over");
    }
  }
}

TEST(LdcListStats, TwoSpansJoinedInOnePassAreTheFirstWithTheNextAppended) {
  // The grouping search sums two neighbouring groups into a span it reuses
  // from trial to trial: the sums and the ends must be those of copying the
  // first and appending the next, and of the two lists as one, whatever the
  // span held before (narrow or wide), and when the first is the span itself.
  const uint32_t top = 0xFFFFFFFFu;  // the largest mapped value
  std::vector<std::vector<uint32_t>> lists = {
      {},
      {0},
      {1},
      {top},
      {top, top, top, top, top, top, top},                   // all equal, the widest
      {9, 9, 9, 9, 9, 9, 9, 9, 9},                           // all equal, narrow, odd length
      {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},                     // +1 and -1 alternating, mapped
      {0, 5, 0, 5, 0, 5, 0, 5, 0},                           // zeros alternating
      {0, 0, 0, 0, 0},                                       // zeros only
      {0, 0, 3, 0, 0, 0, 1, 9, 0, 0},                        // runs at both ends and between
      {ListStats::kNarrowLimit - 1, 0, 1},                   // the widest narrow value
      {ListStats::kNarrowLimit, 0, 0, 2},                    // the narrowest wide one
      {0x7FFFFFFFu, 0, 0x80000000u, 3, 0, 0, 0, 200000, 0},  // the extremes of 32 bits
  };
  // A residual: wide values, a few zeros, a length that leaves lane tails.
  std::mt19937 rng(31);
  std::vector<uint32_t> residual(961);
  for (auto& v : residual) v = rng() % 16 == 0 ? 0 : rng() >> (20 + rng() % 8);
  lists.push_back(residual);
  const std::vector<uint32_t>* before[] = {&lists[0], &lists[3], &lists[5], &lists[11]};
  for (const auto& first : lists) {
    SpanStats a;
    a.assign(first);
    for (const auto& next : lists) {
      SCOPED_TRACE(::testing::Message() << first.size() << " then " << next.size() << " values");
      SpanStats b;
      b.assign(next);
      SpanStats appended;
      appended.copy(a);
      appended.append(b);
      std::vector<uint32_t> both = first;
      both.insert(both.end(), next.begin(), next.end());
      SpanStats whole;
      whole.assign(both);
      expect_span(appended, whole, "appended");
      for (const auto* held : before) {
        SpanStats joined;
        joined.assign(*held);
        joined.assign_joined(a, b);
        expect_span(joined, appended, "joined over a span of other values");
      }
      SpanStats itself;
      itself.assign(first);
      itself.assign_joined(itself, b);
      expect_span(itself, appended, "joined onto itself");
      // The summaries alone, summed over one of other values and onto the
      // first itself.
      for (const auto* held : before) {
        ListStats sum = stats_of(*held);
        sum.assign_sum(a.plain, b.plain);
        expect_same(sum, appended.plain, "summed over another summary");
      }
      ListStats onto = a.plain;
      onto.assign_sum(onto, b.plain);
      expect_same(onto, appended.plain, "summed onto the first");
    }
  }
}

}  // namespace comp_zu_ldc_list_stats_test
}  // namespace vimo::zu::ldc
