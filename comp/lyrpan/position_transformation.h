#pragma once
// Conversion between the listener's polar view (azimuth, elevation in
// degrees, distance) and the panner's room-centric cube: directions are
// stretched so that +-30 and +-110 degrees land on the cube's corners, the
// sphere is mapped onto the cube's surface, elevation 30 lands on the 45
// degree diagonal, and distances are taken on a logarithmic scale (0.5 is
// the centre, 2^(D/3) / 2 the surface).

#include <cstdint>

#include "comp/api/registry.h"

extern "C" {

struct vimo_lyrpan_v1_api_PositionTransformation_t {
  vimo_api_Descriptor_t header;
  // out: azimuth, elevation, distance; in: x, y, z.
  void (*to_polar)(void* instance, float* out, const float* in);
  // out: x, y, z; in: azimuth, elevation, distance.
  void (*to_room_centric)(void* instance, float* out, const float* in);
};

vimo_lyrpan_v1_api_PositionTransformation_t* vimo_lyrpan_v1_api_PositionTransformation_get(void);

}  // extern "C"

namespace vimo::lyrpan::v1 {

struct PositionTransformation {
  float distance_scale = 8.0F;  // D
  int32_t prepared = 0;
  float forward[4][4] = {};  // front, left, back, right; 2 x 2 row-major
  float inverse[4][4] = {};
  float elevation_reference = 30.0F;  // E, degrees

  void to_polar(float* out, const float* in) const noexcept;
  void to_room_centric(float* out, const float* in) const noexcept;
};

// Builds the sector matrices; false when a matrix is singular.
bool prepare_transformation(PositionTransformation& t) noexcept;

}  // namespace vimo::lyrpan::v1
