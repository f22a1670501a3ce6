/*
 * Checks the power-of-two ratio, the merging of configurations and the length comparisons between
 * units. The units are built through from_config() and merge(), the same two calls the stream
 * parser uses.
 */
#include "comp/zu/decoder/stream_info.h"

#include <gtest/gtest.h>

namespace vimo::zu::decoder {
namespace comp_zu_decoder_stream_info_test {

TEST(RateRatioLog2, PowersOfTwoApartOnly) {
  struct Case {
    uint64_t a, b;
    std::optional<int32_t> expected;
  };
  const Case cases[] = {
      {96000, 48000, 1},        {48000, 192000, -2},      {44100, 44100, 0},           {44100, 48000, std::nullopt},
      {0, 48000, std::nullopt}, {48000, 0, std::nullopt}, {1, uint64_t{1} << 63, -63},
  };
  for (const auto& c : cases) EXPECT_EQ(rate_ratio_log2(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// Makes a unit of the given number of identical blocks by merging them one at a time. The size
// passes through a 16-bit field, so it must stay below 65536.
StreamInfo unit(uint32_t id, uint32_t size, uint32_t rate, uint32_t blocks = 1) {
  vimo_zu_schema_ConfigHeader_t h{};
  h.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(id);
  h.block_size = static_cast<uint16_t>(size);
  h.sample_rate = rate;
  StreamInfo info = StreamInfo::from_config(h);
  for (uint32_t i = 1; i < blocks; ++i) EXPECT_TRUE(info.merge(StreamInfo::from_config(h)));
  return info;
}

TEST(StreamInfo, MergeAddsBlocksOfTheSameKindOnly) {
  StreamInfo info;
  EXPECT_EQ(info.block_size_id, StreamInfo::kEmptyId);
  // The record is still empty, so this first merge copies the other one whole, id included.
  ASSERT_TRUE(info.merge(unit(31, 1000, 48000)));
  ASSERT_TRUE(info.merge(unit(31, 1000, 48000)));
  EXPECT_EQ(info.block_count, 2u);
  EXPECT_EQ(info.total_samples, 2000u);
  EXPECT_EQ(info.block_samples(), 2000u);
  const StreamInfo before = info;
  // Both refused merges must leave the totals as they were, which the comparison with the saved
  // copy shows.
  EXPECT_FALSE(info.merge(unit(31, 1000, 44100)));  // another rate
  EXPECT_FALSE(info.merge(unit(31, 999, 48000)));   // another custom size
  EXPECT_EQ(info.total_samples, before.total_samples);
  EXPECT_EQ(info.block_count, before.block_count);
}

TEST(StreamInfo, AlternatingIdsCountWholePatternsOnly) {
  // Id 8 alternates 800 and 802 over five blocks.
  const StreamInfo two = unit(8, 800, 48000, 2);
  // Two of five blocks have no exact sample count, and no single block size describes an
  // alternating id.
  EXPECT_FALSE(two.id_block_size().has_value());
  EXPECT_FALSE(two.block_samples().has_value());
  const StreamInfo five = unit(8, 800, 48000, 5);
  // Three blocks of 800 and two of 802 make 4004. The duration keeps the fraction unreduced, 5 *
  // 4004 over 5.
  EXPECT_EQ(five.block_samples(), 4004u);
  ASSERT_TRUE(five.duration().has_value());
  EXPECT_EQ(five.duration()->samples, 5u * 4004u);
  EXPECT_EQ(five.duration()->pattern, 5u);
  // 23 is one above the largest id with a known size.
  EXPECT_FALSE(unit(23, 0, 48000).duration().has_value());
}

TEST(StreamInfo, CompatibleUnitsLastEquallyLong) {
  struct Case {
    StreamInfo a, b;
    bool compatible;
    std::optional<int32_t> offset;
  };
  // The offset is the length exponent minus the rate exponent. 2048 against 1024 at one rate gives
  // 1 - 0 = 1; doubling the rate along with the length gives 1 - 1 = 0. 1000 has the odd part 125
  // and 1024 has 1, so that pair has no offset, and an empty record has no duration at all.
  const Case cases[] = {
      {unit(31, 1024, 48000), unit(31, 1024, 48000), true, 0},
      {unit(31, 1024, 48000), unit(31, 2048, 96000), true, 0},
      // Twice as long at the same rate: one sequence step apart.
      {unit(31, 2048, 48000), unit(31, 1024, 48000), false, 1},
      {unit(31, 1024, 48000), unit(31, 1024, 44100), false, std::nullopt},
      {unit(31, 1000, 48000), unit(31, 1024, 48000), false, std::nullopt},
      {unit(31, 1000, 48000), StreamInfo{}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.compatible(c.b), c.compatible) << c.a.total_samples << " " << c.b.total_samples;
    EXPECT_EQ(c.a.offset(c.b), c.offset) << c.a.total_samples << " " << c.b.total_samples;
  }
}

}  // namespace comp_zu_decoder_stream_info_test
}  // namespace vimo::zu::decoder
