/*
 * Pins the gain codes, the metadata limits, the initial schedules, and the defaults and validation
 * order of the encoder parameters. The gain cases run gain_to_divisor and gain_factor_to_code as a
 * chain, and the metadata cases change one thing in a zeroed block. The last test repairs a faulty
 * parameter set step by step, so it depends on the order of its statements.
 */
#include "comp/codec/side_information.h"

#include <gtest/gtest.h>

#include <cmath>

#include "comp/codec/api/encoder_api.h"

namespace vimo::codec::v3 {
namespace comp_codec_side_information_test {

TEST(SideInformation, GainCodes) {
  EXPECT_EQ(gain_code_factor(60), 2.0);
  EXPECT_EQ(gain_code_factor(240), 16.0);
  EXPECT_DOUBLE_EQ(gain_code_factor(1), 1.011579454);
  struct Case {
    float db;
    uint32_t code;
  } cases[] = {{-24.0f, 240}, {-0.05f, 1}, {-0.11f, 2}, {-23.95f, 240}, {0.0f, 0}, {-6.0f, 60}};
  for (const Case& c : cases) {
    const auto q = gain_factor_to_code(gain_to_divisor({0, c.db}));
    ASSERT_TRUE(q) << c.db;
    EXPECT_EQ(q->code, c.code) << c.db;
  }
  // About 16.79, past the top factor of 16; the next two cases are infinity and a factor below 1.
  EXPECT_FALSE(gain_factor_to_code(gain_to_divisor({0, -24.5f})));
  EXPECT_FALSE(gain_factor_to_code(gain_to_divisor({1, 0.0f})));
  EXPECT_FALSE(gain_factor_to_code(0.5));
  EXPECT_EQ(clamp_code_240(255), 240u);
}

TEST(SideInformation, MetadataChecks) {
  auto check = [](auto change) {
    vimo_codec_v3_Metadata_t m{};
    change(m);
    // Mask 63 puts channels 0 to 5 in the original layout, and mask 11 puts channels 0, 1 and 3 in
    // the carrier layout.
    return check_metadata(m, 63, 11);
  };
  // The lower bound of -24 dB is itself accepted.
  EXPECT_EQ(check([](auto& m) { m.primary_downmix_gains[4] = {1, {0, -24.0f}}; }), VIMO_RC_OK);
  EXPECT_EQ(check([](auto& m) {
              m.primary_downmix_gains[4] = {1, {0, -24.01f}};
            }),
            VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN);
  // The gain of 0 dB is in range, but channel 9 is not in the original layout.
  EXPECT_EQ(check([](auto& m) {
              m.primary_downmix_gains[9] = {1, {0, 0.0f}};
            }),
            VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN);
  // A muted gain is refused even though its dB field is in range.
  EXPECT_EQ(check([](auto& m) {
              m.primary_downmix_gains[0] = {1, {1, 0.0f}};
            }),
            VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN);
  // Channel 2 belongs to the original layout but not to the carrier layout, which is the one that
  // counts for secondary gains.
  EXPECT_EQ(check([](auto& m) {
              m.secondary_downmix_gains[2] = {1, {0, -3.0f}};
            }),
            VIMO_CODEC_V3_RC_INVALID_SECONDARY_DOWNMIX_GAIN);
  EXPECT_EQ(check([](auto& m) { m.room_type = {1, 4}; }), VIMO_RC_ERROR);
  EXPECT_EQ(check([](auto& m) { m.preset_strength = {1, {16, 0}}; }), VIMO_RC_ERROR);
  // Kind 3 ends at 4 inclusive, so 4.0 passes and 4.5 in the next case does not.
  EXPECT_EQ(check([](auto& m) {
              m.loudness_instruction_count = 1;
              m.loudness_instructions[0] = {3, {0, 4.0f}, {}, {}};
            }),
            VIMO_RC_OK);
  EXPECT_EQ(check([](auto& m) {
              m.loudness_instruction_count = 1;
              m.loudness_instructions[0] = {3, {0, 4.5f}, {}, {}};
            }),
            VIMO_RC_ERROR);
  // Kind 1 starts at 0, so -1 is refused although kind 3 would take it.
  EXPECT_EQ(check([](auto& m) {
              m.loudness_instruction_count = 1;
              m.loudness_instructions[0] = {1, {0, -1.0f}, {}, {}};
            }),
            VIMO_RC_ERROR);
  EXPECT_EQ(check([](auto& m) { m.loudness_instruction_count = 7; }), VIMO_RC_ERROR);
}

TEST(SideInformation, Schedules) {
  SideInformation s;
  setup_side_information(&s, 48000, 0x1234abcd);
  EXPECT_EQ(s.encoder_version.due, -1);
  EXPECT_EQ(s.build_identifier.due, -2);
  EXPECT_EQ(s.encoder_version.interval, 45998);
  EXPECT_EQ(s.room_type.interval, 45998);
  const int32_t kinds[] = {5, 4, 0, 1, 2, 3};
  // At 48000 the products are 3998.4, 15000 and 45998.4, and the fractions are cut off.
  const int32_t intervals[] = {3998, 15000, 45998, 45998, 45998, 45998};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.loudness[i].kind, kinds[i]);
    EXPECT_EQ(s.loudness[i].interval, intervals[i]);
    EXPECT_EQ(s.loudness[i].last_sent, -1);
  }
}

TEST(EncoderParameters, DefaultsByQualityAndValidationOrder) {
  using Q = vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t;
  struct Case {
    Q quality;
    uint32_t min, max, centers;
    int32_t algo;
  } cases[] = {{VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT, 3, 11, 200, 0},
               {VIMO_CODEC_ENCODER_V3_QUALITY_BEST, 3, 12, 350, 0},
               {VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM, 7, 9, 90, 0},
               {VIMO_CODEC_ENCODER_V3_QUALITY_LOW, 3, 12, 0, 3},
               {VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL, 8, 8, 0, 3}};
  for (const Case& c : cases) {
    vimo_codec_encoder_v3_unit_encoder_Parameters_t p{};
    p.quality = c.quality;
    const auto d = default_options(p);
    EXPECT_EQ(d.bit_line.value.min, c.min);
    EXPECT_EQ(d.bit_line.value.max, c.max);
    // A 0 in the centers column means that no value is expected at all.
    EXPECT_EQ(d.clustering.centers_max.has_value(), c.centers != 0);
    if (c.centers != 0) {
      EXPECT_EQ(d.clustering.centers_max.value, c.centers);
    }
    EXPECT_EQ(static_cast<int32_t>(d.clustering.algo.value), c.algo);
    EXPECT_TRUE(d.native_content.value);
    EXPECT_TRUE(d.dither.value);
    EXPECT_FALSE(d.downmix_limiter_enabled.value);
  }
  // Starts with five faults at once. The code returned after each repair shows which check comes
  // next: block size, bit line, layout, sample rate, then the cluster centre limit.
  vimo_codec_encoder_v3_unit_encoder_Parameters_t p{};
  p.block_size = 992;
  p.bit_line = {1, {2, 11}};
  p.original_layout = 1655;
  p.sample_rate = 32000;
  p.clustering.centers_max = {1, 0};
  EXPECT_EQ(validate_unit_encoder_parameters(&p), VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE);
  p.block_size = 1000;
  // The block size now passes, so the bit line minimum of 2 is what fails.
  EXPECT_EQ(validate_unit_encoder_parameters(&p), VIMO_RC_ERROR);
  p.bit_line = {1, {12, 3}};  // min above max is not tested
  EXPECT_EQ(validate_unit_encoder_parameters(&p), VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT);
  p.original_layout = 3;  // any mask with a carrier
  EXPECT_EQ(validate_unit_encoder_parameters(&p), VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE);
  p.sample_rate = 48000;
  EXPECT_EQ(validate_unit_encoder_parameters(&p), VIMO_RC_ERROR);
  // With the flag cleared the 0 beside it is ignored.
  p.clustering.centers_max = {0, 0};
  EXPECT_EQ(validate_unit_encoder_parameters(&p), VIMO_RC_OK);
  p.clustering.algo = {1, static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t>(4)};
  EXPECT_EQ(validate_unit_encoder_parameters(&p), VIMO_RC_ERROR);
  EXPECT_EQ(validate_unit_encoder_parameters(nullptr), VIMO_RC_NULLPTR);
}

}  // namespace comp_codec_side_information_test
}  // namespace vimo::codec::v3
