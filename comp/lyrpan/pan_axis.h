#pragma once
// The gain law of the room-centric panners 1.0.1 and 2.0.0: one axis pass
// pans a point over a set of speakers along one coordinate (a constant-power
// pair law between the nearest speakers on either side, blended with a
// cosine lobe whose width follows the spread); compute_gains runs it along
// z over all speakers, along y per layer and along x per row.

#include <cstdint>

#include "comp/lyrpan/speaker_layout.h"

namespace vimo::lyrpan {

// The largest speaker table of any panner edition.
inline constexpr uint32_t kMaxAxisSpeakers = 45;
inline constexpr float kAxisFloor = 1e-4F;

// ((sin a sin b + cos a cos b + 1) / 2)^c in single precision; 1 for c = 0.
float lobe_gain(float a, float b, float c) noexcept;

struct AxisOptions {
  float focus = 1.0F;  // 1 - spread
  bool neighbour_normalisation = true;
  // 2.0.0 behaviour: shares without the neighbour-count root, the partial-
  // speaker option (row passes only) and its transfers.
  bool v2 = false;
  bool partial = false;  // v2 row pass with the partial-speaker option on
};

// One axis pass over k <= kMaxAxisSpeakers speakers: coordinate c, weight w,
// value taken when all coordinates coincide `flat`; writes k axis gains.
void pan_axis_set(uint32_t k, const float* c, const float* w, const float* flat, float p, const AxisOptions& options,
                  float* out) noexcept;

namespace v1 {

// The axis pass of 1.0.1 (weights double as the flat values).
void pan_axis(uint32_t k, const float* c, const float* w, float p, float focus, bool neighbour_normalisation,
              float* out) noexcept;

}  // namespace v1

// Inputs of a gain computation over a speaker table.
struct GainInputs {
  const vimo_lyrpan_v1_Speaker_t* speakers = nullptr;
  uint32_t count = 0;
  float x = 0, y = 0, z = 0;
  float focus_x = 1, focus_y = 1, focus_z = 1;
  const float* trims = nullptr;  // 16 group trims
  bool snap = false;
  bool neighbour_normalisation = true;
  bool v2 = false;
  bool partial = false;
};

// Unnormalised per-speaker trims product: gain x trims of zone bits 0-15.
float trimmed_weight(const vimo_lyrpan_v1_Speaker_t& s, const float* trims) noexcept;

// The point the gains are computed for: the position, or the nearest speaker
// by sqrt(dx^2 + (2 dy)^2 + (4 dz)^2) when snapping (first wins ties).
void source_point(const GainInputs& in, float* px, float* py, float* pz) noexcept;

// Power-normalised gains (before the master gain) into out[count].
void normalised_gains(const GainInputs& in, float* out) noexcept;

namespace v1 {

// Gains of 1.0.1 into out[count], master gain applied.
void compute_gains(const GainInputs& in, float master_gain, float* out) noexcept;

}  // namespace v1

}  // namespace vimo::lyrpan
