#include "comp/zu/icp/pair_prediction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/std/vector_clones.h"

namespace vimo::zu::icp {

AngleLevels::AngleLevels() {
  for (int k = 1; k <= 63; ++k) levels[k - 1] = std::round((k - 32) * std::numbers::pi / 64.0 * 1e8) / 1e8;
  for (int j = 0; j < 62; ++j) midpoints[j] = (levels[j] + levels[j + 1]) / 2.0;
}

const AngleLevels& angle_levels() {
  static const AngleLevels levels;
  return levels;
}

std::optional<PairChoice> choose(double theta, double rho) {
  const AngleLevels& t = angle_levels();
  constexpr double kHalfPi = std::numbers::pi / 2;
  if (theta > kHalfPi) theta -= std::numbers::pi;
  auto v = static_cast<uint32_t>(std::upper_bound(t.midpoints, t.midpoints + 62, theta) - t.midpoints);
  // An axis nearer +-pi/2 than the outermost level is not predicted.
  if ((v == 62 && theta > t.levels[62] && theta - t.levels[62] > kHalfPi - theta) ||
      (v == 0 && theta < t.levels[0] && t.levels[0] - theta > theta + kHalfPi))
    v = 31;
  if (std::fabs(rho) < 0.4 || v == 31) return std::nullopt;
  PairChoice choice;
  uint32_t w = v;
  if (v > 47) {
    choice.swap = true;
    w = 94 - v;
  }
  if (w < 15) {
    choice.swap = !choice.swap;
    w = 30 - w;
  }
  choice.angle = w;
  return choice;
}

bool aligned_factor(uint32_t w, uint32_t g, uint32_t h, int64_t& m) {
  if (w >= factor_q23.size() || g > 32 || h > 32) return false;
  m = factor_q23[w];
  if (h < g) m /= int64_t{1} << (g - h);
  if (g < h) m *= int64_t{1} << (h - g);
  return true;
}

namespace {
// trunc(x * m / 2^23), exact, wrapped to 32 bits.
inline uint32_t scaled(int32_t x, int64_t m) {
  return static_cast<uint32_t>(static_cast<int64_t>((static_cast<__int128>(x) * m) / (int64_t{1} << 23)));
}
// predict for a factor of 32 bits: the product fits 64 bits, and the low
// 32 bits of its quotient by 2^23 truncated toward zero are bits 23 to 54
// of the product less one for a negative product with low bits left over,
// that is of the product plus 2^23 - 1 when it is negative, shifted without
// its sign: 32-bit products and logical shifts, which 32-byte lanes have,
// where the 128-bit quotient went sample by sample.
VIMO_INTEGER_CLONES void predict_narrow(const int32_t* first, const int32_t* second, int32_t* out, uint64_t n,
                                        int32_t m) {
  constexpr uint64_t kLow = (uint64_t{1} << 23) - 1;
  for (uint64_t k = 0; k < n; ++k) {
    const int64_t product = int64_t{first[k]} * m;
    const uint64_t biased = static_cast<uint64_t>(product) + (product < 0 ? kLow : 0);
    out[k] = static_cast<int32_t>(static_cast<uint32_t>(second[k]) - static_cast<uint32_t>(biased >> 23));
  }
}

}  // namespace

void predict(const int32_t* first, const int32_t* second, int32_t* out, uint64_t n, int64_t m) {
  if (m >= INT32_MIN && m <= INT32_MAX) {
    predict_narrow(first, second, out, n, static_cast<int32_t>(m));
    return;
  }
  for (uint64_t k = 0; k < n; ++k)
    out[k] = static_cast<int32_t>(static_cast<uint32_t>(second[k]) - scaled(first[k], m));
}

void restore(const int32_t* first, const int32_t* residual, int32_t* out, uint64_t n, int64_t m) {
  if (m >= INT32_MIN && m <= INT32_MAX) {
    // A factor of 32 bits: the product fits 64 bits and its quotient is the
    // same as in 128, at a fraction of the cost.
    for (uint64_t k = 0; k < n; ++k) {
      const int64_t product = int64_t{first[k]} * m;
      out[k] = static_cast<int32_t>(static_cast<uint32_t>(residual[k]) +
                                    static_cast<uint32_t>(product / (int64_t{1} << 23)));
    }
    return;
  }
  for (uint64_t k = 0; k < n; ++k)
    out[k] = static_cast<int32_t>(static_cast<uint32_t>(residual[k]) + scaled(first[k], m));
}

}  // namespace vimo::zu::icp

namespace vimo::zu::pca {

std::optional<icp::PairChoice> choose(const AngleTable& table, double theta, double rho) {
  const uint32_t a = quantize_angle(table, theta);
  if (std::fabs(rho) < 0.4 || a == 0) return std::nullopt;
  return a <= 16 ? icp::PairChoice{false, a} : icp::PairChoice{true, 32 - a};
}

bool rotate(uint32_t index, const float* a, const float* b, float* out_a, float* out_b, uint64_t n) {
  if (index >= rotation_table.size()) return false;
  const float c = rotation_table[index][0];
  const float s = rotation_table[index][1];
  for (uint64_t k = 0; k < n; ++k) {
    const float x = a[k];
    const float y = b[k];
    out_a[k] = c * x + s * y;
    out_b[k] = c * y - s * x;
  }
  return true;
}

}  // namespace vimo::zu::pca
