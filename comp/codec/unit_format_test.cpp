/*
 * Checks the unit reader against units whose contents are known in advance. Most tests fill a
 * UnitSpec, let build_unit write it into a sample vector and compare what parse_unit returns with
 * the spec. Bit placement and CRC are checked against bit_place and a bitwise CRC instead. Where
 * altered samples must still pass the CRC check, the test computes the CRC again and writes it
 * into bit 1 of samples 0 to 15 before parsing.
 */
#include "comp/codec/unit_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/codec/unit_builder_for_tests.h"

namespace vimo::codec::v3 {
namespace comp_codec_unit_format_test {

using testing::UnitSpec;

// A plain bit-at-a-time CRC-16 (0x1021, initial 0, inverted) over the
// sample bytes, as the reference for the table-driven one.
uint16_t reference_crc(const std::vector<int32_t>& s) {
  uint32_t crc = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t x = static_cast<uint32_t>(s[i]);
    // These bits hold the stored CRC, so they count as 0; otherwise writing the CRC would change
    // the value it has to match.
    if (i < 16) x &= ~2u;
    for (int byte = 0; byte < 3; ++byte) {
      crc ^= ((x >> (8 * byte)) & 0xFF) << 8;
      for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
  }
  return static_cast<uint16_t>(~crc);
}

// Repeatable test samples: the same seed gives the same vector. The shift works on the signed
// value, so the results span the 24-bit range, negative values included.
std::vector<int32_t> noise(uint32_t n, uint32_t seed) {
  std::vector<int32_t> v(n);
  uint32_t s = seed;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<int32_t>(s) >> 8;
  }
  return v;
}

TEST(UnitFormat, CapacityAndBitPositions) {
  EXPECT_EQ(unit_capacity_bits(3, 256), 753u);
  EXPECT_EQ(unit_capacity_bits(3, 1000), 2938u);
  EXPECT_EQ(unit_capacity_bits(3, 1024), 3009u);
  EXPECT_EQ(unit_capacity_bits(14, 1024), 14273u);
  // With e = 5, samples 0 to 15 offer bits 4 and 3, which hold stream bits 48 to 79. Sample 16
  // skips bit 0 and takes 80 to 83, so 84 opens sample 17. With e = 3 the first 16 samples have no
  // room left and bit 48 lands in sample 16.
  struct Case {
    uint64_t n;
    uint32_t e;
    uint64_t sample;
    uint32_t bit;
  } cases[] = {{48, 5, 0, 4},  {49, 5, 0, 3},   {79, 5, 15, 3},   {80, 5, 16, 4}, {83, 5, 16, 1}, {84, 5, 17, 4},
               {48, 3, 16, 2}, {48, 14, 0, 13}, {223, 14, 15, 3}, {0, 8, 0, 0},   {17, 8, 1, 1},  {47, 8, 15, 2}};
  for (const Case& c : cases) {
    uint64_t sample = 0;
    uint32_t bit = 0;
    testing::bit_place(c.n, c.e, &sample, &bit);
    EXPECT_EQ(sample, c.sample) << c.n << " e=" << c.e;
    EXPECT_EQ(bit, c.bit) << c.n << " e=" << c.e;
  }
}

TEST(UnitFormat, ReaderFollowsTheBitPlacement) {
  // Random data bits read sequentially must equal the bits at their places.
  for (uint32_t e : {3u, 5u, 11u, 14u}) {
    const uint32_t N = 256;
    std::vector<int32_t> s = noise(N, e);
    UnitBitReader r(s.data(), N, e);
    uint64_t n = 48;
    while (r.remaining() > 0) {
      // The widths vary so that reads start and end inside samples: 17, 2, 4, 8, 16, then 32 bits
      // until less than that remains.
      const uint32_t bits = static_cast<uint32_t>(std::min<uint64_t>(r.remaining(), 1 + n % 32));
      uint32_t v = 0;
      ASSERT_TRUE(r.read(bits, &v));
      for (uint32_t i = 0; i < bits; ++i, ++n) {
        uint64_t sample = 0;
        uint32_t bit = 0;
        testing::bit_place(n, e, &sample, &bit);
        ASSERT_EQ((v >> (bits - 1 - i)) & 1u, (static_cast<uint32_t>(s[sample]) >> bit) & 1u) << "e=" << e;
      }
    }
    EXPECT_EQ(n, unit_capacity_bits(e, N));
    uint32_t v = 0;
    EXPECT_FALSE(r.read(1, &v));
  }
}

TEST(UnitFormat, CrcAgainstBitwiseReference) {
  for (uint32_t n : {16u, 256u, 1000u}) {
    std::vector<int32_t> s = noise(n, n);
    uint16_t crc = 0;
    ASSERT_TRUE(unit_crc16(24, &crc, s));
    EXPECT_EQ(crc, reference_crc(s)) << n;
  }
  std::vector<int32_t> s(15);
  uint16_t crc = 0;
  EXPECT_FALSE(unit_crc16(24, &crc, s));
  s.resize(16);
  EXPECT_FALSE(unit_crc16(16, &crc, s));
}

TEST(UnitFormat, CodebookSizeCodes) {
  // The counts sit on a capacity or one past it, where rounding matters: 600 entries fit code 83
  // exactly, while 601 need code 84, which holds 632.
  struct Case {
    uint32_t count, code, capacity;
  } cases[] = {{1, 0, 8},    {8, 0, 8},    {9, 1, 10},     {16, 4, 16},    {17, 5, 20},
               {64, 16, 64}, {65, 17, 72}, {600, 83, 600}, {601, 84, 632}, {633, 85, 648}};
  for (const Case& c : cases) {
    EXPECT_EQ(size_code_of(c.count), c.code) << c.count;
    EXPECT_EQ(size_of_code(c.code), c.capacity) << c.code;
    EXPECT_GE(size_of_code(size_code_of(c.count)), c.count);
  }
  EXPECT_EQ(size_of_code(255), 3368u);
}

TEST(UnitFormat, RiceIndexThirteenWithKTwo) {
  // Index 13, k = 2: 1,1,1,0 then the remainder 1 low bit first: 1,0.
  UnitSpec u;
  u.N = 256;
  u.e = 8;
  u.slots[0] = 0;
  u.slots[1] = 1;
  u.wire_parameters = {0, 0};
  u.size_code = 4;  // K = 16
  u.rice_parameter = 2;
  u.indices.assign(256, 13);
  std::vector<int32_t> s(256, 0);
  testing::build_unit(u, s.data());
  // The first index starts after the header (160 bits), the two parameters
  // (64) and the codebook (16 x 8 bits).
  const uint64_t first = 160 + 64 + 128;
  // Stream bit 352 falls on bit 5 of sample 44, so the six bits checked here run down to bit 0 of
  // that same sample.
  const uint32_t expected[] = {1, 1, 1, 0, 1, 0};
  for (uint32_t i = 0; i < 6; ++i) {
    uint64_t sample = 0;
    uint32_t bit = 0;
    testing::bit_place(first + i, 8, &sample, &bit);
    EXPECT_EQ((static_cast<uint32_t>(s[sample]) >> bit) & 1u, expected[i]) << i;
  }
  UnitRecord rec;
  ASSERT_TRUE(parse_unit(&rec, s));
  ASSERT_EQ(rec.indices.size(), 256u);
  EXPECT_EQ(rec.indices[0], 13u);
  EXPECT_EQ(rec.indices[255], 13u);
}

// Fills the rest of the caller's spec and builds it. N and e must be set beforehand, since the
// indices and the noise depend on them. RejectsBrokenUnits relies on getting the filled spec back
// as the base for its mutations.
std::vector<int32_t> two_channel_unit(UnitSpec& u) {
  u.slots[0] = 0;
  u.slots[1] = 4;
  u.wire_parameters = {7, 9};
  u.size_code = 0;
  u.value_bits = 6;
  // Six-bit values have a sign and five magnitude bits, so -31 and 31 are the extremes. The
  // indices use just the five entries given here.
  u.codebook_first = {0, -3, 5, -31, 31};
  u.indices.resize(u.N);
  for (uint32_t i = 0; i < u.N; ++i) u.indices[i] = i % 5;
  u.instructions = {{kOpChannelInputConf, 12, true, 0, false}, {kOpAttenuate, 4, true, 60, true}};
  std::vector<int32_t> s = noise(u.N, 7);
  for (auto& x : s) x = testing::audio_sample(x, u.e);
  EXPECT_LE(testing::build_unit(u, s.data()), unit_capacity_bits(u.e, u.N));
  return s;
}

TEST(UnitFormat, ParsesAHandBuiltUnit) {
  UnitSpec u;
  u.N = 1000;
  u.e = 6;
  u.native_content = 1;
  std::vector<int32_t> s = two_channel_unit(u);
  uint32_t N = 0, e = 0;
  ASSERT_TRUE(probe_unit_header(&N, &e, true, s, false));
  EXPECT_EQ(N, 1000u);
  EXPECT_EQ(e, 6u);
  UnitRecord rec;
  ASSERT_TRUE(parse_unit(&rec, s));
  EXPECT_EQ(rec.block_size_code, 61);
  EXPECT_EQ(rec.native_content, 1);
  EXPECT_EQ(rec.version_major, 1);
  EXPECT_EQ(rec.version_minor, 10);
  EXPECT_EQ(rec.c, 2u);
  EXPECT_EQ(rec.d, 18u);
  EXPECT_EQ(rec.K, 8u);
  EXPECT_EQ(rec.slots[0], 0);
  EXPECT_EQ(rec.slots[1], 4);
  EXPECT_EQ(rec.slots[2], 31);
  // Two parameter words 7 then 9 on the wire: parameter 0 = 9, parameter 1 = 7.
  ASSERT_EQ(rec.parameters.size(), 2u);
  EXPECT_EQ(rec.parameters[0], 9u);
  EXPECT_EQ(rec.parameters[1], 7u);
  // wire_parameters undoes the reversal and gives back the order in which the words were written.
  int32_t wire[5];
  rec.wire_parameters(wire);
  EXPECT_EQ(wire[0], 7);
  EXPECT_EQ(wire[1], 9);
  ASSERT_EQ(rec.codebook2.size(), 8u);
  EXPECT_EQ(rec.codebook2[1], -3);
  EXPECT_EQ(rec.codebook2[3], -31);
  EXPECT_EQ(rec.codebook2[4], 31);
  // The spec lists two instructions; the closing stop is kept in the record as a third.
  ASSERT_EQ(rec.instructions.size(), 3u);
  EXPECT_EQ(rec.instructions[0].opcode, kOpChannelInputConf);
  EXPECT_EQ(rec.instructions[0].data, 12u);
  EXPECT_EQ(rec.instructions[1].opcode, kOpAttenuate);
  EXPECT_EQ(rec.instructions[1].extra, 60u);
  EXPECT_EQ(rec.instructions[2].opcode, kOpStop);
  ASSERT_EQ(rec.indices.size(), 1000u);
  EXPECT_EQ(rec.indices[998], 3u);
}

TEST(UnitFormat, ThreeChannelCodebookAndOneChannelUnit) {
  UnitSpec u;
  u.N = 256;
  u.e = 8;
  u.slots[0] = 0;
  u.slots[1] = 1;
  u.slots[2] = 2;
  u.wire_parameters = {1, 2, 3, 4, 5};
  u.value_bits = 6;
  u.codebook_first = {1, 2, 3, 4, 5, 6, 7, 8};
  u.codebook_second = {-1, -2, -3, -4, -5, -6, -7, -8};
  u.indices.assign(256, 7);
  std::vector<int32_t> s(256, 0);
  testing::build_unit(u, s.data());
  UnitRecord rec;
  ASSERT_TRUE(parse_unit(&rec, s));
  ASSERT_EQ(rec.codebook3.size(), 8u);
  EXPECT_EQ(rec.codebook3[7].first, 8);
  EXPECT_EQ(rec.codebook3[7].second, -8);
  // Five words, unlike two, keep their wire order, so the last one written is also the last one
  // stored.
  EXPECT_EQ(rec.parameters[4], 5u);

  UnitSpec one;
  one.slots[0] = 5;
  std::vector<int32_t> t(256, 0);
  testing::build_unit(one, t.data());
  UnitRecord r1;
  ASSERT_TRUE(parse_unit(&r1, t));
  EXPECT_EQ(r1.c, 1u);
  EXPECT_TRUE(r1.parameters.empty());
  EXPECT_TRUE(r1.indices.empty());
}

TEST(UnitFormat, RejectsBrokenUnits) {
  UnitSpec base;
  base.N = 256;
  base.e = 9;
  std::vector<int32_t> good = two_channel_unit(base);
  UnitRecord rec;
  ASSERT_TRUE(parse_unit(&rec, good));

  // Each entry breaks one rule. With K = 8 the highest index is 7, so 9 is out of range. Rice
  // parameter 0 is refused here, yet AdaptiveRiceGroups parses with it, because there each group
  // brings its own k.
  struct Mutation {
    const char* what;
    void (*apply)(UnitSpec&);
  } specs[] = {
      {"opcode 99",
       [](UnitSpec& u) {
         u.instructions.push_back({99, 0, false, 0, false});
       }},
      {"slot 40", [](UnitSpec& u) { u.slots[2] = 40; }},
      {"four channels", [](UnitSpec& u) { u.slots[2] = 1, u.slots[3] = 2; }},
      {"index coding", [](UnitSpec& u) { u.index_coding = 1; }},
      {"rice 0", [](UnitSpec& u) { u.rice_parameter = 0; }},
      {"value bits 1", [](UnitSpec& u) { u.value_bits = 1; }},
      {"value bits 33", [](UnitSpec& u) { u.value_bits = 33; }},
      {"index beyond K", [](UnitSpec& u) { u.indices[10] = 9; }},
  };
  for (const Mutation& m : specs) {
    // A fresh copy keeps mutations from adding up. The samples are built anew because a patched
    // bit would already fail the CRC.
    UnitSpec u = base;
    std::vector<int32_t> s(256, 0);
    u.instructions = {{kOpChannelInputConf, 12, true, 0, false}};
    m.apply(u);
    testing::build_unit(u, s.data());
    UnitRecord r;
    EXPECT_FALSE(parse_unit(&r, s)) << m.what;
  }

  // One flipped audio bit fails the CRC.
  std::vector<int32_t> s = good;
  // Bit 20 lies above the 9 data bits, so no stream field changes and only the CRC can notice.
  s[100] ^= 1 << 20;
  EXPECT_FALSE(parse_unit(&rec, s));
  // A set skipped bit at sample 16 rejects, even with a matching CRC.
  s = good;
  s[16] |= 1;
  uint16_t crc = 0;
  unit_crc16(24, &crc, s);
  // The CRC goes in highest bit first, one bit per sample. Storing it does not alter the CRC,
  // because bit 1 of these samples counts as 0.
  for (int i = 0; i < 16; ++i) s[i] = (s[i] & ~2) | (((crc >> (15 - i)) & 1) << 1);
  EXPECT_FALSE(parse_unit(&rec, s));
  // Depth codes 12 to 15 reject whatever the CRC.
  s = good;
  // Bit 2 of samples 12 to 15 holds the depth code, so this sets it to 15.
  for (int i = 12; i < 16; ++i) s[i] |= 4;
  uint32_t N = 0, e = 0;
  EXPECT_FALSE(probe_unit_header(&N, &e, false, s, false));
  EXPECT_FALSE(parse_unit(&rec, s));
  // A span of the wrong length never parses.
  EXPECT_FALSE(parse_unit(&rec, std::span<const int32_t>(good.data(), 255)));
  EXPECT_TRUE(probe_unit_header(&N, &e, true, std::span<const int32_t>(good.data(), 256), true));
}

TEST(UnitFormat, AdaptiveRiceGroups) {
  // N = 1000: 31 groups of 32 and one of 8, each with its own 3-bit k.
  UnitSpec u;
  u.N = 1000;
  u.e = 8;
  u.adaptive_rice = 1;
  u.rice_parameter = 0;
  u.slots[0] = 0;
  u.slots[1] = 1;
  u.wire_parameters = {0, 0};
  u.codebook_first = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<int32_t> s(1000, 0);
  // Written by hand here: the builder writes a fixed k.
  u.indices.clear();
  testing::build_unit(u, s.data());
  testing::StreamBits b(s.data(), u.e, u.N);
  // Rewrite from the index section on: header 160 + params 64 + codebook 64.
  uint64_t skip = 160 + 64 + 64;
  // The writer starts at bit 0, so each bit ahead of the index section is read and put back
  // unchanged to bring it to bit 288.
  for (uint64_t i = 0; i < skip; ++i) {
    uint64_t sample = 0;
    uint32_t bit = 0;
    testing::bit_place(i, u.e, &sample, &bit);
    b.put_bit((static_cast<uint32_t>(s[sample]) >> bit) & 1u);
  }
  for (uint32_t i = 0; i < 1000; ++i) {
    if (i % 32 == 0) b.put(i / 32 % 3, 3);  // k = 0, 1, 2, ...
    const uint32_t k = i / 32 % 3;
    const uint32_t v = i % 8;
    // For v = 6 and k = 2 this writes 1, 0, then the remainder 2 low bit first: 0, 1.
    for (uint32_t q = v >> k; q > 0; --q) b.put_bit(1);
    b.put_bit(0);
    for (uint32_t j = 0; j < k; ++j) b.put_bit((v >> j) & 1u);
  }
  uint16_t crc = 0;
  // The CRC from the builder belongs to the samples before the rewrite, so a new one replaces it.
  unit_crc16(24, &crc, s);
  for (int i = 0; i < 16; ++i) s[i] = (s[i] & ~2) | (((crc >> (15 - i)) & 1) << 1);
  UnitRecord rec;
  ASSERT_TRUE(parse_unit(&rec, s));
  ASSERT_EQ(rec.indices.size(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(rec.indices[i], i % 8) << i;
}

}  // namespace comp_codec_unit_format_test
}  // namespace vimo::codec::v3
