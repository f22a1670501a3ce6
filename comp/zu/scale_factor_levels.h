#pragma once
// Scale-factor levels of the adaptive waveform coder and their quantisers.
// A scale factor is an index into a fixed table of step sizes, one step of a
// sample apart at the bottom and about 0.214 dB apart above. The tables and
// quantisers are constant data computed at compile time: no start-up order,
// no allocation, and lookups from any thread need no lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vimo::zu {

namespace scale_factor_detail {

// Numerators of levels 49 to 254: integers growing by about 2.5 % a step.
// They are the levels themselves, not values recomputed from the rate.
// Ten a row, levels 49 to 58 on the first.
// clang-format off
inline constexpr std::array<uint32_t, 206> kGeometricNumerators = {
    51, 52, 53, 55, 56, 57, 59, 60, 62, 63,
    65, 66, 68, 70, 72, 73, 75, 77, 79, 81,
    83, 85, 87, 89, 92, 94, 96, 99, 101, 104,
    106, 109, 112, 114, 117, 120, 123, 126, 129, 133,
    136, 139, 143, 146, 150, 154, 158, 162, 166, 170,
    174, 178, 183, 187, 192, 197, 202, 207, 212, 217,
    223, 228, 234, 240, 246, 252, 258, 265, 272, 278,
    285, 292, 300, 307, 315, 323, 331, 339, 348, 356,
    365, 374, 384, 393, 403, 413, 423, 434, 445, 456,
    467, 479, 491, 503, 516, 529, 542, 556, 569, 584,
    598, 613, 629, 644, 660, 677, 694, 711, 729, 747,
    766, 785, 805, 825, 845, 866, 888, 910, 933, 956,
    980, 1005, 1030, 1056, 1082, 1109, 1137, 1165, 1194, 1224,
    1255, 1286, 1318, 1351, 1385, 1420, 1455, 1491, 1529, 1567,
    1606, 1646, 1687, 1730, 1773, 1817, 1862, 1909, 1957, 2006,
    2056, 2107, 2160, 2214, 2269, 2326, 2384, 2444, 2505, 2567,
    2631, 2697, 2765, 2834, 2905, 2977, 3052, 3128, 3206, 3286,
    3368, 3452, 3539, 3627, 3718, 3811, 3906, 4004, 4104, 4206,
    4311, 4419, 4530, 4643, 4759, 4878, 5000, 5125, 5253, 5384,
    5519, 5657, 5798, 5943, 6092, 6244, 6400, 6560, 6724, 6892,
    7064, 7241, 7422, 7607, 7797, 7992,
};
// clang-format on

// S_0 .. S_256: 1 to 49, the geometric run, then 16383 and 65536.
constexpr std::array<uint32_t, 257> numerators() {
  std::array<uint32_t, 257> s{};
  for (uint32_t k = 0; k < 49; ++k) s[k] = k + 1;
  for (size_t k = 0; k < kGeometricNumerators.size(); ++k) s[49 + k] = kGeometricNumerators[k];
  s[255] = 16383;
  s[256] = 65536;
  return s;
}

constexpr std::array<float, 257> levels_16() {
  std::array<float, 257> levels{};
  const auto s = numerators();
  for (size_t k = 0; k < levels.size(); ++k) levels[k] = static_cast<float>(s[k]) / 32768.0f;  // S * 2^-15
  return levels;
}

}  // namespace scale_factor_detail

// Levels of 16-bit streams: S_k * 2^-15, from 2^-15 to 2.0. Every value is
// exact in single precision.
inline constexpr std::array<float, 257> scale_factor_levels_16 = scale_factor_detail::levels_16();

// The number of levels at the start of the 24-bit table that only 24-bit
// streams have (S_0 .. S_114 = 1 .. 252 steps of a 24-bit sample); index i of
// 115 or more holds 16-bit level i - 115.
inline constexpr uint64_t scale_factor_levels_16_offset = 115;

namespace scale_factor_detail {

constexpr std::array<float, 372> levels_24() {
  std::array<float, 372> levels{};
  const auto s = numerators();
  for (size_t k = 0; k < scale_factor_levels_16_offset; ++k)
    levels[k] = static_cast<float>(s[k]) / 8388608.0f;  // S * 2^-23
  for (size_t k = 0; k < scale_factor_levels_16.size(); ++k)
    levels[scale_factor_levels_16_offset + k] = scale_factor_levels_16[k];
  return levels;
}

}  // namespace scale_factor_detail

// Levels of 24-bit streams: the 115 finer levels, then the 16-bit levels.
inline constexpr std::array<float, 372> scale_factor_levels_24 = scale_factor_detail::levels_24();

// A quantiser over N ascending levels that answers the index of the last level
// not greater than a value (0 below the first level): a binary search over the
// levels, ceil(log2 N) comparisons, nothing allocated. It also
// keeps the N - 1 decision midpoints (the two levels added in single
// precision, widened and halved) for readers that code against them.
template <size_t N>
class LevelQuantizer {
  static_assert(N >= 2, "a quantiser needs at least two levels");

 public:
  constexpr explicit LevelQuantizer(const std::array<float, N>& levels) : levels_(levels.data()) {
    for (size_t j = 0; j + 1 < N; ++j) thresholds_[j] = static_cast<double>(levels[j] + levels[j + 1]) / 2.0;
  }

  // Branch-free: each halving step is a conditional move, so random inputs
  // cost no mispredictions. A NaN compares false against every level and
  // takes level 0, the smallest step.
  constexpr uint32_t quantize(float v) const {
    const float* base = levels_;
    size_t n = N;
    while (n > 1) {
      const size_t half = n / 2;
      base = base[half] <= v ? base + half : base;
      n -= half;
    }
    return static_cast<uint32_t>(base - levels_);
  }

  constexpr std::span<const float, N> levels() const { return std::span<const float, N>(levels_, N); }
  constexpr const std::array<double, N - 1>& thresholds() const { return thresholds_; }
  static constexpr size_t size() { return N; }

 private:
  const float* levels_;
  std::array<double, N - 1> thresholds_{};
};

// The 24-bit quantiser: 372 levels, 371 thresholds.
using DoubleTable371 = LevelQuantizer<372>;

inline constexpr LevelQuantizer<257> scale_factor_quantizer_16{scale_factor_levels_16};
inline constexpr DoubleTable371 scale_factor_quantizer_24{scale_factor_levels_24};

// The names the adaptive waveform coder uses for the same tables: a
// transmitted scale factor is an index into step_table (steps in least
// significant bits of a 16-bit sample); levels16/levels24 are the steps as
// fractions of full scale.
namespace awc {
inline constexpr std::array<uint32_t, 257> step_table = scale_factor_detail::numerators();
inline constexpr const std::array<float, 257>& levels16 = scale_factor_levels_16;
inline constexpr const std::array<float, 372>& levels24 = scale_factor_levels_24;
inline constexpr uint32_t silent_level16 = 256;
inline constexpr uint32_t silent_level24 = 371;
// The precision code a scale factor of a stream of this bit depth has unless
// the payload says otherwise: 1 (the step in least significant bits of the
// stream) for 16, 0 (256 times that) for 24, 2 (no valid code) otherwise.
constexpr uint32_t default_precision(uint32_t bit_depth) { return bit_depth == 16 ? 1 : bit_depth == 24 ? 0 : 2; }
}  // namespace awc

}  // namespace vimo::zu
