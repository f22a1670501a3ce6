/*
 * Declares the data that passes between the parameters, the grid lookup and the per-chunk
 * rendering. The chains share one life cycle: count_size adds up the memory, build takes it from
 * an arena and computes the fixed values, and run may then be called once per chunk. Pointers in
 * the parameter structs are borrowed, and the weight arrays belong to the arena, so nothing here
 * frees them.
 */
#pragma once
// Source chains of the render engine: every sound source, image source and
// late-reverb output becomes a contribution to the component buses through a
// short list of named stages.

#include <cstdint>

#include "comp/headphones/api.h"
#include "comp/headphones/bank.h"
#include "comp/headphones/kernels.h"
#include "comp/headphones/room.h"

namespace vimo::headphones {

// Two ears with up to 10 components each.
inline constexpr uint32_t kMaxBuses = 20;

// Buses 0..K-1 belong to ear 0, K..2K-1 to ear 1; 32 floats each.
struct Buses {
  float* data;
  uint32_t k;
  float* ear0(uint32_t i) const { return data + i * kChunk; }
  // Ear 1 starts after k buses, so with k = 4 its bus 1 is bus 5 of the block.
  float* ear1(uint32_t i) const { return data + (k + i) * kChunk; }
};

// Working buffers of one run; ch0 is weighted into ear 0 and ch1 into ear 1.
struct StageFrame {
  alignas(16) float ch0[kChunk];
  alignas(16) float ch1[kChunk];
};

// Position of a direction on a bank's grid, Q23.
struct GridCell {
  // Column and row indices; a pair is equal when the direction lies exactly on the grid.
  int32_t a_lo, a_hi, e_lo, e_hi;
  // Fractions from the lower index toward the higher one, at least 0 and below 1.
  int32_t fa, fe;
};
// False for an empty grid.
bool grid_cell(int32_t azimuth, int32_t elevation, uint32_t azimuths, uint32_t elevations, GridCell& out);

struct PcaWeights {
  // In samples, before any scaling; positive means that ear 0 hears the sound later.
  int32_t itd = 0;
  float* left = nullptr;
  float* right = nullptr;

  static void count_size(memory::SizeCounter& counter, uint32_t k) {
    counter.add(4, uint64_t(k) * 4);
    counter.add(4, uint64_t(k) * 4);
  }
  [[nodiscard]] bool init(memory::Arena& arena, uint32_t k);
  [[nodiscard]] bool compute(uint32_t k, const vimo_headphones_v2_PCABank_t& bank, int32_t azimuth, int32_t elevation,
                             uint32_t sample_rate);
};

// The interpolated interaural delay of a direction (samples); 0 when the
// bank has no grid there.
int32_t itd_of_direction(const vimo_headphones_v2_PCABank_t& bank, int32_t azimuth, int32_t elevation,
                         uint32_t sample_rate);

// Angles are in degrees and the distance in metres, as Q23 values.
struct SourceParameters {
  int32_t azimuth;
  int32_t elevation;
  int32_t distance;
  uint32_t sample_rate;
  // Stretches the travel time of reflections only; the direct sound uses 1.
  float delay_factor;
  ChunkDelay* input;
  // In samples; subtracted from the travel time.
  float reference_delay;
  const vimo_headphones_v2_parameter_PersonalizationInfo_t* personalization;
  float itd_scale;
  int32_t inside_room;
  // 0 reads both ears straight from the input line, 1 delays one ear in the chain's own line.
  int32_t itd_mode;
};

// Must not be copied or moved after build, since its stages point back to it.
struct ExplicitChain {
  StageList stages;
  SourceParameters source;
  int32_t distance_delay;
  float gain;
  PcaWeights weights;
  // Already multiplied by itd_scale, unlike weights.itd.
  int32_t itd;
  ChunkDelay itd_line;

  static void count_size(memory::SizeCounter& counter, const SourceParameters& p);
  static uint32_t delay_needed(const SourceParameters& p);
  [[nodiscard]] bool build(memory::Arena& arena, const SourceParameters& p);
  void set_gain(float g);
  [[nodiscard]] bool run(const float* input, const Buses& buses);
  void reset();
};

struct ReflectionParameters {
  const SourceParameters* source;
  ChunkDelay* input;
  int32_t wall;
  const v2::RoomBox* room;
  int32_t azimuth;
  int32_t elevation;
  int32_t distance;
  // Nonzero inserts the all-pass and makes the chain use itd_line.
  int32_t diffusion;
  float diffusion_delay_factor;
  int32_t order;
};

struct ReflectionChain {
  ReflectionParameters parameters;
  // The last values given to set_parameters.
  float diffusion_rt60;
  float gain_set;
  StageList stages;
  ChunkDelay itd_line;
  int32_t distance_delay;
  float gain;
  PcaWeights weights;
  int32_t itd;
  ChunkAllPass diffusion;

  static void count_size(memory::SizeCounter& counter, const ReflectionParameters& p);
  static uint32_t delay_needed(const ReflectionParameters& p);
  [[nodiscard]] bool build(memory::Arena& arena, const ReflectionParameters& p);
  void set_parameters(float rt60, float g);
  [[nodiscard]] bool run(const Buses& buses);
  void reset();
};

struct OutputDirection {
  int32_t azimuth;
  int32_t elevation;
  int32_t distance;
  uint32_t sample_rate;
  const vimo_headphones_v2_parameter_PersonalizationInfo_t* personalization;
};

// Same weighting as the chains, but without distance, gain or stages; run does the steps directly.
struct ReverbOutput {
  OutputDirection direction;
  PcaWeights weights;
  int32_t itd;
  ChunkDelay itd_line;

  static void count_size(memory::SizeCounter& counter, const OutputDirection& d);
  [[nodiscard]] bool build(memory::Arena& arena, const OutputDirection& d);
  [[nodiscard]] bool run(const float* chunk, const Buses& buses);
  void reset() { itd_line.reset(); }
};

}  // namespace vimo::headphones
