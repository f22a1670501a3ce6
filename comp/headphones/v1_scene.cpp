/*
 * Stateless maths behind source placement and the reverberation loop. Positions become angles,
 * delays and gains, a box room yields mirror images of a point, and the delay table and Hadamard
 * transform serve the feedback network. Apart from the transform, which works in place on the
 * caller's blocks, the functions return their results by value.
 */
#include "comp/headphones/v1_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "comp/headphones/dsp.h"

namespace vimo::headphones {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void butterfly(float* a, float* b, uint32_t n) { dsp::sum_difference(a, b, n); }

void scale(float* const* channels, int count, uint32_t n, float gain) {
  for (int c = 0; c < count; ++c) dsp::scale(channels[c], gain, n);
}

// Unnormalised 4- and 8-channel stages.
void hadamard4(float* const* ch, uint32_t n) {
  butterfly(ch[0], ch[2], n);
  butterfly(ch[1], ch[3], n);
  butterfly(ch[0], ch[1], n);
  butterfly(ch[2], ch[3], n);
}

void hadamard8(float* const* ch, uint32_t n) {
  for (int j = 0; j < 4; ++j) butterfly(ch[j], ch[j + 4], n);
  hadamard4(ch, n);
  hadamard4(ch + 4, n);
}

}  // namespace

float Vec3::length() const { return std::sqrt(x * x + y * y + z * z); }

Vec3 spherical_to_position(float azimuth, float elevation, float distance) {
  return {-distance * std::sin(azimuth) * std::cos(elevation), distance * std::sin(elevation),
          -distance * std::cos(azimuth) * std::cos(elevation)};
}

// Linear and not clamped: a `v` outside a to b maps outside c to d. `a` and `b` must differ.
float map_range(float v, float a, float b, float c, float d) { return (v - a) * (d - c) / (b - a) + c; }

std::pair<float, float> equal_power_pan(float p) {
  // The position becomes an angle from pi/2 down to 0, and its sine and cosine keep the summed
  // power at 1. p = 0 gives 0.707 twice; p = 0.25 gives pi/8, so 0.383 and 0.924.
  const float t = map_range(std::clamp(2.0f * p, -1.0f, 1.0f), -1.0f, 1.0f, kPi / 2.0f, 0.0f);
  return {std::sin(t), std::cos(t)};
}

DirectionAngles direction_angles(const Vec3& v) {
  // Avoids dividing by a zero length.
  if (v.is_zero()) return {0.0f, 0.0f, 0.0f};
  const float r = v.length();
  const float elevation = std::asin(v.y / r);
  const double near_pole = std::numbers::pi / 2.0 - 0.01;
  // Within 0.01 rad of straight up or down the cosine below nears zero and azimuth loses its
  // meaning, so it is set to 0.
  if (static_cast<double>(elevation) >= near_pole || static_cast<double>(elevation) <= -near_pole) {
    return {0.0f, elevation, r};
  }
  // Rounding can push the quotient just past 1, where asin would give NaN.
  float azimuth = std::asin(std::clamp(-(v.x / r) / std::cos(elevation), -1.0f, 1.0f));
  // asin covers only the half facing -z, so points behind are reflected: (1, 0, 1) gives -pi/4
  // first and then 5pi/4.
  if (v.z > 0.0f) azimuth = kPi - azimuth;
  return {azimuth, elevation, r};
}

namespace encoder {

int32_t distance_delay(float distance, uint32_t sample_rate, float scale) {
  // One metre at 48 kHz and scale 1 is 141.18 samples, so 141.
  return static_cast<int32_t>(static_cast<float>(sample_rate) * distance * scale / kSpeedOfSound);
}

// The floor caps the gain at 10 and keeps distance 0 finite.
float distance_gain(float distance, float scale) { return 1.0f / std::max(scale * distance, 0.1f); }

}  // namespace encoder

std::pair<float, float> HeadShadowing::ear_gains(const Vec3& p) const {
  float g0 = 1.0f;
  float g1 = 1.0f;
  if (head_shadowing_strength == 0.0f && interaural_strength == 0.0f) return {g0, g1};
  const Vec3 ear0{-0.1f, 0.0f, 0.0f};
  const Vec3 ear1{0.1f, 0.0f, 0.0f};
  const float d = p.length();
  if (d != 0.0f) {
    // From `distance` outward the near and far points coincide, the ratios cancel and the
    // interaural gain stays 1. The lower bound of 0.1 keeps the point from moving inside the ear
    // radius.
    const float r = std::max(0.1f, std::min(d, distance));
    const Vec3 near_point = p.scaled(r / d);
    const Vec3 far_point = p.scaled(distance / d);
    const float f0 = near_point.distance(ear0);
    const float f1 = near_point.distance(ear1);
    const float q0 = far_point.distance(ear0);
    const float q1 = far_point.distance(ear1);
    if (f1 > f0) {
      // Lowers the farther ear by how much stronger the ear distance ratio is here than at the
      // reference distance. For p = (-0.5, 0, 0), distance 1 and strength 1: (0.4 / 0.6) / (0.9 /
      // 1.1) = 0.815.
      g1 = 1.0f - (1.0f - (f0 / f1) / (q0 / q1)) * interaural_strength;
    } else if (f0 > f1) {
      g0 = 1.0f - (1.0f - (q0 / q1) / (f0 / f1)) * interaural_strength;
    }
    float lambda = std::acos(std::clamp(p.x / d, -1.0f, 1.0f));
    // Folds the angle so that it is measured from the nearer ear's axis: 0 straight out to that
    // side, pi/2 on the median plane.
    if (p.x < 0.0f) lambda = kPi - lambda;
    // Since `lambda` is taken as a magnitude, passing this test also means `angle` is above zero,
    // so the division below is defined.
    if (d < distance && angle > std::fabs(lambda)) {
      // `u` fades from full strength at 0.1 to nothing at `distance`, and `w` from 1 on the ear
      // axis to 0 at `angle`. Their product shadows the ear on the other side.
      const float u = head_shadowing_strength * 0.5f * (std::cos(kPi * (d - 0.1f) / (distance - 0.1f)) + 1.0f);
      const float w = 0.5f * (std::cos(kPi * lambda / angle) + 1.0f);
      if (p.x >= 0.0f) {
        g0 *= 1.0f - u * w;
      } else {
        g1 *= 1.0f - u * w;
      }
    }
  }
  // Strengths above 1 could push a gain below zero.
  return {std::clamp(g0, 0.0f, 1.0f), std::clamp(g1, 0.0f, 1.0f)};
}

bool RoomBox::contains(const Vec3& p) const {
  const Vec3 lo = centre.minus(size.scaled(0.5f));
  const Vec3 hi = centre.plus(size.scaled(0.5f));
  return lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z;
}

// Reflecting in a wall is twice the wall's coordinate minus the point. With centre 0, width 4 and
// x = 1, wall 0 at -2 gives -5 and wall 1 at 2 gives 3. Any other index returns the point
// unchanged.
Vec3 RoomBox::mirror(int wall, const Vec3& p) const {
  Vec3 m = p;
  switch (wall) {
    case 0:
      m.x = 2.0f * centre.x - size.x - p.x;
      break;
    case 1:
      m.x = 2.0f * centre.x + size.x - p.x;
      break;
    case 2:
      m.y = 2.0f * centre.y - size.y - p.y;
      break;
    case 3:
      m.y = 2.0f * centre.y + size.y - p.y;
      break;
    case 4:
      m.z = 2.0f * centre.z - size.z - p.z;
      break;
    case 5:
      m.z = 2.0f * centre.z + size.z - p.z;
      break;
    default:
      break;
  }
  return m;
}

// The listener is the origin: distances 2 and 3 along x give centre 0.5 and width 5, so walls at
// -2 and 3.
RoomBox RoomBox::from_wall_distances(const float d[6]) {
  return {{(d[1] - d[0]) / 2.0f, (d[3] - d[2]) / 2.0f, (d[5] - d[4]) / 2.0f}, {d[0] + d[1], d[2] + d[3], d[4] + d[5]}};
}

// Column 0 is the main delay, rising from row to row, so row 0 sets the network's chunk limit.
// Columns 1 to 4 are the all-passes.
const std::array<std::array<int32_t, 5>, kReverbLines> kReverbDelays44k = {{
    {1297, 109, 467, 487, 907},
    {1381, 127, 461, 499, 883},
    {1453, 137, 449, 509, 877},
    {1523, 149, 439, 523, 859},
    {1597, 157, 431, 547, 853},
    {1663, 167, 419, 563, 829},
    {1741, 179, 401, 571, 823},
    {1823, 191, 389, 587, 811},
    {1901, 197, 379, 599, 797},
    {1993, 211, 367, 607, 773},
    {2063, 227, 353, 617, 761},
    {2131, 233, 347, 631, 751},
    {2221, 241, 331, 643, 739},
    {2293, 257, 313, 653, 727},
    {2371, 269, 307, 661, 709},
    {2437, 277, 283, 677, 691},
}};

// At 44100 the table value comes back unchanged. At other rates the result need not be prime: 1297
// becomes 1412 at 48 kHz.
int32_t reverb_delay(int32_t delay_44k, uint32_t sample_rate) {
  return static_cast<int32_t>(
      std::lroundf(static_cast<float>(delay_44k) * (static_cast<float>(sample_rate) / 44100.0f)));
}

// Scaling by 1 / sqrt(count) keeps the total energy, so a feedback loop around the transform gains
// nothing from it, and applying it twice restores the input.
void hadamard_transform(float* const* channels, int count, uint32_t n) {
  switch (count) {
    case 4:
      hadamard4(channels, n);
      scale(channels, 4, n, 0.5f);
      break;
    case 8:
      hadamard8(channels, n);
      scale(channels, 8, n, 1.0f / std::sqrt(8.0f));
      break;
    case 16:
      // Pairs channels eight apart, after which each half is an independent 8-channel transform.
      for (int j = 0; j < 8; ++j) butterfly(channels[j], channels[j + 8], n);
      hadamard8(channels, n);
      hadamard8(channels + 8, n);
      scale(channels, 16, n, 0.25f);
      break;
    default:
      break;
  }
}

}  // namespace vimo::headphones
