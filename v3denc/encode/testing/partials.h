#pragma once
// Test support: 24-bit material for parametric coding, partials of their
// own per channel with a little noise, quiet for the first half (so that
// the second half shows an onset and the loud part to measure).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vimo::v3denc::v1::encode::testing {

inline std::vector<std::vector<int32_t>> partials(size_t channels, size_t samples, uint32_t seed) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(samples));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> noise(-3000, 3000);
  for (size_t c = 0; c < channels; ++c)
    for (size_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      double v = 1.5e6 * std::sin(2 * M_PI * (130.0 * static_cast<double>(c + 1)) * t) +
                 3.0e5 * std::sin(2 * M_PI * (1700.0 + 90.0 * static_cast<double>(c)) * t);
      if (i < samples / 2) v *= 0.1;
      out[c][i] = std::clamp(static_cast<int32_t>(v) + noise(rng), -(1 << 23), (1 << 23) - 1);
    }
  return out;
}

}  // namespace vimo::v3denc::v1::encode::testing
