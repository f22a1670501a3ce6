/*
 * Checks lifting, rotation, field readers and value conversions against numbers worked out by hand
 * or recomputed in wider integers. Samples presents a vector as an integer stream and Bits packs
 * (value, width) pairs into a readable buffer, so that each test spells out its input beside the
 * expected result. Refused calls are tested along with accepted ones.
 */
#include "comp/zu/decoder/pdu/coupling.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/schema/bit_writer.h"

namespace vimo::zu::decoder::pdu {
namespace comp_zu_decoder_pdu_coupling_test {

// The stream points into the fixture's own vector, so lift and rotate_pair change the data the
// test then inspects. A copied fixture would still point at the vector it was copied from.
struct Samples {
  std::vector<int32_t> data;
  AudioStream stream;
  Samples(std::vector<int32_t> v, int32_t depth) : data(std::move(v)) {
    stream.format = AudioStream::kInt;
    stream.bit_depth = depth;
    stream.data = data.data();
    stream.sample_count = data.size();
  }
};

TEST(Coupling, LiftAddsTheScaledSource) {
  struct Case {
    uint32_t index;
    int32_t source_depth, target_depth;
    int32_t source;
    int32_t added;
  };
  // Index 47 is a gain of 2^23, that is 1.0. From 16 to 24 bits it grows by 2^8, so 1000 adds
  // 256000; from 24 to 16 it shrinks by 2^8, and 1000 / 256 = 3.9 becomes 3.
  const std::vector<Case> cases = {
      {31, 16, 16, 1000, 0},                            // gain 0
      {47, 16, 16, 1000, 1000},                         // gain 1
      {47, 16, 24, 1000, 256000},                       // onto a deeper target
      {47, 24, 16, 1000, 3},                            // onto a shallower one: toward zero
      {47, 24, 16, -1000, -3},    {32, 16, 16, -1, 0},  // gain 412106: -0.049 rounds toward zero
      {15, 16, 16, 7, -7},                              // gain -1
  };
  for (const Case& c : cases) {
    Samples source({c.source, c.source}, c.source_depth);
    Samples target({5, 5}, c.target_depth);
    ASSERT_TRUE(lift(c.index, source.stream, target.stream, 1, 1)) << c.index;
    EXPECT_EQ(target.data[0], 5) << "outside the range";
    EXPECT_EQ(target.data[1], 5 + c.added) << c.index << " " << c.source_depth << "->" << c.target_depth;
  }
  Samples source({1}, 16), target({2}, 16);
  EXPECT_FALSE(lift(63, source.stream, target.stream, 0, 1));
  EXPECT_FALSE(lift(47, source.stream, target.stream, 0, 2)) << "range beyond the samples";
  // Both refusals come before any write, so the target still holds its first value.
  EXPECT_EQ(target.data[0], 2);
}

TEST(Coupling, LiftWrapsInThirtyTwoBits) {
  // The sum 2 * (2^31 - 1) is 4294967294, which is -2 modulo 2^32.
  Samples source({INT32_MAX}, 32), target({INT32_MAX}, 32);
  ASSERT_TRUE(lift(47, source.stream, target.stream, 0, 1));
  EXPECT_EQ(target.data[0], -2);
}

// Long runs (the vector path and its tail) give the exact truncated
// quotient of every sample, at the extremes and across signs, for every
// index and several depth pairs (gains from 0 to beyond 32 bits).
TEST(Coupling, LiftOfLongRunsIsTheExactQuotientOfEverySample) {
  // The fixed values cover both limits and the neighbours of the divisor 2^23; wrapping unsigned
  // products fill up the rest. With 45 samples, five vectors of eight leave a tail of five, so
  // both paths run when the vector path is available.
  std::vector<int32_t> values = {INT32_MIN, INT32_MAX, -1, 1, 0, -8388607, 8388609, 1234567, -7654321};
  for (uint32_t k = 0; values.size() < 45; ++k) values.push_back(static_cast<int32_t>(0x9E3779B9u * (k + 3)));
  const std::vector<std::pair<int32_t, int32_t>> depths = {{16, 16}, {24, 16}, {16, 24}, {16, 32}, {32, 16}};
  for (const auto& [from, to] : depths) {
    for (uint32_t index = 0; index < 63; ++index) {
      int64_t gain = 0;
      ASSERT_TRUE(aligned_lift_gain(index, from, to, gain));
      Samples source(values, from);
      std::vector<int32_t> start(values.size());
      for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<int32_t>(0x85EBCA6Bu * (i + 1));
      Samples target(start, to);
      ASSERT_TRUE(lift(index, source.stream, target.stream, 0, values.size()));
      for (size_t i = 0; i < values.size(); ++i) {
        // A sample near 2^31 times a gain beyond 32 bits can exceed 64 bits, hence the 128-bit
        // product. Integer division truncates toward zero, which is the rounding under test.
        const auto q = static_cast<int64_t>((static_cast<__int128>(values[i]) * gain) / (int64_t{1} << 23));
        // Adding as unsigned gives the 32-bit wrap without signed overflow; only the low 32 bits
        // of the quotient matter.
        const auto want = static_cast<int32_t>(static_cast<uint32_t>(start[i]) + static_cast<uint32_t>(q));
        ASSERT_EQ(target.data[i], want) << "index " << index << " depths " << from << "->" << to << " sample " << i;
      }
    }
  }
}

TEST(Coupling, RotatePairTurnsBothStreams) {
  Samples a({1000, 123}, 16), b({0, -77}, 16);
  // Index 0 has cosine 1 and sine 0, so both streams must come back unchanged.
  ASSERT_TRUE(rotate_pair(0, a.stream, b.stream, 0, 2));
  EXPECT_EQ(a.data, (std::vector<int32_t>{1000, 123}));
  EXPECT_EQ(b.data, (std::vector<int32_t>{0, -77}));
  // An angle of pi / 4 sends (1000, 0) to 707.1 in both streams, truncated to 707.
  ASSERT_TRUE(rotate_pair(16, a.stream, b.stream, 0, 1));
  EXPECT_EQ(a.data[0], 707);
  EXPECT_EQ(b.data[0], 707);
  EXPECT_FALSE(rotate_pair(32, a.stream, b.stream, 0, 1));
  // Corrupt magnitudes saturate instead of overflowing the conversion.
  Samples big_a({INT32_MAX}, 32), big_b({INT32_MAX}, 32);
  // b becomes about 1.41 * 2^31 and has to saturate, while the two products for a nearly cancel.
  ASSERT_TRUE(rotate_pair(16, big_a.stream, big_b.stream, 0, 1));
  EXPECT_EQ(big_b.data[0], INT32_MAX);
}

// A reader over packed fields. The payload size is taken before eight zero bytes are appended as
// the reader's tail, and the reader is opened only after that last resize, which may move the
// buffer.
struct Bits {
  std::vector<uint8_t> bytes;
  bitstream::Reader reader;
  Bits(std::initializer_list<std::pair<uint64_t, uint32_t>> fields) {
    schema::BitWriter w;
    for (const auto& [v, n] : fields) EXPECT_TRUE(w.write_uint(v, n));
    bytes.assign(w.data(), w.data() + w.byte_size());
    const uint64_t size = bytes.size();
    bytes.resize(size + 8, 0);
    EXPECT_TRUE(reader.open({bytes.data(), size, bytes.size()}));
    // Limits the reader to the bits written, not to whole bytes. Six bits fill one byte; without
    // this limit a second nibble would take the two padding bits and succeed.
    reader.bits_left = static_cast<int32_t>(w.bit_size());
  }
};

TEST(Coupling, NibbleReaders) {
  uint32_t v = 0;
  bool escaped = false;
  Bits escape({{0, 4}, {5, 4}});
  ASSERT_TRUE(read_nibble_escaped(escape.reader, v, escaped));
  EXPECT_EQ(v, 6u);
  EXPECT_TRUE(escaped);
  Bits plain({{3, 4}, {9, 4}});
  ASSERT_TRUE(read_nibble_escaped(plain.reader, v, escaped));
  EXPECT_EQ(v, 4u);
  EXPECT_FALSE(escaped);
  // A plain nibble uses only its own four bits, so the following field is still unread.
  EXPECT_EQ(plain.reader.bits_left, 4);
  Bits cut({{0, 4}, {1, 2}});
  EXPECT_FALSE(read_nibble_escaped(cut.reader, v, escaped));
  Bits plus({{15, 4}});
  // Set beforehand so that the check below proves the reader clears it.
  escaped = true;
  ASSERT_TRUE(read_nibble_plus_one(plus.reader, v, escaped));
  EXPECT_EQ(v, 16u);
  EXPECT_FALSE(escaped);
  EXPECT_FALSE(read_nibble_plus_one(plus.reader, v, escaped));
}

TEST(Coupling, BitDepthSelector) {
  BitDepthSelector s;
  Bits zero({{0, 1}});
  ASSERT_TRUE(read_bit_depth_selector(zero.reader, 5, s));
  EXPECT_EQ(s.mode, 0u);
  Bits two({{1, 1}, {1, 1}});
  ASSERT_TRUE(read_bit_depth_selector(two.reader, 5, s));
  EXPECT_EQ(s.mode, 2u);
  Bits one({{1, 1}, {0, 1}, {15, 5}});
  ASSERT_TRUE(read_bit_depth_selector(one.reader, 5, s));
  EXPECT_EQ(s.mode, 1u);
  EXPECT_EQ(s.value, 16u);
  Bits lone({{1, 1}});
  EXPECT_FALSE(read_bit_depth_selector(lone.reader, 5, s));
  // Only three of the five value bits are there, so the read fails after the mode bits were
  // accepted.
  Bits short_value({{1, 1}, {0, 1}, {3, 3}});
  EXPECT_FALSE(read_bit_depth_selector(short_value.reader, 5, s));
  // The failed reads left mode 1 in s, so the 0 below comes from this reset.
  EXPECT_TRUE(no_bit_depth_selector(s));
  EXPECT_EQ(s.mode, 0u);
}

TEST(Coupling, ValueConversions) {
  const DbGain g = integral_gain_to_db({0, -35});
  EXPECT_EQ(g.is_mute, 0u);
  EXPECT_FLOAT_EQ(g.value_in_db, -3.5f);
  EXPECT_EQ(integral_gain_to_db({1, 0}).is_mute, 1u);
  // The writer's quantiser maps [-1, 1] to codes of +-127; reading inverts it.
  const vimo_zu_schema_Position_t p = position_from_codes(127, -128, 0);
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, -128.0f / 127.0f);
  EXPECT_FLOAT_EQ(p.z, 0.0f);
}

}  // namespace comp_zu_decoder_pdu_coupling_test
}  // namespace vimo::zu::decoder::pdu
