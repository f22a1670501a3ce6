#pragma once
// A deterministic full-scale test signal for benchmarks: uniform in [-1, 1)
// from a linear congruential generator, the same on every run.

#include <cstdint>
#include <vector>

namespace bench {

inline std::vector<float> signal(size_t n, uint32_t seed) {
  std::vector<float> x(n);
  for (auto& v : x) {
    seed = seed * 1664525U + 1013904223U;
    v = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / 8388608.0F;
  }
  return x;
}

}  // namespace bench
