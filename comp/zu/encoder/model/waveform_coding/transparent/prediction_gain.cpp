/*
 * Measures how well a quantised predictor fits a subblock: the indices become FIR coefficients,
 * the filter runs over the earlier samples joined to the new ones, and the energy ratio comes out.
 * History and the pending skip carry over between calls, so a unit's subblocks must come in order.
 */
#include "comp/zu/encoder/model/waveform_coding/transparent/prediction_gain.h"

#include <algorithm>
#include <array>

#include "comp/zu/lpc/predictor.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {

bool PredictionGainCalculator::evaluate(std::span<const float> x, std::span<const int32_t> indices, bool first_subblock,
                                        double& gain) {
  const uint64_t p = indices.size();
  if (p > lpc::kMaxOrder) return false;
  std::array<uint32_t, lpc::kMaxOrder> codes{};
  for (uint64_t j = 0; j < p; ++j) {
    if (indices[j] < 0 || indices[j] > 63) return false;
    codes[j] = static_cast<uint32_t>(indices[j]);
  }
  // The calculator's order is fixed when it is made; a different index count
  // keeps the history it has, sized to what it is.
  coefficients_.assign(p, 0.0f);
  if (!lpc::step_up_float({codes.data(), p}, coefficients_)) return false;
  if (first_subblock) {
    std::fill(history_.begin(), history_.end(), 0.0f);
    skip_ = true;
  }
  const uint64_t h = history_.size();
  const uint64_t n = x.size();
  const uint64_t skip = skip_ ? p : 0;
  // Returning after skip_ is set keeps the skip for the next call, even one that is not marked as
  // first.
  if (skip_ && p >= n) return false;

  window_.resize(h + n);
  std::copy(history_.begin(), history_.end(), window_.begin());
  std::copy(x.begin(), x.end(), window_.begin() + static_cast<std::ptrdiff_t>(h));
  // Capping at h keeps the index h + k - j from going below zero at k = 0.
  const uint64_t taps = std::min(p, h);
  double signal = 0.0;
  double error = 0.0;
  for (uint64_t k = 0; k < n; ++k) {
    // window_[h + k - j] is x[k - j].
    float prediction = 0.0f;
    for (uint64_t j = 1; j <= taps; ++j) prediction += coefficients_[j - 1] * window_[h + k - j];
    if (k < skip) continue;
    const double v = x[k];
    const double e = static_cast<double>(x[k] - prediction);
    signal += v * v;
    error += e * e;
  }
  // Taken from the joined window, so a subblock shorter than h still keeps the newest older
  // samples: h = 4, n = 1 keeps three of them.
  std::copy(window_.end() - static_cast<std::ptrdiff_t>(h), window_.end(), history_.begin());
  gain = signal == 0.0 && error == 0.0 ? 1.0 : signal / error;
  skip_ = false;
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
