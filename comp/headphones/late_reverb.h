#pragma once
// Late reverberation: a feedback delay network of 4, 8 or 16 lines, each with
// up to four all-pass diffusers and a damping shelf, mixed by a rotation
// network whose angle a triangle oscillator can modulate.

#include <cstdint>

#include "comp/headphones/kernels.h"

namespace vimo::headphones {

struct LateReverbConfig {
  float pre_delay;
  float damping_frequency;
  int32_t modulation_enabled;
  float modulation_strength;
  float modulation_frequency;
  int32_t high_pass_enabled;
  float high_pass_frequency;
  uint32_t sample_rate;
  int32_t line_set;      // 0, 1, 2: 4, 8, 16 lines
  int32_t output_count;  // 0..3: 1, 2, 4, 8 outputs
  int32_t all_pass_count;
};

inline constexpr uint32_t kLateReverbScratchBytes = 2176;  // 16 line chunks and one input chunk
inline constexpr uint32_t kMaxLines = 16;

// Delay of a table value (samples at 44100 Hz) at another rate.
uint32_t scale_delay(uint32_t value, uint32_t sample_rate);
// 4 << line_set lines; 0 for a setting outside 0..2.
uint32_t line_count(int32_t line_set);
// Table row of line i (main delay, all-passes 1 to 4) at 44100 Hz.
const uint16_t* line_row(uint32_t lines, uint32_t i);

struct LateReverb {
  struct Line {
    ChunkAllPass all_pass[4];
    const dsp::BiquadCoefficients* shelf;
    float shelf_state[2];
    ChunkDelay main;
    uint32_t length;
    float gain;
    uint32_t total_delay;
  };

  LateReverbConfig config;
  float gain;
  float damping;
  float rt60;
  dsp::BiquadCoefficients high_pass;
  float high_pass_state[2];
  ChunkDelay pre_delay_line;
  uint32_t pre_delay;
  dsp::BiquadCoefficients input_shelf;
  float input_shelf_state[2];
  Line lines[kMaxLines];
  uint32_t line_total;
  dsp::BiquadCoefficients damping_shelf;
  RotationNetwork rotation;
  float depth;
  float frequency;
  float phase;
  float* scratch;  // caller scratch of kLateReverbScratchBytes, or null

  static void count_size(memory::SizeCounter& counter, const LateReverbConfig& config);
  // False for settings outside their ranges, a scratch under 2176 bytes, an
  // arena that runs out or an all-pass under 32 samples.
  [[nodiscard]] bool init(memory::Arena& arena, const LateReverbConfig& config, void* scratch_memory,
                          uint64_t scratch_size);
  void set_parameters(float gain, float damping, float rt60);
  // n output chunks (n = 1 << output_count) are overwritten.
  [[nodiscard]] bool process(const float* input, float* const* outputs);
  void reset();

 private:
  bool process_in(const float* input, float* const* outputs, float* work);
};

}  // namespace vimo::headphones
