#include "comp/vpm/model/integral_gain.h"

#include <algorithm>
#include <cmath>

namespace vimo::vpm::v1::model {
namespace {

constexpr vimo_IntegralGain_t kIntegralMuted{1, 0};

// Silence is also what a gain below any audible level, minus infinity or a
// value that is no number stands for.
vimo_IntegralGain_t integral(double db, double limit) {
  if (std::isnan(db) || db < -3000.0) return kIntegralMuted;
  db = std::clamp(db, -limit, limit);
  return {0, static_cast<int32_t>(std::round(db * 10.0))};
}

}  // namespace

vimo_IntegralGain_t to_integral_gain(const vimo_Gain_t& gain) {
  if (gain.is_mute || gain.value_in_dB <= -102.5f) return kIntegralMuted;
  return integral(gain.value_in_dB, 102.4);
}

vimo_IntegralGain_t to_integral_downmix_gain(const vimo_Gain_t& gain) {
  if (gain.is_mute) return kIntegralMuted;
  return integral(gain.value_in_dB, 25.6);
}

}  // namespace vimo::vpm::v1::model
