#pragma once
// The shoebox room of the render engine: listener at the origin, walls at
// the six distances of the static parameters, image sources by mirroring,
// and the band-pass that colours every reflection off a wall.

#include <cstdint>

#include "comp/headphones/dsp.h"
#include "comp/headphones/fixed.h"

namespace vimo::headphones {

// Band-pass from the wall material's high-pass (low edge) to its low-pass
// (high edge) frequency, centred on their geometric mean.
struct RoomFilter {
  float low;
  float high;
  dsp::BiquadCoefficients coefficients;
};
int design_wall_band_pass(RoomFilter& filter, float low, float high, uint32_t sample_rate);

namespace v2 {

// Walls for mirroring: 0 left (-x), 1 right (+x), 2 front (+y), 3 back (-y),
// 4 floor (-z), 5 ceiling (+z).
struct RoomBox {
  fixed::Vector centre;
  fixed::Vector size;
  RoomFilter filter;

  // walls: left, right, floor, ceiling, front, back (metres).
  void build(const float* walls, uint32_t sample_rate, float high_pass, float low_pass);
  bool contains(const fixed::Vector& p) const;
  fixed::Vector mirror(const fixed::Vector& p, int wall) const;
};

}  // namespace v2

struct WallFilter {
  const dsp::BiquadCoefficients* coefficients = nullptr;
  float state[2] = {0.0f, 0.0f};

  void init(const v2::RoomBox& room) {
    coefficients = &room.filter.coefficients;
    reset();
  }
  void process(const float* in, float* out) { dsp::biquad_tdf2_chunk(in, out, state, *coefficients); }
  void reset() { state[0] = state[1] = 0.0f; }
};

}  // namespace vimo::headphones
