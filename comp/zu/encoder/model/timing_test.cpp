/*
 * Checks the timing figures against fixed expectations: decoder latency over block lengths and
 * rates, the rate tables with the transient detector's look-ahead, and the count of distinct
 * streams. The tests share no state. A failing latency case prints its block length and rate.
 */
#include "comp/zu/encoder/model/timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu {
namespace comp_zu_encoder_model_timing_test {

TEST(EncoderTiming, DecoderLatencyByBlockLengthAndRate) {
  struct Case {
    uint64_t block, rate;
    // Empty lets latency_for derive the factor from the rate; a given 2 replaces it and brings
    // delays of 18 + 18.
    std::optional<uint64_t> lfe;
    std::optional<decoder::Latency> latency;
  };
  // At 48000 a block of 1024 is one hop: k = 3 and m = (1023 + 1069) / 1024 = 2, so (3 + 1 - 2) /
  // 1 = 2 blocks. At 96000 the hop is 2048, so 512 takes the plain path: (511 + 2142) / 512 = 5.
  const std::vector<Case> cases = {
      {1024, 48000, {}, decoder::Latency{2048, 2}},
      {1000, 48000, {}, decoder::Latency{2000, 2}},  // not scalable: (999 + 1069) / 1000
      {2048, 96000, {}, decoder::Latency{4096, 2}},
      {512, 96000, {}, decoder::Latency{2560, 5}},
      {1000, 48000, 2, decoder::Latency{1000, 1}},  // D = 36
      {4096, 48000, {}, decoder::Latency{4096, 1}},
      {2048, 88200, {}, decoder::Latency{4096, 2}},
      {1024, 16000, {}, decoder::Latency{1024, 1}},  // (1023 + 273) / 1024
      {0, 48000, {}, std::nullopt},
      {1024, 22050, {}, decoder::Latency{0, 0}},  // factor 1: no filters, no delay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoder::latency_for(c.block, c.rate, c.lfe), c.latency) << c.block << " @ " << c.rate;
  }
}

TEST(EncoderTiming, RateTables) {
  EXPECT_EQ(lfe_decimation_factor(44100), 160u);
  EXPECT_EQ(lfe_decimation_factor(22050), 1u);
  EXPECT_EQ(lfe_decimation_factor(16000), 40u);
  EXPECT_EQ(lfe_decimation_factor(192000), 640u);
  EXPECT_EQ(transient::detector::latency(32000), 290u);
  EXPECT_EQ(transient::detector::latency(44100), 404u);
  EXPECT_EQ(transient::detector::latency(48000), 435u);
  EXPECT_EQ(transient::detector::latency(96000), 869u);
  EXPECT_FALSE(transient::detector::latency(88200).has_value());
  const auto config = transient::detector::make_config(44100, 2.0);
  EXPECT_EQ(config.lookahead_full, 353u);  // 352.8 rounded
  EXPECT_EQ(config.lookahead_high, 353u);
  EXPECT_DOUBLE_EQ(config.floor, 0.002);
  EXPECT_EQ(encoder::block_duration_ms(1024, 48000), 21);
  // 40 samples last 0.83 ms, which truncates to 0.
  EXPECT_EQ(encoder::block_duration_ms(40, 48000), 0);
  EXPECT_EQ(encoder::block_duration_ms(1024, 0), 0);
}

TEST(EncoderTiming, SourcesAreCountedOnce) {
  vimo_zu_schema_Channel_t channels[3] = {};
  channels[0].audio_stream_idx = 0;
  channels[1].audio_stream_idx = 1;
  channels[2].audio_stream_idx = 2;
  vimo_zu_schema_Object_t objects[2] = {};
  objects[0].audio_stream_idx = 2;  // shared with the bed
  objects[1].audio_stream_idx = 5;
  vimo_zu_schema_Bed_t bed = {};
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  bed.config.channels.channels = {3, channels};
  vimo_zu_schema_ObjectGroup_t group = {};
  group.objects = {2, objects};
  vimo_zu_schema_Config_t config = {};
  config.header.nr_beds = 1;
  config.header.nr_object_groups = 1;
  config.data.beds = {1, &bed};
  config.data.object_groups = {1, &group};
  // Five entries with one index shared leave 0, 1, 2 and 5.
  EXPECT_EQ(encoder::count_sources(config), 4u);
}

}  // namespace comp_zu_encoder_model_timing_test
}  // namespace vimo::zu
