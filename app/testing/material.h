#pragma once
// Test support: PCM that lossless and lossy tests encode.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vimo::app::testing {

// Sweeps and noise per channel, at the bit depth.
inline std::vector<std::vector<int32_t>> material(size_t channels, size_t samples, uint32_t bit_depth, uint32_t seed) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(samples));
  std::mt19937 rng(seed);
  const double full = std::ldexp(1.0, static_cast<int>(bit_depth) - 1);
  std::uniform_int_distribution<int32_t> noise(-static_cast<int32_t>(full / 64), static_cast<int32_t>(full / 64));
  for (size_t c = 0; c < channels; ++c) {
    double phase = 0.0;
    for (size_t i = 0; i < samples; ++i) {
      phase += 2 * M_PI * (50.0 + 20.0 * static_cast<double>(i) * (c + 1) / samples) / 48000.0 * 10;
      const double v = 0.6 * full * std::sin(phase) + noise(rng);
      out[c][i] = static_cast<int32_t>(std::clamp(v, -full, full - 1));
    }
  }
  return out;
}

}  // namespace vimo::app::testing
