/*
 * Runs tables of decibel gains through both conversions and compares flag and value separately,
 * since a muted result must also carry the value 0.
 */
#include "comp/vpm/model/integral_gain.h"

#include <gtest/gtest.h>

#include <limits>

namespace vimo::vpm::v1::model {
namespace comp_vpm_model_integral_gain_test {

struct Case {
  vimo_Gain_t gain;
  vimo_IntegralGain_t expected;
};

constexpr vimo_IntegralGain_t kMuted{1, 0};
const float kInf = std::numeric_limits<float>::infinity();

// Covers rounding and the two lower limits: 1.25 dB is 12.5 cB and rounds away from zero to 13,
// while -102.45 dB lies above the mute threshold of -102.5 and is limited to -1024 cB.
TEST(IntegralGain, ObjectGainConversion) {
  const Case cases[] = {
      {{0, 1.25f}, {0, 13}},    {{0, -1.25f}, {0, -13}},     {{0, 200.0f}, {0, 1024}},
      {{0, 150.0f}, {0, 1024}}, {{0, -102.45f}, {0, -1024}}, {{0, -102.4f}, {0, -1024}},
      {{0, -102.5f}, kMuted},   {{0, -kInf}, kMuted},        {{1, 6.0f}, kMuted},
      {{0, 0.0f}, {0, 0}},      {{0, kInf}, {0, 1024}},      {{0, std::numeric_limits<float>::quiet_NaN()}, kMuted},
  };
  for (const auto& c : cases) {
    // Adds the input gain to a failure message, as the loop would otherwise hide which case
    // failed.
    SCOPED_TRACE(c.gain.value_in_dB);
    const auto got = to_integral_gain(c.gain);
    EXPECT_EQ(got.is_mute, c.expected.is_mute);
    EXPECT_EQ(got.value_in_cB, c.expected.value_in_cB);
  }
}

// A finite -30 dB is limited to -256 cB, but minus infinity is muted although its flag is not set.
TEST(IntegralGain, DownmixGainConversion) {
  const Case cases[] = {
      {{0, 30.0f}, {0, 256}}, {{0, -30.0f}, {0, -256}}, {{0, -6.0f}, {0, -60}},
      {{0, -4.5f}, {0, -45}}, {{1, 0.0f}, kMuted},      {{0, -kInf}, kMuted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain.value_in_dB);
    const auto got = to_integral_downmix_gain(c.gain);
    EXPECT_EQ(got.is_mute, c.expected.is_mute);
    EXPECT_EQ(got.value_in_cB, c.expected.value_in_cB);
  }
}

}  // namespace comp_vpm_model_integral_gain_test
}  // namespace vimo::vpm::v1::model
