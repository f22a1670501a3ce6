#include "comp/zu/schema/gain_forms.h"

#include <cmath>
#include <limits>

#include "comp/zu/mix/gain_q23.h"

namespace vimo::zu {

namespace {

constexpr float kInvQ23 = 1.0F / 8388608.0F;

float table_factor(int32_t step) {
  return static_cast<float>(gain_step_table()[static_cast<size_t>(step + kGainStepTableEnd)]);
}

// A float of cB to int32: truncation toward zero, with values beyond the
// range held at its ends (a plain conversion would be undefined there).
int32_t to_cb(float value) {
  constexpr float kLow = -2147483648.0F;
  constexpr float kHigh = 2147483648.0F;  // first float above INT32_MAX
  if (!(value > kLow)) return std::numeric_limits<int32_t>::min();
  if (value >= kHigh) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

float gain_steps_to_linear(int32_t steps_in_cB) {
  int64_t v = steps_in_cB;
  float x = 1.0F;
  if (v < -kGainStepTableEnd) {
    static const float kDown = kInvQ23 * table_factor(-kGainStepTableEnd);
    const uint32_t n = (static_cast<uint32_t>(-257 - v) >> 8) + 1;
    v += int64_t{256} * n;
    // Once the factor reaches 0 further steps change nothing.
    for (uint32_t k = 0; k < n && x != 0.0F; ++k) x *= kDown;
  } else if (v > kGainStepTableEnd) {
    static const float kUp = kInvQ23 * table_factor(kGainStepTableEnd);
    const uint32_t n = (static_cast<uint32_t>(v - 257) >> 8) + 1;
    v -= int64_t{256} * n;
    for (uint32_t k = 0; k < n && !std::isinf(x); ++k) x *= kUp;
  }
  return table_factor(static_cast<int32_t>(v)) * kInvQ23 * x;
}

float gain_to_linear_float(const vimo_IntegralGain_t& gain) {
  return gain.is_mute ? 0.0F : gain_steps_to_linear(gain.value_in_cB);
}

vimo_Gain_t gain_to_db(const vimo_IntegralGain_t& gain) {
  if (gain.is_mute) return {1, 0.0F};
  const float db = static_cast<float>(gain.value_in_cB) * 0.1F;
  return {std::isinf(db) && db < 0 ? 1 : 0, db};
}

vimo_IntegralGain_t gain_from_db_with_floor(float db, float floor_db) {
  if (std::isnan(db) || db < floor_db || (std::isinf(db) && db < 0)) return kMutedIntegralGain;
  return {0, to_cb(std::roundf(db * 10.0F))};
}

vimo_IntegralGain_t gain_from_db(const vimo_Gain_t& gain) {
  if (gain.is_mute) return kMutedIntegralGain;
  return gain_from_db_with_floor(gain.value_in_dB, -3000.0F);
}

void accumulate_gain(vimo_IntegralGain_t& a, const vimo_Gain_t& b) {
  if (a.is_mute || b.is_mute) {
    a = kMutedIntegralGain;
    return;
  }
  const float sum = b.value_in_dB * 10.0F + static_cast<float>(a.value_in_cB);
  // A NaN sum has no value in cB: it mutes.
  a = std::isnan(sum) ? kMutedIntegralGain : vimo_IntegralGain_t{0, to_cb(sum)};
}

}  // namespace vimo::zu
