/*
 * Computes trigonometry, roots and coordinate conversions in integers, where 1.0 is 2^23. Angles
 * are in radians inside and in degrees at the two conversion functions. to_cartesian relies on
 * sin, which folds its angle before using a series; to_spherical relies on norm, sqrt and atan2,
 * which brings its ratio to at most 1 before calling atan. Products and quotients are widened to
 * 64 bits where they could outgrow 32.
 */
#include "comp/headphones/fixed.h"

#include <algorithm>
#include <cstdlib>

namespace vimo::headphones::fixed {

int32_t atan(int32_t t) {
  int32_t offset = 0;
  if (t >= 2247722) {  // tan 15 degrees
    // Subtracts 30 degrees through the tangent difference formula, with 4843165 as 1 / sqrt(3).
    // For t = 1 this leaves about 0.268, or 15 degrees, and the offset restores 45.
    const int64_t divisor = int64_t(kOne) + mul(t, 4843165);
    t = divisor == 0 ? 0 : int32_t((int64_t(t) - 4843165) * (int64_t{1} << 23) / divisor);
    offset = kPiOver6;
  }
  const int32_t s = mul(t, t);
  const int64_t numerator = mul(t, int64_t(8388600) + mul(s, 2164074));
  const int64_t denominator = int64_t(kOne) + mul(s, 4959383);
  return int32_t(numerator * (int64_t{1} << 23) / denominator) + offset;
}

int32_t atan2(int32_t a, int32_t b) {
  const int64_t abs_a = std::llabs(int64_t(a));
  const int64_t abs_b = std::llabs(int64_t(b));
  int32_t d;
  if (abs_a < abs_b) {
    // The strict comparison guarantees that abs_b is not 0 here.
    d = atan(int32_t(abs_a * (int64_t{1} << 23) / abs_b));
  } else if (a == 0 || a == INT32_MIN) {
    d = 0;
  } else {
    d = kHalfPi - atan(int32_t(abs_b * (int64_t{1} << 23) / abs_a));
  }
  // First the sign, then the half turn: for a = 1, b = -1, 45 degrees becomes -45 and then 135.
  if ((a < 0) != (b < 0)) d = -d;
  if (b < 0) d = a >= 0 ? d + kPi : d - kPi;
  return d;
}

namespace {

// The series' constants live in process-wide slots filled on first use.
struct SeriesConstants {
  // Each entry is the ratio between neighbouring series terms: 1/6, 1/20, 1/42 and 1/72 for the
  // sine, 1/2, 1/12, 1/30 and 1/56 for the cosine.
  int32_t sin_c[4] = {1398101, 419430, 199728, 116508};
  int32_t cos_c[4] = {0x400000, 699050, 279620, 149796};
};
const SeriesConstants& constants() {
  static const SeriesConstants c;
  return c;
}

}  // namespace

int32_t sin_series(int32_t x) {
  const auto& c = constants().sin_c;
  const int32_t x2 = mul(x, x);
  int32_t t = kOne - mul(x2, c[3]);
  t = kOne - mul(mul(x2, c[2]), t);
  t = kOne - mul(mul(x2, c[1]), t);
  t = kOne - mul(mul(x2, c[0]), t);
  return mul(x, t);
}

int32_t cos_series(int32_t x) {
  const auto& c = constants().cos_c;
  const int32_t x2 = mul(x, x);
  int32_t t = kOne - mul(x2, c[3]);
  t = kOne - mul(mul(x2, c[2]), t);
  t = kOne - mul(mul(x2, c[1]), t);
  return kOne - mul(mul(x2, c[0]), t);
}

int32_t sin(int32_t x) {
  const int64_t ax = std::llabs(int64_t(x));
  // k is the nearest quarter turn, leaving r within 45 degrees of 0. For 100 degrees k is 1 and r
  // is 10, so the cosine series is used.
  const int64_t k = (ax + kHalfPi / 2) / kHalfPi;
  const int32_t r = int32_t(ax - k * kHalfPi);
  int32_t v;
  switch (k & 3) {
    case 0:
      v = sin_series(r);
      break;
    case 1:
      v = cos_series(r);
      break;
    case 2:
      v = -sin_series(r);
      break;
    default:
      v = -cos_series(r);
      break;
  }
  return x < 0 ? -v : v;
}

int32_t sqrt(int32_t v, bool precise) {
  if (v < 0) return 0;
  const int32_t mask = precise ? -1 : -65536;
  // This also returns for 0, which would otherwise be a divisor below.
  if ((v & mask) == 0) return v;
  int64_t x = v;
  const int steps = precise ? 10 : 5;
  for (int i = 0; i < steps; ++i) {
    const int64_t next = (x + int64_t(v) * (int64_t{1} << 23) / x) / 2;
    const bool same = (int32_t(next) & mask) == (int32_t(x) & mask);
    x = next;
    if (same || x <= 0) break;
  }
  return int32_t(x);
}

int32_t norm(int32_t x, int32_t y, int32_t z) {
  int64_t v[3] = {std::llabs(int64_t(x)), std::llabs(int64_t(y)), std::llabs(int64_t(z))};
  std::sort(v, v + 3);
  const int64_t m = v[2];
  if (m == 0) return 0;
  // Dividing by the largest component keeps the squares at or below 1. For (3, 4, 0) the root is
  // 1.25, times 4 gives 5.
  const int32_t p = div(v[0], m), q = div(v[1], m);
  return mul(m, sqrt(int32_t(int64_t(kOne) + mul(p, p) + mul(q, q)), true));
}

Vector to_cartesian(int32_t azimuth, int32_t elevation, int32_t distance) {
  const int32_t a = mul(azimuth, kDegreesToRadians);
  const int32_t e = mul(elevation, kDegreesToRadians);
  // Cosine is taken as the sine a quarter turn ahead.
  const int32_t cos_e = sin(e + kHalfPi);
  const int32_t cos_a = sin(a + kHalfPi);
  return {-mul(mul(distance, sin(a)), cos_e), mul(cos_e, mul(distance, cos_a)), mul(sin(e), distance)};
}

Direction to_spherical(int32_t x, int32_t y, int32_t z) {
  const int32_t d = norm(x, y, z);
  if (std::abs(d) <= 7) return {0, 0, d};
  // x is negated to match to_cartesian, where positive azimuth points to negative x. The clamp
  // covers INT32_MIN, whose negation doesn't fit.
  const int32_t az = atan2(int32_t(std::clamp<int64_t>(-int64_t(x), INT32_MIN + 1, INT32_MAX)), y);
  // Keeps a rounded quotient from passing 1, so the root's argument stays at or above 0.
  const int32_t c = std::clamp(div(z, d), -kOne, kOne);
  const int32_t el = atan2(c, sqrt(kOne - mul(c, c), true));
  const auto degrees = [](int32_t radians) {
    // Adding 2^22 before the shift rounds to nearest.
    return int32_t(std::clamp<int64_t>((int64_t(radians) * kRadiansToDegrees + (int64_t{1} << 22)) >> 23,
                                       -int64_t(k180Degrees), int64_t(k180Degrees)));
  };
  return {degrees(az), degrees(el), d};
}

}  // namespace vimo::headphones::fixed
