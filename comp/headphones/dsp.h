#pragma once
// Biquad design and the small float kernels the headphone engines, the
// decoder's LFE mix and the loudness calculator share.

#include <cstdint>

#include "comp/audio/biquad_step.h"

namespace vimo::dsp {

enum BiquadType : int32_t {
  bypass = 0,
  low_pass = 1,
  high_pass = 2,
  band_pass = 3,
  notch = 4,
  peaking = 5,
  low_shelf = 6,
  high_shelf = 7,
  all_pass_1 = 8,
  all_pass_2 = 9,
  low_pass_1 = 10,
  low_shelf_slope = 11,
  high_shelf_slope = 12,
  one_pole_low_pass = 13,
  two_pole_low_pass = 14,
  one_pole_high_pass = 15,
  two_pole_high_pass = 16,
};

struct BiquadSpec {
  int32_t type;
  float frequency;  // Hz
  float q;          // quality, or the shelf slope S for the slope shelves
  float gain_db;
};

// 1 for a type 0-16; 0 otherwise (the output is then not to be used).
int design_biquad(const BiquadSpec& spec, uint32_t sample_rate, BiquadCoefficients& out);

// The same over one 32-sample chunk; `in` and `out` may be the same.
void biquad_tdf2_chunk(const float* in, float* out, float* state, const BiquadCoefficients& c);

// Direct form I over n samples; state = x[n-2], x[n-1], y[n-2], y[n-1].
void biquad_df1_block(const float* in, float* out, uint32_t n, const BiquadCoefficients& c, float* state);

// Closed-form designs.
BiquadCoefficients design_band_pass_edges(float low, float high, uint32_t sample_rate);
BiquadCoefficients design_shelf(float frequency, float gain_db, float slope, uint32_t sample_rate);
BiquadCoefficients design_butterworth_low_pass(float frequency, uint32_t sample_rate);

// Block kernels over n samples; overlapping buffers give the result of a
// plain sample-by-sample loop.
void add_to(const float* x, const float* y, float* z, uint32_t n);
void multiply_add(const float* x, float g, float* y, uint32_t n);
void accumulate(const float* x, float* y, uint32_t n);
void sum_difference(float* x, float* y, uint32_t n);
void copy(const float* x, float* y, uint32_t n);
void scale_to(const float* x, float g, float* y, uint32_t n);
void scale(float* x, float g, uint32_t n);
void clear(float* x, uint32_t n);

}  // namespace vimo::dsp
