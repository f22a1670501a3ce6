/*
 * Plain arithmetic without state that leads from levels and a target in dB to a table index.
 */
#include "comp/zu/encoder/model/waveform_coding/transparent/policy.h"

#include <algorithm>
#include <cmath>

#include "comp/zu/scale_factor_levels.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {

bool is_silent(double max_rms) {
  // 3e-5 times sqrt(1/2) in single precision.
  constexpr double kThreshold = 3e-5 * static_cast<double>(0.70710677f);
  return max_rms < kThreshold;
}

double relief_db(double prediction_gain_db) {
  if (std::isnan(prediction_gain_db) || prediction_gain_db >= 30.0) return 0.0;
  // At 0 dB the line would give 18.75, so it is capped at 12.5.
  return std::min(12.5, 12.5 - 12.5 * (prediction_gain_db - 10.0) / (30.0 - 10.0));
}

// With this argument order a NaN rms yields a tenth of max_rms.
double coding_level(double rms, double max_rms) { return std::max(0.1 * max_rms, rms); }

double optimal_step(double level, double signal_db, double relief) {
  return level * 3.4641016151 / std::pow(10.0, (signal_db - relief) / 20.0);
}

uint32_t scale_factor_index(double step) {
  // Larger steps, infinity included, return here without reaching the quantizer.
  if (step >= 2.0) return kSilenceIndex;
  return scale_factor_quantizer_16.quantize(static_cast<float>(step));
}

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
