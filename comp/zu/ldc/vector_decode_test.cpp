/*
 * Packs coded vectors bit by bit, in the order an encoder writes them, and decodes them again to
 * check values, bits left and segment layout. Output is mostly pre-filled with 9, so a zero in the
 * result must have been written by the decoder. The fixture's tests go through decode_vector with
 * one context, whose layout is inspected afterwards. The last test fills a SegmentLayout itself
 * and calls read_ldc_field directly, so segment bounds are checked without a header.
 */
#include "comp/zu/ldc/vector_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/bitstream/testing/bit_packer.h"

namespace vimo::zu::ldc::decoder {
namespace comp_zu_ldc_vector_decode_test {

using vimo::zu::testing::BitPacker;

// Technique headers as written by an encoder.
void put_dense_fixed(BitPacker& p, uint32_t width) {
  p.put(0, 1).put(Code::kFixed, 2);
  if (width == 0) {
    p.put(0, 1);
  } else {
    // Storing the width less one lets 1..32 fit in 5 bits, zero having its own flag: width 4 goes
    // out as a 1 bit and then 3.
    p.put(1, 1).put(width - 1, 5);
  }
}
void put_dense_rice(BitPacker& p, uint32_t k) { p.put(0, 1).put(Code::kRice, 2).put(k, 4); }

struct LdcVectorFixture : ::testing::Test {
  // Declared before the context, which is built from it: members are initialised in declaration
  // order.
  memory::Manager manager = memory::Manager::heap();
  VectorContext context{manager};
};

TEST_F(LdcVectorFixture, UncodedVectorIsZeroAfterTwoBits) {
  const uint64_t one[] = {6};
  BitPacker p;
  // The six one bits after the two flags are padding that an uncoded vector must leave unread.
  p.put(0, 1).put(0, 1).put(0x3F, 6);
  bitstream::Reader r = p.reader();
  std::vector<int32_t> v(6, 9);
  ASSERT_TRUE(decode_vector(r, context, v, true, {one, one}));
  EXPECT_EQ(v, std::vector<int32_t>(6, 0));
  EXPECT_EQ(r.bit_position(), 2U);
}

TEST_F(LdcVectorFixture, EmptySpanReadsNothing) {
  const uint64_t one[] = {1};
  bitstream::Reader r = BitPacker().reader();
  // The empty span returns before the differential flag is asked for, and the group list, which
  // adds up to 1 and not 0, is not looked at.
  EXPECT_TRUE(decode_vector(r, context, {}, false, {one, one}));
}

TEST_F(LdcVectorFixture, LimitedToOneValue) {
  // Groups 2 + 3; limited with l = 1 cuts them to one group of one value:
  // no custom bit is read.
  const uint64_t groups[] = {2, 3};
  BitPacker p;
  p.put(0, 1).put(1, 1).put(1, 1).put(0, 2);  // D, coded, limited, l - 1 in w(4) = 2 bits
  put_dense_fixed(p, 4);
  p.put(11, 4);
  bitstream::Reader r = p.reader();
  std::vector<int32_t> v(5, 9);
  ASSERT_TRUE(decode_vector(r, context, v, false, {groups, groups}));
  EXPECT_EQ(v, (std::vector<int32_t>{11, 0, 0, 0, 0}));
  EXPECT_EQ(r.bits_left, 0);
  EXPECT_EQ(context.layout.segment_count, 1U);
}

TEST_F(LdcVectorFixture, DifferentialMapsSignsBeforeSumming) {
  const uint64_t direct[] = {4};
  const uint64_t diff[] = {1, 3};
  BitPacker p;
  p.put(1, 1).put(1, 1).put(0, 1);  // D, coded, not limited
  p.put(0, 1);                      // two groups: not custom
  put_dense_fixed(p, 2);
  put_dense_fixed(p, 2);
  // With is_signed false the codes 0, 2, 2, 1 still map to 0, 1, 1, -1, whose running sum is 0, 1,
  // 2, 1. Summing before mapping would give other values.
  p.put(0, 2).put(2, 2).put(2, 2).put(1, 2);
  bitstream::Reader r = p.reader();
  std::vector<int32_t> v(4, 9);
  ASSERT_TRUE(decode_vector(r, context, v, false, {direct, diff}));
  EXPECT_EQ(v, (std::vector<int32_t>{0, 1, 2, 1}));
  EXPECT_EQ(r.bits_left, 0);
}

TEST_F(LdcVectorFixture, CustomPartitionJoinsGroupsIntoSegments) {
  // Three groups 2, 2, 3; custom: 2 segments, the first of 2 groups (4
  // values, Rice k=1), the last the remaining 3 (fixed 3, signed).
  const uint64_t groups[] = {2, 2, 3};
  BitPacker p;
  p.put(0, 1).put(1, 1).put(0, 1).put(1, 1);  // D, coded, not limited, custom
  p.put(1, 1).put(1, 1);                      // m - 1 = 1, groups - 1 = 1 (w(2) = 1 bit)
  put_dense_rice(p, 1);
  put_dense_fixed(p, 3);
  // Rice with k = 1 splits 7 into quotient 3 and low bit 1; the zigzag mapping then turns 0, 1, 2,
  // 7 into 0, -1, 1, -4. Values start only after the headers of both segments.
  for (uint64_t x : {0, 1, 2, 7}) p.rice(x, 1);
  for (uint64_t x : {1, 2, 5}) p.put(x, 3);
  bitstream::Reader r = p.reader();
  std::vector<int32_t> v(7, 9);
  ASSERT_TRUE(decode_vector(r, context, v, true, {groups, groups}));
  EXPECT_EQ(v, (std::vector<int32_t>{0, -1, 1, -4, -1, 1, -3}));
  EXPECT_EQ(r.bits_left, 0);
  EXPECT_EQ(context.layout.segment_count, 2U);
  EXPECT_EQ(context.layout.segments[0], 4U);
  EXPECT_EQ(context.layout.segments[1], 3U);
}

TEST_F(LdcVectorFixture, MalformedHeadersFail) {
  struct Case {
    const char* name;
    std::vector<uint64_t> groups;
    uint64_t n;
    std::vector<std::pair<uint64_t, uint32_t>> fields;  // value, width
  };
  // Counts are stored less one. A length field of 7 means 8 values where n is 6, and a segment
  // field of 7 means 8 segments over 6 groups. In "groups run out" the first two segments take 5 +
  // 3 of 6 groups; in the case after it the first takes all 6.
  const std::vector<Case> cases = {
      {"groups do not add up", {2, 2}, 5, {{0, 1}, {1, 1}, {0, 1}, {0, 1}}},
      {"no groups", {}, 3, {{0, 1}, {1, 1}}},
      {"coded length beyond n", {6}, 6, {{0, 1}, {1, 1}, {1, 1}, {7, 3}}},
      {"more segments than groups", {1, 1, 1, 1, 1, 1}, 6, {{0, 1}, {1, 1}, {0, 1}, {1, 1}, {7, 3}}},
      {"groups run out", {1, 1, 1, 1, 1, 1}, 6, {{0, 1}, {1, 1}, {0, 1}, {1, 1}, {2, 3}, {4, 3}, {2, 3}}},
      {"nothing left for the last segment", {1, 1, 1, 1, 1, 1}, 6, {{0, 1}, {1, 1}, {0, 1}, {1, 1}, {1, 3}, {5, 3}}},
      {"width cut short", {4}, 4, {{0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 2}, {1, 1}, {3, 3}}},
      {"technique headers missing", {1, 1, 1, 1}, 4, {{0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 3}}},
  };
  for (const Case& c : cases) {
    BitPacker p;
    for (const auto& [value, width] : c.fields) p.put(value, width);
    bitstream::Reader r = p.reader();
    std::vector<int32_t> v(c.n, 0);
    const GroupSizes g(c.groups.data(), c.groups.size());
    EXPECT_FALSE(decode_vector(r, context, v, false, {g, g})) << c.name;
  }
}

TEST_F(LdcVectorFixture, HugeCountsFailBeforeReserving) {
  // A custom partition that asks for far more segments than the few bits
  // left could describe: refused without growing the context pool.
  std::vector<uint64_t> groups(1 << 14, 1);
  BitPacker p;
  // 16384 segments over 16384 groups is a count the grouping allows, so only the lack of remaining
  // bits can refuse it.
  p.put(0, 1).put(1, 1).put(0, 1).put(1, 1).put((1 << 14) - 1, 14);
  bitstream::Reader r = p.reader();
  std::vector<int32_t> v(groups.size(), 0);
  EXPECT_FALSE(decode_vector(r, context, v, false, {groups, groups}));
  EXPECT_EQ(context.layout.contexts.size(), 0U);
  EXPECT_LT(context.layout.segments.capacity(), 1000U);
}

TEST(LdcField, SegmentsMustFitTheSpanAndTheRestIsZero) {
  SegmentLayout layout(memory::Manager::heap());
  ASSERT_TRUE(layout.segments.push_back(2));
  ASSERT_TRUE(layout.contexts.reserve(1));
  // Fixed width 3, so the packed 3 and 4 decode to -2 and 2 when signed.
  layout.contexts[0].dense_code = Code{3, 0, Code::kFixed};
  layout.segment_count = 1;
  BitPacker p;
  p.put(3, 3).put(4, 3);
  {
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> v(4, 9);
    ASSERT_TRUE(zu::decoder::read_ldc_field(r, v, layout, true));
    EXPECT_EQ(v, (std::vector<uint32_t>{static_cast<uint32_t>(-2), 2, 0, 0}));
  }
  {
    // A new reader starts again at the first bit, so this failure comes from a segment of 2 values
    // meeting a span of 1, not from used-up input.
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> v(1, 9);
    EXPECT_FALSE(zu::decoder::read_ldc_field(r, v, layout, false));
  }
}

}  // namespace comp_zu_ldc_vector_decode_test
}  // namespace vimo::zu::ldc::decoder
