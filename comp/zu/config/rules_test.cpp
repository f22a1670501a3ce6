/*
 * Pins the sizing rules with tables of inputs and expected results, concentrated on the edges
 * where a result changes. Failing input is checked for its exact return code as well as for the
 * missing value. Loops stream the input into the failure message, since a failed row is otherwise
 * hard to tell from its neighbours.
 */
#include "comp/zu/config/rules.h"

#include <gtest/gtest.h>

namespace vimo::zu {
namespace comp_zu_config_rules_test {

// 47999 sits one below a listed rate and still gives none, so rates are matched exactly, not by
// range.
TEST(ZuConfigRules, SampleRateFactor) {
  const std::pair<uint32_t, std::optional<float>> cases[] = {
      {16000, 0.5F},  {22050, 0.5F},  {24000, 0.5F},        {32000, 1.0F},     {44100, 1.0F},
      {48000, 1.0F},  {88200, 2.0F},  {96000, 2.0F},        {176400, 4.0F},    {192000, 4.0F},
      {352800, 8.0F}, {384000, 8.0F}, {8000, std::nullopt}, {0, std::nullopt}, {47999, std::nullopt}};
  for (const auto& [rate, factor] : cases) EXPECT_EQ(sample_rate_factor(rate), factor) << rate;
}

TEST(ZuConfigRules, SascFactor) {
  struct Case {
    std::optional<uint64_t> block;
    uint32_t rate;
    uint32_t factor;
  };
  // The zeros have different causes: 1000 and 1024 at 88.2 kHz are not multiples, 24 kHz has a
  // factor below 1, and 8192 at 384 kHz divides evenly but factor 8 is beyond the limit of 4. A
  // block length of 0 is present, unlike the empty one, and gives 1.
  const Case cases[] = {{1024, 48000, 1}, {2048, 32000, 1},  {1000, 48000, 0},  {2048, 96000, 2},
                        {1024, 88200, 0}, {4096, 192000, 4}, {2048, 176400, 0}, {std::nullopt, 48000, 0},
                        {1024, 24000, 0}, {8192, 384000, 0}, {0, 48000, 1}};
  for (const Case& c : cases) EXPECT_EQ(sasc_factor(c.block, c.rate), c.factor) << c.rate;
}

TEST(ZuConfigRules, StandardBitRateRoundsWithinOnePercent) {
  // Pairs such as 1034 and 1035 straddle a tolerance limit. A request of 0 takes the lowest rate,
  // 48.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 48},      {48, 48},    {49, 64},       {64, 64},
                                                 {65, 80},     {100, 128},  {24576, 24576}, {24821, 24576},
                                                 {1034, 1024}, {1035, 1152}};
  for (const auto& [request, rate] : cases) {
    const ValueOrCode r = standard_bit_rate(request);
    ASSERT_TRUE(r.has_value()) << request;
    EXPECT_EQ(r.value(), rate) << request;
  }
  // The top limit is 24576 × 1.01 = 24821.76, so 24821 above still fits and 24822 is the first
  // whole number refused.
  const ValueOrCode over = standard_bit_rate(24822);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.code(), VIMO_RC_ERROR);
  // Reading the part that is not engaged throws, in both directions: the value of a failure and
  // the code of a success.
  EXPECT_THROW((void)over.value(), std::bad_optional_access);
  EXPECT_THROW((void)standard_bit_rate(48).code(), std::bad_optional_access);
}

TEST(ZuConfigRules, BitRateEstimate) {
  using T = WaveformCodingType;
  struct Case {
    uint32_t n;
    uint32_t rate;
    T type;
    vimo_vpm_v1_ZuV1QualityLevel_t quality;
    uint32_t kbps;
  };
  // The second row is 30 × 0.75 × 2 × 320 = 14400, and the 22050 Hz row is 1 × 1 × 0.5 × 180 = 90.
  // The last three rows have no per-channel rate and expect a value of 0, not a code.
  const Case cases[] = {
      {2, 48000, T::Lossy, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM, 189},         // 189.91 truncated
      {30, 96000, T::Transparent, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH, 14400},  // factor floor 0.75
      {24, 48000, T::Lossy, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW, 1152},          // 69/92 = 0.75 exactly
      {1, 22050, T::Transparent, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW, 90},
      {6, 48000, T::Lossless, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH, 0},
      {6, 48000, T::Lossy, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_ULTRA_LOW, 0},
      {6, 48000, T::Transparent, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM, 0},
  };
  for (const Case& c : cases) {
    const ValueOrCode r = estimate_bit_rate(c.n, c.rate, c.type, c.quality);
    ASSERT_TRUE(r.has_value()) << c.n;
    EXPECT_EQ(r.value(), c.kbps) << c.n << " channels at " << c.rate;
  }
  // Type and level are valid here, so the code can come only from the rate.
  const ValueOrCode bad = estimate_bit_rate(2, 8000, T::Lossy, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.code(), VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
}

TEST(ZuConfigRules, ProfileLevel) {
  // 4.0 appears twice to show the flag alone moving it from level 0 to 1. The other rows sit on a
  // bound or half a step above it.
  const std::tuple<float, bool, uint32_t> cases[] = {{0.0F, false, 0}, {4.0F, false, 0},  {4.0F, true, 1},
                                                     {4.5F, false, 1}, {32.0F, false, 1}, {32.5F, false, 2},
                                                     {48.0F, true, 2}, {96.0F, false, 3}};
  for (const auto& [x, no_level0, level] : cases) {
    const ValueOrCode r = profile_level(x, no_level0);
    ASSERT_TRUE(r.has_value()) << x;
    EXPECT_EQ(r.value(), level) << x << " " << no_level0;
  }
  for (float x : {96.5F, 97.0F}) EXPECT_EQ(profile_level(x, false).code(), VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_INVALID);
}

TEST(ZuConfigRules, WaveformTypeAndOptional) {
  EXPECT_EQ(waveform_coding_type_of(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY), WaveformCodingType::Lossy);
  EXPECT_EQ(waveform_coding_type_of(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC), WaveformCodingType::VimoCodec);
  // 4 and -1 are the nearest numbers outside the range on either side.
  EXPECT_EQ(waveform_coding_type_of(static_cast<vimo_vpm_v1_ZuV1WaveformCodingType_t>(4)), std::nullopt);
  EXPECT_EQ(waveform_coding_type_of(static_cast<vimo_vpm_v1_ZuV1WaveformCodingType_t>(-1)), std::nullopt);
  // The braces give the presence flag, then the number. The second call still holds 7, but its
  // flag is 0, so the fallback 3 is returned.
  EXPECT_EQ(optional_or({1, 7}, 3), 7u);
  EXPECT_EQ(optional_or({0, 7}, 3), 3u);
}

}  // namespace comp_zu_config_rules_test
}  // namespace vimo::zu
