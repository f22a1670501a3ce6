#pragma once
// Test helper: a table of sample blocks that reach the corners of a
// computation: silence, a click, full scale (a constant and a square wave at
// the highest frequency), sines at the lowest and highest bins of a length
// and at the band edges asked for, and noise. Built from integer
// arithmetic and double sines only, the same on every build.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace vimo::testing {

struct Block {
  std::string name;
  std::vector<float> values;
};

// Uniform values in [-1, 1) from a 32-bit linear congruential sequence.
inline std::vector<float> lcg_noise(uint64_t n, uint32_t seed) {
  std::vector<float> v(n);
  uint32_t s = seed;
  for (float& x : v) {
    s = s * 1664525U + 1013904223U;
    x = static_cast<float>(static_cast<int32_t>(s >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
  }
  return v;
}

// sin(2 pi f i / rate) scaled by `gain`.
inline std::vector<float> sine(uint64_t n, double frequency, double rate, double gain = 1.0) {
  std::vector<float> v(n);
  for (uint64_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  return v;
}

// Blocks of n samples; `edges` are frequencies in cycles per sample (0 to
// 0.5) where extra sines go, e.g. the edges of a band table over its rate.
inline std::vector<Block> corner_blocks(uint64_t n, const std::vector<double>& edges = {}) {
  std::vector<Block> blocks;
  blocks.push_back({"silence", std::vector<float>(n, 0.0F)});
  std::vector<float> click(n, 0.0F);
  click[n / 3] = 1.0F;
  blocks.push_back({"click", click});
  blocks.push_back({"full scale", std::vector<float>(n, 1.0F)});
  std::vector<float> square(n);
  for (uint64_t i = 0; i < n; ++i) square[i] = i % 2 == 0 ? 1.0F : -1.0F;
  blocks.push_back({"square", square});
  const double dn = static_cast<double>(n);
  blocks.push_back({"lowest bin", sine(n, 1.0, dn)});
  blocks.push_back({"highest bin", sine(n, dn / 2.0 - 1.0, dn)});
  for (const double f : edges) blocks.push_back({"edge " + std::to_string(f), sine(n, f, 1.0, 0.5)});
  blocks.push_back({"noise", lcg_noise(n, 12345)});
  // A loud tone over quiet noise: peaks far above their surroundings.
  auto mixed = sine(n, 0.1, 1.0, 0.9);
  const auto quiet = lcg_noise(n, 777);
  for (uint64_t i = 0; i < n; ++i) mixed[i] += 0.001F * quiet[i];
  blocks.push_back({"tone over noise", mixed});
  return blocks;
}

}  // namespace vimo::testing
