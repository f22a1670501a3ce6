#pragma once
// Geometry of the version-1 render engine's scene and the distance,
// direction and head-shadowing rules its source encoders apply, plus the
// delay table and mixing matrix of its late reverberation.

#include <array>
#include <cstdint>
#include <utility>

namespace vimo::headphones {

// Azimuth 0 looks along -z, positive azimuth turns toward -x, +y is up.
struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  float length() const;
  bool is_zero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  float distance(const Vec3& other) const { return minus(other).length(); }
  Vec3 minus(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 plus(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 scaled(float s) const { return {x * s, y * s, z * s}; }
  void set(float nx, float ny, float nz) { *this = {nx, ny, nz}; }
};

// The speed of sound the engine assumes, m/s.
inline constexpr float kSpeedOfSound = 340.0f;

Vec3 spherical_to_position(float azimuth, float elevation, float distance);
float map_range(float v, float a, float b, float c, float d);
// Gains (left/output 0, right/output 1) of a lateral position p: p = 0
// gives equal gains, p >= 0.5 all on output 1.
std::pair<float, float> equal_power_pan(float p);

struct DirectionAngles {
  float azimuth;    // radians, in [-pi/2, 3pi/2]
  float elevation;  // radians
  float length;     // metres
};
DirectionAngles direction_angles(const Vec3& v);

namespace encoder {
// Samples of propagation delay over `distance` metres, truncated.
int32_t distance_delay(float distance, uint32_t sample_rate, float scale);
// 1 / max(scale x distance, 0.1).
float distance_gain(float distance, float scale);
}  // namespace encoder

struct HeadShadowing {
  float interaural_strength = 0.0f;
  float head_shadowing_strength = 0.0f;
  float angle = 1.5707964f;
  float distance = 1.0f;

  // Gains of output 0 (ear at -x) and output 1 (ear at +x) for a source at
  // `p` relative to the head centre, each in [0, 1].
  std::pair<float, float> ear_gains(const Vec3& p) const;
};

// A shoebox room: centre and full widths along x, y, z.
struct RoomBox {
  Vec3 centre;
  Vec3 size;

  // Inclusive bounds: a point on a wall counts as inside.
  bool contains(const Vec3& p) const;
  // The image of `p` in wall 0..5 (-x, +x, -y, +y, -z, +z).
  Vec3 mirror(int wall, const Vec3& p) const;
  // From the listener's distances to the six walls (order as in `mirror`).
  static RoomBox from_wall_distances(const float distances[6]);
};

// Late reverberation: 16 lines, per line the main delay and four all-pass
// delays, in samples at 44.1 kHz (all prime).
inline constexpr int kReverbLines = 16;
extern const std::array<std::array<int32_t, 5>, kReverbLines> kReverbDelays44k;
// A table delay scaled to `sample_rate`, rounded half away from zero.
int32_t reverb_delay(int32_t delay_44k, uint32_t sample_rate);

// Normalised Walsh-Hadamard transform in natural order over 4, 8 or 16
// channel blocks of n samples, in place; other counts are left unchanged.
void hadamard_transform(float* const* channels, int count, uint32_t n);

}  // namespace vimo::headphones
