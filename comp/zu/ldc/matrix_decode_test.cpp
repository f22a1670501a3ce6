#include "comp/zu/ldc/matrix_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/bitstream/testing/bit_packer.h"

namespace vimo::zu::ldc::decoder {
namespace comp_zu_ldc_matrix_decode_test {

using vimo::zu::testing::BitPacker;

// A band header: coded, not limited, one dense fixed-width segment.
void put_band_fixed(BitPacker& p, uint32_t width) {
  p.put(1, 1).put(0, 1).put(0, 1).put(Code::kFixed, 2).put(1, 1).put(width - 1, 5);
}

struct LdcMatrixFixture : ::testing::Test {
  memory::Manager manager = memory::Manager::heap();
  MatrixContext context{manager};
  std::vector<int32_t> store = std::vector<int32_t>(6, 0);
  MatrixView dense{store.data(), 2, 3, 3, 1};
  MatrixRegion all{0, 2, 0, 3};
};

std::vector<int32_t> rows_of(const MatrixView& view) {
  std::vector<int32_t> out;
  for (uint64_t r = 0; r < view.rows; ++r) {
    for (uint64_t c = 0; c < view.columns; ++c) out.push_back(view.at(r, c));
  }
  return out;
}

TEST_F(LdcMatrixFixture, DifferentialIntegratesInEitherDirection) {
  const uint64_t row_groups[] = {1, 1};
  const uint64_t column_groups[] = {3};
  const MatrixGroups groups{row_groups, column_groups, row_groups, column_groups};
  struct Case {
    uint32_t down_first;
    std::vector<int32_t> expect;
  };
  for (const Case& c : {Case{0, {1, 2, 3, 1, 3, 3}}, Case{1, {1, 2, 3, 1, 2, 2}}}) {
    BitPacker p;
    p.put(1, 1).put(c.down_first, 1).put(0, 1);  // D, E, bands per row group
    put_band_fixed(p, 2);
    put_band_fixed(p, 2);
    for (uint32_t v : {2, 2, 2, 0, 2, 0}) p.put(v, 2);  // zigzag 1, 1, 1 and 0, 1, 0
    bitstream::Reader r = p.reader();
    // Differential matrices are signed in both flavours.
    ASSERT_TRUE(decode_matrix_unsigned(r, dense, all, groups, context)) << c.down_first;
    EXPECT_EQ(rows_of(dense), c.expect) << c.down_first;
    EXPECT_EQ(r.bits_left, 0);
  }
}

TEST_F(LdcMatrixFixture, DirectBandIsStoredColumnByColumnThroughTheView) {
  // A 2x3 region at rows 1..2, columns 1..3 of a 3x4 column-major matrix.
  const uint64_t row_groups[] = {2};
  const uint64_t column_groups[] = {1, 2};
  const MatrixGroups groups{row_groups, column_groups, row_groups, column_groups};
  for (bool is_signed : {false, true}) {
    std::vector<int32_t> big(12, 0);
    const MatrixView view{big.data(), 3, 4, 1, 3};
    BitPacker p;
    p.put(0, 1);  // direct; one row group: no custom bit
    // One band of 2 rows: column groups scaled to 2 and 4 values, not custom.
    p.put(1, 1).put(0, 1).put(0, 1);
    for (int i = 0; i < 2; ++i) p.put(0, 1).put(Code::kFixed, 2).put(1, 1).put(2, 5);
    for (uint32_t v : {1, 2, 3, 4, 5, 6}) p.put(v, 3);
    bitstream::Reader r = p.reader();
    ASSERT_TRUE(is_signed ? decode_matrix_signed(r, view, {1, 3, 1, 4}, groups, manager)
                          : decode_matrix_unsigned(r, view, {1, 3, 1, 4}, groups, manager));
    const std::vector<int32_t> expect = is_signed ? std::vector<int32_t>{0, 0, 0, 0, 0, -1, -2, -3, 0, 1, 2, 3}
                                                  : std::vector<int32_t>{0, 0, 0, 0, 0, 1, 3, 5, 0, 2, 4, 6};
    EXPECT_EQ(rows_of(view), expect) << is_signed;
  }
}

TEST_F(LdcMatrixFixture, EmptyRegionReadsNothingAndBadShapesFail) {
  const uint64_t row_groups[] = {1, 1};
  const uint64_t short_rows[] = {1};  // one band of one row for two rows
  const uint64_t column_groups[] = {3};
  BitPacker p;
  p.put(0, 1).put(0, 1);
  put_band_fixed(p, 2);
  p.put(0, 6);
  {
    bitstream::Reader r = p.reader();
    EXPECT_TRUE(
        decode_matrix_signed(r, dense, {1, 1, 0, 3}, {row_groups, column_groups, row_groups, column_groups}, context));
    EXPECT_EQ(r.bit_position(), 0U);
  }
  {  // A region outside the view.
    bitstream::Reader r = p.reader();
    EXPECT_FALSE(
        decode_matrix_signed(r, dense, {0, 3, 0, 3}, {row_groups, column_groups, row_groups, column_groups}, context));
  }
  {  // Row groups that do not cover the region's rows.
    bitstream::Reader r = p.reader();
    EXPECT_FALSE(decode_matrix_signed(r, dense, all, {short_rows, column_groups, short_rows, column_groups}, context));
  }
}

}  // namespace comp_zu_ldc_matrix_decode_test
}  // namespace vimo::zu::ldc::decoder
