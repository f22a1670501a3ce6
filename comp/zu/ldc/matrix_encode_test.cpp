#include "comp/zu/ldc/matrix_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/testing/read_back.h"

namespace vimo::zu::ldc::matrix {
namespace comp_zu_ldc_matrix_encode_test {

using MatrixReadBack = testing::ReadBack;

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
    const View view{data.data(), rows, columns, static_cast<int64_t>(columns), 1};
    uint64_t bits = 0;
    ASSERT_TRUE(encoder::encode(context, bits, params, view, range, options, constraints, raw_signed));
    BitWriter w;
    ASSERT_TRUE(encoder::serialize(context, params, view, range, constraints, raw_signed, w));
    ASSERT_EQ(w.bit_size(), bits);
    MatrixReadBack back(w);
    std::vector<int32_t> out(rows * columns, 0);
    const decoder::MatrixView out_view{out.data(), rows, columns, static_cast<int64_t>(columns), 1};
    const decoder::MatrixRegion region{range.row_begin, range.row_end, range.column_begin, range.column_end};
    const decoder::MatrixGroups groups{span(constraints.raw_row_groups), span(constraints.raw_column_groups),
                                       span(constraints.delta_row_groups), span(constraints.delta_column_groups)};
    if (raw_signed) {
      ASSERT_TRUE(decoder::decode_matrix_signed(back.reader, out_view, region, groups, manager));
    } else {
      ASSERT_TRUE(decoder::decode_matrix_unsigned(back.reader, out_view, region, groups, manager));
    }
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
    const bool raw_signed = trial % 3 != 0;
    for (uint64_t i = 0; i < rows; ++i)
      for (uint64_t j = 0; j < columns; ++j) {
        const int32_t smooth = static_cast<int32_t>(3 * i + 2 * j);
        const int32_t noise = static_cast<int32_t>(rng() % 5) - (raw_signed ? 2 : 0);
        data[i * columns + j] = trial % 4 == 0 ? (rng() % 3 == 0 ? noise : 0) : smooth + noise + (raw_signed ? 0 : 2);
      }
    const uint64_t r0 = rng() % rows, r1 = r0 + 1 + rng() % (rows - r0);
    const uint64_t c0 = rng() % columns, c1 = c0 + 1 + rng() % (columns - c0);
    ASSERT_TRUE(constraints.assign(r1 - r0, c1 - c0, 1 + rng() % 2, 1 + rng() % 4));
    constraints.truncatable = rng() % 2;
    CodingOptions options = CodingOptions::all(1, static_cast<int32_t>(trial % 5));
    options.flags[0] = rng() % 4 != 0;
    SCOPED_TRACE(trial);
    round_trip(data, rows, columns, {r0, r1, c0, c1}, options, raw_signed);
  }
}

}  // namespace comp_zu_ldc_matrix_encode_test
}  // namespace vimo::zu::ldc::matrix
