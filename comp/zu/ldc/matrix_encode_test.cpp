/*
 * Checks the matrix encoder against its own bit count, against a plain reference search and
 * against the decoder. A trial fills the default groups, runs encode to get a decision and a bit
 * count, writes it with serialize from the same view and range, and in most tests decodes the
 * stream back and compares the values. Calls within a test share one context and params, so a
 * leftover from an earlier search would show up as a wrong count or coding. The generators have
 * fixed seeds, so a failing trial comes back on the next run.
 */
#include "comp/zu/ldc/matrix_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/ldc/testing/same_coding.h"

namespace vimo::zu::ldc::matrix {
namespace comp_zu_ldc_matrix_encode_test {

using MatrixReadBack = testing::ReadBack;

// Each test starts with a new fixture, but the calls within a test reuse this context and params.
// The constraints have to be filled before round_trip, which gives the same groups to the encoder
// and the decoder.
struct LdcMatrixEncode : ::testing::Test {
  memory::Manager manager = memory::Manager::heap();
  encoder::Context context{manager};
  encoder::Params params{manager};
  Constraints constraints{manager};

  std::span<const uint64_t> span(const List<uint64_t>& l) { return {l.data(), l.size()}; }

  // Encodes the range, checks the count against the bits written, decodes
  // into a fresh matrix and compares the range.
  void round_trip(std::vector<int32_t> data, uint64_t rows, uint64_t columns, const Range& range,
                  const CodingOptions& options, bool raw_signed) {
    // The view points into this call's own copy of the data, row by row, so a step down adds the
    // column count and a step right adds 1. A failing ASSERT leaves only this helper, and the
    // calling test goes on. The decision stays in params afterwards, where callers may look at it.
    const View view{data.data(), rows, columns, static_cast<int64_t>(columns), 1};
    uint64_t bits = 0;
    ASSERT_TRUE(encoder::encode(context, bits, params, view, range, options, constraints, raw_signed));
    BitWriter w;
    ASSERT_TRUE(encoder::serialize(context, params, view, range, constraints, raw_signed, w));
    // The search adds up its bits without writing them. A miscounted cost could still decode
    // correctly, so this comparison is what ties the count to the writer.
    ASSERT_EQ(w.bit_size(), bits);
    MatrixReadBack back(w);
    std::vector<int32_t> out(rows * columns, 0);
    const decoder::MatrixView out_view{out.data(), rows, columns, static_cast<int64_t>(columns), 1};
    const decoder::MatrixRegion region{range.row_begin, range.row_end, range.column_begin, range.column_end};
    // The decoder gets both the raw and the difference groups, because which pair applies is known
    // only once the delta bit has been read.
    const decoder::MatrixGroups groups{span(constraints.raw_row_groups), span(constraints.raw_column_groups),
                                       span(constraints.delta_row_groups), span(constraints.delta_column_groups)};
    if (raw_signed) {
      ASSERT_TRUE(decoder::decode_matrix_signed(back.reader, out_view, region, groups, manager));
    } else {
      ASSERT_TRUE(decoder::decode_matrix_unsigned(back.reader, out_view, region, groups, manager));
    }
    // The decoder has to stop exactly at the last bit written; a leftover would mean that the two
    // ends disagree on the format even if the values match.
    EXPECT_EQ(back.reader.bits_left, 0);
    for (uint64_t i = range.row_begin; i < range.row_end; ++i)
      for (uint64_t j = range.column_begin; j < range.column_end; ++j)
        ASSERT_EQ(out[i * columns + j], data[i * columns + j]) << i << "," << j;
  }
};

TEST_F(LdcMatrixEncode, EmptyRangeWritesNothing) {
  std::vector<int32_t> data(4, 1);
  const View view{data.data(), 2, 2, 2, 1};
  ASSERT_TRUE(constraints.assign(2, 2, 1, 2));
  // Starts at 9 so that the zero expected below must have been stored by encode. The range is
  // empty through its rows alone: it still spans two columns.
  uint64_t bits = 9;
  ASSERT_TRUE(encoder::encode(context, bits, params, view, {0, 0, 0, 2}, CodingOptions::all(), constraints, true));
  EXPECT_EQ(bits, 0U);
  BitWriter w;
  ASSERT_TRUE(encoder::serialize(context, params, view, {0, 0, 0, 2}, constraints, true, w));
  EXPECT_EQ(w.bit_size(), 0U);
}

TEST_F(LdcMatrixEncode, OneRowIsNeverCodedDownwardsAutomatically) {
  std::vector<int32_t> row = {10, 11, 12, 13, 14, 15, 16, 17};
  ASSERT_TRUE(constraints.assign(1, 8, 1, 8));
  // The values climb by 1, so differences along the row are small and beat the raw values in mode
  // 1, while mode 4 does not try raw values. A single row has no row above to subtract, so
  // direction 0 must not be picked. The two expectations read the decision that round_trip left in
  // params.
  for (int32_t mode : {1, 4}) {
    round_trip(row, 1, 8, {0, 1, 0, 8}, CodingOptions::all(1, mode), true);
    EXPECT_EQ(params.delta, 1);
    EXPECT_EQ(params.direction, 1);
  }
}

TEST_F(LdcMatrixEncode, RandomMatricesCountExactlyAndRoundTrip) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 120; ++trial) {
    const uint64_t rows = 1 + rng() % 6;
    const uint64_t columns = 1 + rng() % 9;
    std::vector<int32_t> data(rows * columns);
    // A third of the trials are unsigned. Their noise is 0 to 4 and the dense values get 2 more,
    // so nothing negative reaches the unsigned path; signed trials have noise from -2 to 2.
    const bool raw_signed = trial % 3 != 0;
    for (uint64_t i = 0; i < rows; ++i)
      for (uint64_t j = 0; j < columns; ++j) {
        const int32_t smooth = static_cast<int32_t>(3 * i + 2 * j);
        const int32_t noise = static_cast<int32_t>(rng() % 5) - (raw_signed ? 2 : 0);
        // Every fourth trial is mostly zeros; the others follow a slope of 3 per row and 2 per
        // column, which suits differences.
        data[i * columns + j] = trial % 4 == 0 ? (rng() % 3 == 0 ? noise : 0) : smooth + noise + (raw_signed ? 0 : 2);
      }
    // Picks a non-empty range inside the matrix: with 6 rows and r0 = 4, r1 is 5 or 6. Ranges that
    // start past row or column 0 check that the offsets are applied at both ends.
    const uint64_t r0 = rng() % rows, r1 = r0 + 1 + rng() % (rows - r0);
    const uint64_t c0 = rng() % columns, c1 = c0 + 1 + rng() % (columns - c0);
    // The groups are sized for the range, not for the whole matrix.
    ASSERT_TRUE(constraints.assign(r1 - r0, c1 - c0, 1 + rng() % 2, 1 + rng() % 4));
    constraints.truncatable = rng() % 2;
    // The trial number cycles through modes 0 to 4. Clearing flag 0 in about a quarter of the
    // trials turns off the merging of row groups, so the default split is written as well.
    CodingOptions options = CodingOptions::all(1, static_cast<int32_t>(trial % 5));
    options.flags[0] = rng() % 4 != 0;
    SCOPED_TRACE(trial);
    round_trip(data, rows, columns, {r0, r1, c0, c1}, options, raw_signed);
  }
}

// The row-group search done the straightforward way: every default row
// group and every trial merge gathered column by column and searched from
// its values alone, the merges greedy from the top.
struct StraightSearch {
  // Leaves out the delta bit, which the caller has to add.
  uint64_t bits = 0;
  std::vector<uint64_t> row_counts;
  std::deque<vector::Coding> codings;
};

StraightSearch straight_search(const std::vector<int32_t>& data, uint64_t columns, std::span<const uint64_t> row_groups,
                               std::span<const uint64_t> column_groups, bool is_signed, const CodingOptions& options,
                               bool truncatable) {
  auto code = [&](uint64_t row, uint64_t rows, vector::Coding& coding, uint64_t& bits) {
    std::vector<int32_t> values;
    for (uint64_t j = 0; j < columns; ++j)
      for (uint64_t i = row; i < row + rows; ++i) values.push_back(data[i * columns + j]);
    std::vector<uint64_t> groups;
    // Column groups are scaled by the row count and cut at the number of values. Groups 8, 8, 16,
    // 32, 64 over 83 columns and 2 rows give 16, 16, 32, 64 and then 38 rather than 128, for 166
    // values in all.
    uint64_t left = rows * columns;
    for (uint64_t g : column_groups) {
      if (left == 0) break;
      groups.push_back(std::min(g * rows, left));
      left -= groups.back();
    }
    EXPECT_TRUE(vector::encoder::configure(bits, coding, values, is_signed, options, truncatable, groups));
  };
  const uint64_t d = row_groups.size();
  StraightSearch defaults;
  uint64_t row = 0;
  for (uint64_t rows : row_groups) {
    uint64_t bits = 0;
    defaults.codings.emplace_back(memory::Manager::heap());
    code(row, rows, defaults.codings.back(), bits);
    defaults.bits += bits;
    defaults.row_counts.push_back(rows);
    row += rows;
  }
  // A single row group leaves nothing to choose, so no flag is written; otherwise one bit tells
  // the default split from a merged one.
  if (d == 1) return defaults;
  defaults.bits += 1;
  if (!options.flags[0]) return defaults;
  StraightSearch custom;
  uint64_t current = 0;
  custom.codings.emplace_back(memory::Manager::heap());
  code(0, row_groups[0], custom.codings.back(), current);
  custom.row_counts.push_back(row_groups[0]);
  uint64_t start = 0;
  row = row_groups[0];
  for (uint64_t j = 1; j < d; ++j) {
    const uint64_t rows = row_groups[j];
    vector::Coding merged(memory::Manager::heap());
    uint64_t merged_bits = 0;
    // Here start is the first row of the open run and row the first row of group j, so the trial
    // covers everything from start to the end of group j. With row groups 2, 1, 3 and a run opened
    // at row 2, the last trial has 3 + 3 - 2 = 4 rows.
    code(start, row + rows - start, merged, merged_bits);
    uint64_t alone = 0;
    vector::Coding own(memory::Manager::heap());
    code(row, rows, own, alone);
    // Only a strict gain merges, so a tie keeps the groups apart. The encoder has to break ties
    // the same way, or the row counts would differ at equal cost.
    if (merged_bits < current + alone) {
      custom.row_counts.back() += rows;
      custom.codings.back() = std::move(merged);
      current = merged_bits;
    } else {
      // The open run is closed and its cost settled; group j, already coded alone, opens the next
      // one.
      custom.bits += current;
      custom.row_counts.push_back(rows);
      custom.codings.push_back(std::move(own));
      current = alone;
      start = row;
    }
    row += rows;
  }
  custom.bits += current;
  // A merged split has at most d - 1 groups, so a count stored less one is at most d - 2. For m
  // groups there is one field for m and m - 1 for the group counts, as the last follows from the
  // rest, hence m fields. With d = 8 and 3 groups that is 1 + 3 * 3 = 10 bits.
  const uint64_t cw = bitwidth(d - 2);
  custom.bits += 1 + cw * custom.row_counts.size();
  // Without a merge the custom cost cannot be below the default one, so the strict comparison then
  // falls back to the default split.
  if (custom.bits < defaults.bits) return custom;
  return defaults;
}

using ::vimo::zu::ldc::testing::expect_same_coding;

// The automatic modes try raw values and the differences in each
// direction and keep the first strictly cheapest: their answer equals the
// best of the candidates each searched alone, in that order, also where a
// later candidate's values alone reach the best before it and it is left
// out. Scale-factor-like matrices (wide raw values, small differences),
// small raw values beside wide differences, raw values as wide as their
// differences, sparse powers of two (whose v - 1 the run-level layout
// codes a bit narrower) and ties; with and without the sparse layouts.
TEST_F(LdcMatrixEncode, AutomaticModesChooseAsEveryCandidateSearchedAlone) {
  std::mt19937 rng(29);
  for (int trial = 0; trial < 300; ++trial) {
    const uint64_t rows = 1 + rng() % 4;
    const uint64_t columns = 1 + rng() % 24;
    const bool raw_signed = trial % 5 == 0;
    std::vector<int32_t> data(rows * columns);
    // Signedness follows the same remainder as the kind, so only the scale-factor-like matrices
    // have negative values.
    const int kind = trial % 5;
    for (uint64_t i = 0; i < rows; ++i)
      for (uint64_t j = 0; j < columns; ++j) {
        int32_t v = 0;
        if (kind == 0) v = 120 + static_cast<int32_t>(j) + static_cast<int32_t>(rng() % 3);  // scale factors
        if (kind == 1) v = static_cast<int32_t>(rng() % 2 == 0 ? rng() % 4 : 1000 + rng() % 4000);
        if (kind == 2) v = rng() % 3 == 0 ? int32_t{1} << (rng() % 9) : 0;
        if (kind == 3) v = static_cast<int32_t>(rng() % 3);
        // Raw values as wide as their differences: raw wins or loses by a
        // few bits, close to what its values alone take.
        if (kind == 4) v = static_cast<int32_t>(4 + rng() % 4);
        data[i * columns + j] = raw_signed && rng() % 2 == 0 ? -v : v;
      }
    if (kind == 0 && rng() % 2 == 0) data[rng() % data.size()] = 256;  // a silent band
    const View view{data.data(), rows, columns, static_cast<int64_t>(columns), 1};
    const Range range{0, rows, 0, columns};
    // One row per group, so merges of any run of rows are open to the search.
    ASSERT_TRUE(constraints.assign(rows, columns, 1, 1 + rng() % 8));
    constraints.truncatable = rng() % 2;
    // Sparse groups, and their run-level layout, on or off.
    const bool sparse = trial % 3 != 0;
    // Of every six trials, two run without sparse groups, one has them without the run-level
    // layout, and three have both.
    const bool run_level = trial % 6 != 1;
    // The single modes and the automatic one get the same flags, so the mode is the only thing
    // that differs between the searches compared.
    auto with = [&](int32_t mode) {
      CodingOptions o = CodingOptions::all(1, mode);
      o.flags[27] = sparse;
      o.flags[25] = run_level;
      return o;
    };
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    for (int32_t mode : {1, 4}) {
      // Alone: 3 differences along rows, 2 down the columns, 0 raw.
      std::vector<int32_t> alone = {3};
      if (rows >= 2) alone.push_back(2);
      if (mode == 1) alone.push_back(0);
      bool found = false;
      uint64_t best = 0;
      uint32_t best_delta = 0;
      uint32_t best_direction = 0;
      for (int32_t one : alone) {
        uint64_t bits = 0;
        ASSERT_TRUE(encoder::encode(context, bits, params, view, range, with(one), constraints, raw_signed));
        // Strict, so that at equal bits the earlier candidate stays, as the automatic mode is
        // expected to do.
        if (!found || bits < best) {
          found = true;
          best = bits;
          best_delta = params.delta;
          best_direction = params.direction;
        }
      }
      uint64_t bits = 0;
      ASSERT_TRUE(encoder::encode(context, bits, params, view, range, with(mode), constraints, raw_signed));
      EXPECT_EQ(bits, best) << "mode " << mode;
      EXPECT_EQ(params.delta, best_delta) << "mode " << mode;
      EXPECT_EQ(params.direction, best_direction) << "mode " << mode;
      round_trip(data, rows, columns, range, with(mode), raw_signed);
    }
  }
}

TEST_F(LdcMatrixEncode, RowGroupMergesAsASearchOfEveryMergeFromItsValues) {
  // Sparse quantised spectra of short windows (one row group a window, the
  // line groups of a short window), small row groups over few columns, one
  // column group; zero rows and zero tails, values past the small tables.
  struct Shape {
    uint64_t rows;
    uint64_t columns;
    std::vector<uint64_t> row_groups;
    std::vector<uint64_t> column_groups;
  } shapes[] = {
      {8, 83, {1, 1, 1, 1, 1, 1, 1, 1}, {8, 8, 16, 32, 64}},
      {6, 10, {2, 1, 3}, {3, 7}},
      {4, 5, {1, 1, 1, 1}, {5}},
      {5, 12, {1, 2, 2}, {4, 4, 4}},
      {3, 9, {1, 1, 1}, {9}},
  };
  std::mt19937 rng(5);
  int merged_runs = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const Shape& shape = shapes[trial % std::size(shapes)];
    // Five shapes against a period of three: every shape meets both signed and unsigned values
    // within 15 trials.
    const bool raw_signed = trial % 3 != 0;
    std::vector<int32_t> data(shape.rows * shape.columns, 0);
    const int density = 1 + static_cast<int>(rng() % 4);  // in eighths
    for (uint64_t i = 0; i < shape.rows; ++i) {
      if (rng() % 5 == 0) continue;  // a silent window
      // Cuts off at most half of the row, so 83 columns keep between 42 and 83 that may be
      // non-zero, and the rest is a zero tail.
      const uint64_t end = shape.columns - rng() % (shape.columns / 2 + 1);
      for (uint64_t j = 0; j < end; ++j) {
        if (static_cast<int>(rng() % 8) >= density) continue;
        int32_t v = static_cast<int32_t>(1 + rng() % (rng() % 7 == 0 ? 200 : 4));
        if (raw_signed && rng() % 2) v = -v;
        data[i * shape.columns + j] = v;
      }
    }
    // The lists outlive a trial, so they are emptied before the groups of the next shape go in.
    ASSERT_TRUE(constraints.raw_row_groups.resize(0) && constraints.raw_column_groups.resize(0));
    for (uint64_t g : shape.row_groups) ASSERT_TRUE(constraints.raw_row_groups.push_back(g));
    for (uint64_t g : shape.column_groups) ASSERT_TRUE(constraints.raw_column_groups.push_back(g));
    // Mode 0 codes raw values, but round_trip passes the difference groups to the decoder too, so
    // they are set to match.
    ASSERT_TRUE(group_sizes::assign_split_first(constraints.delta_row_groups, span(constraints.raw_row_groups)) &&
                group_sizes::assign_split_first(constraints.delta_column_groups, span(constraints.raw_column_groups)));
    constraints.truncatable = rng() % 2;
    CodingOptions options = CodingOptions::all(1, 0);
    SCOPED_TRACE(trial);
    // Must get the same groups, flags and truncation as encode below; any difference would show as
    // a false mismatch.
    const StraightSearch expected = straight_search(data, shape.columns, shape.row_groups, shape.column_groups,
                                                    raw_signed, options, constraints.truncatable != 0);
    const View view{data.data(), shape.rows, shape.columns, static_cast<int64_t>(shape.columns), 1};
    uint64_t bits = 0;
    ASSERT_TRUE(encoder::encode(context, bits, params, view, {0, shape.rows, 0, shape.columns}, options, constraints,
                                raw_signed));
    // Raw values write the delta bit alone, without a direction bit.
    EXPECT_EQ(bits, expected.bits + 1);  // and the delta bit
    const Layout& layout = params.layout;
    // Has to stop the test on a mismatch, since the loop uses the same index into both lists.
    ASSERT_EQ(layout.group_count, expected.row_counts.size());
    for (uint64_t g = 0; g < layout.group_count; ++g) {
      EXPECT_EQ(layout.row_counts[g], expected.row_counts[g]) << g;
      expect_same_coding(layout.group_codings[g], expected.codings[g]);
      merged_runs += layout.row_counts[g] > 1 && shape.row_groups[0] == 1;
    }
    round_trip(data, shape.rows, shape.columns, {0, shape.rows, 0, shape.columns}, options, raw_signed);
  }
  EXPECT_GT(merged_runs, 100);  // the merges are exercised, not only the defaults
}

TEST_F(LdcMatrixEncode, ARecallingContextAnswersEachPassAsAFreshOne) {
  // Short windows of a frame coded pass after pass: each pass keeps some
  // rows, nudges or zeros others and replaces the rest; the options move
  // between the raw matrix and the coder's choice of differences (three
  // sources, each with its own recalls).
  constexpr uint64_t rows = 8;
  constexpr uint64_t columns = 83;
  ASSERT_TRUE(constraints.raw_row_groups.resize(0) && constraints.raw_column_groups.resize(0));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(constraints.raw_row_groups.push_back(1));
  for (uint64_t g : {8, 8, 16, 32, 64}) ASSERT_TRUE(constraints.raw_column_groups.push_back(g));
  ASSERT_TRUE(group_sizes::assign_split_first(constraints.delta_row_groups, span(constraints.raw_row_groups)) &&
              group_sizes::assign_split_first(constraints.delta_column_groups, span(constraints.raw_column_groups)));
  std::mt19937 rng(21);
  auto window = [&rng](int32_t* row) {
    for (uint64_t j = 0; j < columns; ++j) {
      // The first ten columns hold -6 to 6; after them about a quarter of the columns draw from -2
      // to 2 and the others are zero, like a spectrum that thins out.
      const int32_t spread = j < 10 ? 6 : (rng() % 4 == 0 ? 2 : 0);
      row[j] = spread == 0 ? 0 : static_cast<int32_t>(rng() % (2 * spread + 1)) - spread;
    }
  };
  std::vector<int32_t> data(rows * columns);
  for (uint64_t i = 0; i < rows; ++i) window(&data[i * columns]);
  // This context lives through all passes and keeps its recalls, while each pass builds a fresh
  // one that knows nothing. A stale recall would make their answers differ.
  encoder::Context kept{manager};
  kept.recall_groups(true);
  encoder::Params kept_params{manager};
  const View view{data.data(), rows, columns, static_cast<int64_t>(columns), 1};
  const Range range{0, rows, 0, columns};
  int merged = 0;
  for (int pass = 0; pass < 120; ++pass) {
    SCOPED_TRACE(pass);
    // The first pass codes the windows as made. Later about half of the rows stay untouched, and
    // the edits are made in place, so the view stays valid.
    for (uint64_t i = 0; pass > 0 && i < rows; ++i) {
      int32_t* row = &data[i * columns];
      switch (rng() % 6) {
        case 0:
          std::fill(row, row + columns, 0);
          break;
        case 1:
          window(row);
          break;
        case 2:
          // A nudge by 1 can also turn a zero into a value or -1 into zero, changing the zero runs
          // as well as the sums.
          row[rng() % columns] += 1;
          break;
        default:
          break;  // as it was
      }
    }
    // Every third pass tries all three sources, so what is kept of the differences can be three
    // passes of edits old when it is used again.
    const CodingOptions options = CodingOptions::all(1, pass % 3 == 2 ? 1 : 0);
    const bool raw_signed = true;
    encoder::Context fresh{manager};
    encoder::Params expected{manager};
    uint64_t expected_bits = 0;
    ASSERT_TRUE(encoder::encode(fresh, expected_bits, expected, view, range, options, constraints, raw_signed));
    uint64_t bits = 0;
    ASSERT_TRUE(encoder::encode(kept, bits, kept_params, view, range, options, constraints, raw_signed));
    EXPECT_EQ(bits, expected_bits);
    EXPECT_EQ(kept_params.delta, expected.delta);
    EXPECT_EQ(kept_params.direction, expected.direction);
    const Layout& layout = kept_params.layout;
    ASSERT_EQ(layout.group_count, expected.layout.group_count);
    EXPECT_EQ(layout.grouped, expected.layout.grouped);
    for (uint64_t g = 0; g < layout.group_count; ++g) {
      EXPECT_EQ(layout.row_counts[g], expected.layout.row_counts[g]) << g;
      expect_same_coding(layout.group_codings[g], expected.layout.group_codings[g]);
      // Each default group here is a single row, so a longer one can only come from a merge.
      merged += layout.row_counts[g] > 1;
    }
    BitWriter mine;
    BitWriter theirs;
    ASSERT_TRUE(encoder::serialize(kept, kept_params, view, range, constraints, raw_signed, mine));
    ASSERT_TRUE(encoder::serialize(fresh, expected, view, range, constraints, raw_signed, theirs));
    ASSERT_EQ(mine.bit_size(), theirs.bit_size());
    // Rounds up to whole bytes, 13 bits to 2, so the padding of the last byte is compared too. The
    // sizes were asserted equal first, which keeps the comparison within both buffers.
    EXPECT_TRUE(std::equal(mine.data(), mine.data() + (mine.bit_size() + 7) / 8, theirs.data()));
  }
  EXPECT_GT(merged, 20);  // row merges are exercised
}

}  // namespace comp_zu_ldc_matrix_encode_test
}  // namespace vimo::zu::ldc::matrix
