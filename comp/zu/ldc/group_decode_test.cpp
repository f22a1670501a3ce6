#include "comp/zu/ldc/group_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/bitstream/testing/bit_packer.h"

namespace vimo::zu::ldc::decoder {
namespace comp_zu_ldc_group_decode_test {

using vimo::zu::testing::BitPacker;

Code fixed_code(uint32_t width) { return Code{width, 0, Code::kFixed}; }
Code ternary_code() { return Code{0, 0, Code::kTernary}; }
Code rice_code(uint32_t k) { return Code{0, k, Code::kRice}; }
Code golomb_code(uint32_t k) { return Code{0, k, Code::kExpGolomb}; }

TEST(LdcGroupDecode, DenseCodesOnKnownBits) {
  struct Case {
    const char* name;
    Code code;
    std::vector<int> bits;
    std::vector<uint32_t> expect;
  };
  const std::vector<Case> cases = {
      {"rice k0", rice_code(0), {1, 1, 0}, {2}},
      {"rice k2", rice_code(2), {1, 0, 1, 0}, {5}},
      {"golomb 0", golomb_code(0), {0}, {0}},
      {"golomb 10x", golomb_code(0), {1, 0, 1}, {2}},
      {"golomb 110xx", golomb_code(0), {1, 1, 0, 0, 1}, {5}},
      {"ternary", ternary_code(), {0, 1, 0, 1, 1}, {0, 1, 2}},
      {"fixed 3", fixed_code(3), {1, 0, 1, 0, 1, 1}, {5, 6}},
  };
  for (const Case& c : cases) {
    BitPacker p;
    for (int b : c.bits) p.bits({b});
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(c.expect.size(), 99);
    ASSERT_TRUE(c.code.decode_dense(r, out)) << c.name;
    EXPECT_EQ(out, c.expect) << c.name;
    EXPECT_EQ(r.bits_left, 0) << c.name;
  }
}

TEST(LdcGroupDecode, DenseFailuresAndEmptyCodes) {
  {  // Fixed width 5 for four values needs 20 bits: with 19 nothing is read.
    BitPacker p;
    p.put(0x7FFFF, 19);
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(4, 99);
    EXPECT_FALSE(fixed_code(5).decode_dense(r, out));
    EXPECT_EQ(out, std::vector<uint32_t>(4, 99));
    EXPECT_EQ(r.bit_position(), 0U);
  }
  {  // Width 0: zeros, no bits.
    BitPacker p;
    p.put(1, 1);
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(3, 99);
    EXPECT_TRUE(fixed_code(0).decode_dense(r, out));
    EXPECT_EQ(out, std::vector<uint32_t>(3, 0));
    EXPECT_EQ(r.bit_position(), 0U);
  }
  {  // A prefix of ones up to the end of the data.
    BitPacker p;
    p.ones(12);
    for (const Code& code : {rice_code(0), golomb_code(0), rice_code(20)}) {
      bitstream::Reader r = p.reader();
      std::vector<uint32_t> out(1);
      EXPECT_FALSE(code.decode_dense(r, out));
    }
  }
  {  // Values that do not fit 32 bits.
    BitPacker p;
    p.exp_golomb(uint64_t{1} << 33, 0);
    bitstream::Reader r = p.reader();
    uint32_t v = 0;
    EXPECT_FALSE(golomb_code(0).read_value(r, v));
  }
  {  // Ternary with its second bit missing; values before the failure stay.
    BitPacker p;
    p.bits({1, 0, 1});
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(2, 99);
    EXPECT_FALSE(ternary_code().decode_dense(r, out));
    EXPECT_EQ(out[0], 1U);
  }
}

TEST(LdcGroupDecode, RunsBeforeValues) {
  Group g;
  g.sparse = 1;
  g.layout = Group::kRunsBeforeValues;
  g.run_code = ternary_code();
  g.value_code = fixed_code(0);
  {  // Runs 2, 0, 1: positions 2 and 3 get 1, the last run ends the group.
    BitPacker p;
    p.bits({1, 1, 0, 1, 0}).put(7, 3);
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(5, 99);
    ASSERT_TRUE(decode_runs_before_values(r, out, g));
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, 1, 1, 0}));
    EXPECT_EQ(r.bit_position(), 5U);
  }
  {  // A run past the end fails.
    BitPacker p;
    p.bits({1, 0, 1, 1});  // run 1, value, run 2 on n = 3
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(3, 99);
    EXPECT_FALSE(decode_runs_before_values(r, out, g));
  }
  {  // Both codes none: every position becomes 1.
    Group none = g;
    none.run_code = fixed_code(0);
    bitstream::Reader r = BitPacker().reader();
    std::vector<uint32_t> out(4, 99);
    ASSERT_TRUE(decode_group(r, out, none));
    EXPECT_EQ(out, std::vector<uint32_t>(4, 1));
  }
  {  // Values are stored plus one.
    Group v = g;
    v.value_code = rice_code(1);
    BitPacker p;
    p.bits({0}).rice(4, 1).bits({1, 0}).rice(0, 1);  // run 0, value 4, run 1, value 0
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(3, 99);
    ASSERT_TRUE(decode_group(r, out, v));
    EXPECT_EQ(out, (std::vector<uint32_t>{5, 0, 1}));
    EXPECT_EQ(r.bits_left, 0);
  }
}

TEST(LdcGroupDecode, ZeroTails) {
  Group g;
  g.sparse = 1;
  g.layout = Group::kZeroTails;
  g.value_code = fixed_code(2);
  g.run_code = fixed_code(3);
  {  // 3; 0 with run 2; 1; 2: no run after a non-zero value.
    BitPacker p;
    p.put(3, 2).put(0, 2).put(2, 3).put(1, 2).put(2, 2);
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(6, 99);
    ASSERT_TRUE(decode_zero_tails(r, out, g));
    EXPECT_EQ(out, (std::vector<uint32_t>{3, 0, 0, 0, 1, 2}));
    EXPECT_EQ(r.bits_left, 0);
  }
  {  // A zero in the last position is followed by no run.
    BitPacker p;
    p.put(1, 2).put(0, 2);
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(2, 99);
    ASSERT_TRUE(decode_group(r, out, g));
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(r.bits_left, 0);
  }
  {  // A run past the end, and a run code cut short.
    BitPacker p;
    p.put(0, 2).put(5, 3);
    bitstream::Reader r = p.reader();
    std::vector<uint32_t> out(4, 99);
    EXPECT_FALSE(decode_zero_tails(r, out, g));
    BitPacker q;
    q.put(0, 2).put(1, 2);
    bitstream::Reader s = q.reader();
    EXPECT_FALSE(decode_zero_tails(s, out, g));
  }
  {  // An empty group reads nothing.
    bitstream::Reader r = BitPacker().reader();
    EXPECT_TRUE(decode_zero_tails(r, {}, g));
    EXPECT_TRUE(decode_runs_before_values(r, {}, g));
  }
}

// A signed field's groups decoded zigzag-mapped: every kind of group (the
// dense Rice run maps its values as it reads them, the others after) gives
// the plain decode's values mapped, through the same bits.
TEST(LdcGroupDecode, ZigzagDecodingMapsEveryKindOfGroup) {
  const auto dense = [](Code c) { return Group{0, c, Group::kZeroTails, {}, {}}; };
  const auto sparse = [](uint32_t layout, Code value, Code run) { return Group{1, {}, layout, value, run}; };
  const struct {
    const char* name;
    Group group;
  } cases[] = {
      {"rice k0", dense(rice_code(0))},
      {"rice k3", dense(rice_code(3))},
      {"rice k15", dense(rice_code(15))},
      {"golomb", dense(golomb_code(2))},
      {"fixed", dense(fixed_code(7))},
      {"ternary", dense(ternary_code())},
      {"runs before values", sparse(Group::kRunsBeforeValues, rice_code(2), ternary_code())},
      {"zero tails", sparse(Group::kZeroTails, golomb_code(1), fixed_code(2))},
      {"unknown layout", sparse(7, {}, {})},
  };
  for (const auto& c : cases) {
    // Bits enough for any of the groups' 40 values, from a fixed pattern.
    BitPacker p;
    for (int i = 0; i < 400; ++i)
      p.put((i * 7 + i / 3) % 5 == 0 ? 0 : 1, 1).put(static_cast<uint64_t>(i * 37 % 256), 8);
    bitstream::Reader plain = p.reader();
    bitstream::Reader mapped = p.reader();
    std::vector<uint32_t> want(40, 99);
    std::vector<uint32_t> got(40, 99);
    ASSERT_TRUE(decode_group(plain, want, c.group)) << c.name;
    ASSERT_TRUE(decode_group(mapped, got, c.group, true)) << c.name;
    for (uint32_t& v : want) v = bitstream::Reader::zigzag_decoded(v);
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(mapped.bit_position(), plain.bit_position()) << c.name;
  }
}

}  // namespace comp_zu_ldc_group_decode_test
}  // namespace vimo::zu::ldc::decoder
