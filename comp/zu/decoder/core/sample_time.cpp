/*
 * Converts a sample count to another rate by multiplying or dividing by a whole factor, and gives
 * nothing when the result would not be exact.
 */
#include "comp/zu/decoder/core/sample_time.h"

#include <cmath>

namespace vimo::zu::decoder::v1 {

namespace {

// The whole factor a / b in single precision, when it is one.
std::optional<uint64_t> whole_factor(float a, float b) {
  const float q = a / b;
  // Rejects NaN, infinity (a divisor of 0) and values from 2^64 up, which the cast could not hold.
  if (!std::isfinite(q) || q < 1.0f || q >= 18446744073709551616.0f) return std::nullopt;
  const auto k = static_cast<uint64_t>(q);
  if (static_cast<float>(k) != q) return std::nullopt;
  return k;
}

}  // namespace

std::optional<uint64_t> SampleTime::convert(float x) const {
  if (rate == 0.0f || std::isnan(rate)) return std::nullopt;
  if (x == rate) return count;
  if (x > rate) {
    const std::optional<uint64_t> k = whole_factor(x, rate);
    // Tested by division, as the product itself would wrap.
    if (!k || (*k != 0 && count > UINT64_MAX / *k)) return std::nullopt;
    return count * *k;
  }
  if (x < rate) {
    const std::optional<uint64_t> k = whole_factor(rate, x);
    if (!k || *k == 0 || count % *k != 0) return std::nullopt;
    return count / *k;
  }
  // Reached when x is NaN, which fails all three comparisons.
  return std::nullopt;
}

}  // namespace vimo::zu::decoder::v1
