#pragma once
// Signed Q23 fixed point (value x 2^23 in 32 bits) for the render engine's
// geometry: metres, degrees and radians. Products round half up
// ((x y + 2^22) >> 23), quotients truncate (x 2^23 / y in 64 bits).

#include <cstdint>

namespace vimo::headphones::fixed {

inline constexpr int32_t kOne = 0x800000;
inline constexpr int32_t kHalfPi = 13176796;
inline constexpr int32_t kPi = 26353590;
inline constexpr int32_t kPiOver6 = 4392265;
inline constexpr int32_t k180Degrees = 0x5A000000;
inline constexpr int32_t kDegreesToRadians = 146409;
inline constexpr int32_t kRadiansToDegrees = 480631834;

inline int32_t mul(int64_t x, int64_t y) { return int32_t((x * y + (int64_t{1} << 22)) >> 23); }
inline int32_t div(int64_t x, int64_t y) { return y == 0 ? 0 : int32_t((x * (int64_t{1} << 23)) / y); }
inline int32_t from_float(float v) {
  const float scaled = v * 8388608.0f;
  return int32_t(scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f);
}
inline float to_float(int32_t v) { return float(v) * (1.0f / 8388608.0f); }

int32_t atan(int32_t t);
int32_t atan2(int32_t a, int32_t b);
int32_t sin_series(int32_t x);
int32_t cos_series(int32_t x);
int32_t sin(int32_t x);
int32_t sqrt(int32_t v, bool precise);
int32_t norm(int32_t x, int32_t y, int32_t z);

struct Vector {
  int32_t x, y, z;
};
struct Direction {
  int32_t azimuth;    // degrees
  int32_t elevation;  // degrees
  int32_t distance;   // metres
};

// x = -r sin a cos e, y = r cos a cos e, z = r sin e.
Vector to_cartesian(int32_t azimuth, int32_t elevation, int32_t distance);
Direction to_spherical(int32_t x, int32_t y, int32_t z);

}  // namespace vimo::headphones::fixed
