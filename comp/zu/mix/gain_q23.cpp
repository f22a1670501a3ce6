/*
 * Turns centibel gains into Q23 factors by table lookup and repeated integer multiplication.
 * gain_to_linear_q23 brings a step outside the table back into it, using one table end value per
 * 256 steps, and q23_product does each multiplication so that a factor too large for 64 bits
 * sticks at kMax.
 */
#include "comp/zu/mix/gain_q23.h"

#include <cmath>
#include <limits>

namespace vimo::zu {

namespace {

using Table = std::array<int64_t, 2 * kGainStepTableEnd + 1>;

Table make_table() {
  Table t{};
  for (int32_t i = -kGainStepTableEnd; i <= kGainStepTableEnd; ++i) {
    t[static_cast<size_t>(i + kGainStepTableEnd)] =
        std::llround(static_cast<double>(kQ23Unity) * std::pow(10.0, static_cast<double>(i) / 200.0));
  }
  return t;
}

// The index is unchecked: step must already lie in -256..256.
int64_t entry(int32_t step) { return gain_step_table()[static_cast<size_t>(step + kGainStepTableEnd)]; }

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// g * e / 2^23 truncated toward zero, the product taken in 128 bits so that a
// result that fits in 64 bits is exact; larger results saturate.
int64_t q23_product(int64_t g, int64_t e) {
  const __int128 p = static_cast<__int128>(g) * e / kQ23Unity;
  return p > kMax ? kMax : static_cast<int64_t>(p);
}

}  // namespace

const Table& gain_step_table() {
  static const Table table = make_table();
  return table;
}

int64_t gain_to_linear_q23(const vimo_IntegralGain_t& gain) {
  if (gain.is_mute) return 0;
  int32_t v = gain.value_in_cB;
  int64_t g = kQ23Unity;
  if (v < -kGainStepTableEnd) {
    // Rounds up so that the remainder lands in -256..-1: -513 gives n = (256 >> 8) + 1 = 2 and v =
    // -1.
    const uint32_t n = (static_cast<uint32_t>(static_cast<int64_t>(-257) - v) >> 8) + 1;
    v = static_cast<int32_t>(static_cast<int64_t>(v) + int64_t{256} * n);
    const int64_t step = entry(-kGainStepTableEnd);
    // Six multiples bring the factor to 0; stopping there spares millions of passes for the lowest
    // int32.
    for (uint32_t k = 0; k < n && g != 0; ++k) g = q23_product(g, step);
  } else if (v > kGainStepTableEnd) {
    // The remainder lands in 1..256: 1280 gives n = 4 and v = 256.
    const uint32_t n = (static_cast<uint32_t>(v - 257) >> 8) + 1;
    v = static_cast<int32_t>(static_cast<int64_t>(v) - int64_t{256} * n);
    const int64_t step = entry(kGainStepTableEnd);
    for (uint32_t k = 0; k < n && g != kMax; ++k) g = q23_product(g, step);
  }
  return g == kMax ? kMax : q23_product(g, entry(v));
}

}  // namespace vimo::zu
