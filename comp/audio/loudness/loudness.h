#pragma once
// Running loudness meter: K-weighted block energies, momentary and
// short-term windows, gated integrated loudness and loudness range.

#include <cstdint>
#include <deque>
#include <vector>

#include "comp/audio/biquad_step.h"
#include "core/std/return_code.h"

extern "C" {

struct vimo_loudness_v1_parameter_Static_t {
  uint32_t sample_rate;  // Hz
};

// All loudness values in LUFS; -144 means "not measured yet".
struct vimo_loudness_v1_Values_t {
  float sample_peak;
  int32_t sample_peak_channel;
  float momentary;
  float short_term;
  float integrated;
  float absolute_gated;
  float range;  // LU
};

// Frames handed to `process`: only the frame count, the channel count and
// the channel pointers are read.
struct vimo_loudness_v1_Frames_t {
  uint32_t frame_size;
  uint32_t sample_rate;
  uint32_t bit_depth;
  uint32_t channel_count;
  const float* const* channels;
};

}  // extern "C"

namespace vimo::loudness {

// Marks a loudness value that has not been measured.
inline constexpr float kUnmeasured = -144.0f;
// Block size assumed by `update` and `push_block` when given 0 or less.
inline constexpr int kDefaultBlockSize = 1024;
// Bound of the gated-block and short-term histories.
inline constexpr std::size_t kMaxHistory = 1000000;

// 10 log10(energy) - 0.691, or -144 below 10^-14.4.
float energy_to_loudness(float energy);
// The absolute gate: energies of at least 10^-7 take part in integration.
bool passes_absolute_gate(float energy);

// K-weighting of one channel: the pre-filter shelf followed by the RLB
// high-pass, designed for the sample rate it was last set for.
class KWeighting {
 public:
  static constexpr int kStages = 2;

  // Sets both stages from the published 48 kHz coefficients, which serve at
  // every rate, clears their states and records the rate.
  void set_coefficients(int sample_rate);
  int sample_rate() const { return sample_rate_; }
  const dsp::BiquadCoefficients& stage(int i) const { return stages_[i]; }

  // Filters `frames` samples of `input` and returns the sum of the squared
  // filtered samples; `peak` receives the largest square.
  double filter_energy(const float* input, int frames, float& peak);

 private:
  dsp::BiquadCoefficients stages_[kStages]{};
  float state_[kStages][2]{};
  int sample_rate_ = 0;
};

class Calculator {
 public:
  explicit Calculator(float sample_rate);

  vimo_ReturnCode_t process(const vimo_loudness_v1_Frames_t& frames);
  void update(int block_size);
  void push_block(int block_size);
  void add_to_last_block(float energy);
  float get_last_block();
  void reset();
  void set_integration_enabled(int enabled) { integration_enabled_ = enabled; }
  void set_weighted_channels(int32_t first, int32_t second) {
    weighted_[0] = first;
    weighted_[1] = second;
  }
  const vimo_loudness_v1_Values_t& values() const { return values_; }

 private:
  int blocks_in(double seconds, int block_size) const;
  void integrate(float momentary, float short_term, int block_size);
  void update_range();
  void store_levels(float momentary, float short_term);

  vimo_loudness_v1_Values_t values_;
  int integration_enabled_ = 1;
  float sample_rate_ = 48000.0f;
  int32_t weighted_[2] = {-1, -1};
  int gating_counter_ = 0;
  std::deque<float> blocks_;
  std::deque<float> gated_;
  std::deque<float> short_terms_;
  float absolute_mean_ = 0.0f;
  float relative_mean_ = 0.0f;
  std::vector<KWeighting> filters_;
};

}  // namespace vimo::loudness
