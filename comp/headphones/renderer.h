#pragma once
// Renderer 2.0.3: an instance in caller memory that renders N source
// channels and optional LFE channels into a stereo pair, 32 frames at a time.

#include <cstdint>

#include "comp/headphones/api.h"
#include "comp/headphones/chains.h"
#include "comp/headphones/late_reverb.h"
#include "comp/headphones/room.h"

namespace vimo::headphones::v2 {

inline constexpr uint32_t kScratchBytes = 5888;
inline constexpr uint32_t kEngineScratchBytes = 3712;  // buses, reverb input and outputs

// 10^(0.05 x) in single precision; exactly 0 at -144 dB or below.
float lin(float db);

vimo_ReturnCode_t validate_static(const vimo_headphones_v2_parameter_Static_t* s);
vimo_ReturnCode_t validate_dynamic(const vimo_headphones_v2_parameter_Dynamic_t& d, uint64_t source_count);

// Sources whose position lies strictly inside the room box.
uint32_t count_sources_in_room(const vimo_headphones_v2_parameter_Static_t& s);
fixed::Vector source_position(const vimo_headphones_v2_parameter_Source_t& source);

struct EngineDynamic {
  float explicit_gain;
  float diffusion_rt60;
  float early_reflections_gain;
  float late_reverb_gain;
  float late_reverb_damping;
  float late_reverb_rt60;
  uint64_t send_count;
  const float* sends_db;
};

struct Engine {
  const vimo_headphones_v2_parameter_Static_t* parameters;
  EngineDynamic dynamic;
  ExplicitChain* explicit_chains;
  ReflectionChain* reflection_chains;
  uint32_t reflection_count;
  ReverbOutput* reverb_outputs;
  uint32_t reverb_output_count;
  float smallest_distance;
  ChunkDelay* input_delays;
  uint32_t inside_count;
  ChunkDelay* first_order_delays;
  ChunkDelay* second_order_delays;
  WallFilter* first_order_filters;
  WallFilter* second_order_filters;
  int32_t* inside_index;  // per source: its index among the inside sources, or -1
  float* send_gains;
  LateReverb* late_reverb;
  uint32_t components;
  ComponentFilter* left_filters;
  ComponentFilter* right_filters;
  uint8_t* scratch;  // caller scratch of kScratchBytes, or null

  static void count_size(memory::SizeCounter& counter, const vimo_headphones_v2_parameter_Static_t& s);
  [[nodiscard]] bool construct(memory::Arena& arena, const vimo_headphones_v2_parameter_Static_t& s,
                               const RoomBox& room);
  [[nodiscard]] bool set_dynamic(const EngineDynamic& d);
  // Adds the binaural render of one chunk of every source to the two chunks.
  [[nodiscard]] bool process(const float* const* sources, float* left, float* right);
  void reset();

 private:
  bool process_in(const float* const* sources, float* left, float* right, uint8_t* work);
  bool build_chains(memory::Arena& arena, const RoomBox& room);
};

struct LfeMixer {
  float distance_normalizer;
  int32_t normalize;
  float gain;
};

struct Renderer {
  vimo_headphones_v2_parameter_Static_t parameters;
  vimo_headphones_v2_parameter_Dynamic_t dynamic;
  LfeMixer lfe;
  Engine engine;
  float main_gain;
  RoomBox room;
  const float** source_chunks;
  const float** lfe_chunks;

  static uint32_t instance_size(const vimo_headphones_v2_parameter_Static_t* s);
  static Renderer* construct(void* memory, const vimo_headphones_v2_parameter_Static_t* s);
  vimo_ReturnCode_t set_dynamic_parameters(const vimo_headphones_v2_parameter_Dynamic_t* d);
  vimo_ReturnCode_t process(const vimo_headphones_v2_Frames_t* sources, const vimo_headphones_v2_Frames_t* lfe,
                            vimo_Frames_void_t* output);
  void reset() { engine.reset(); }
};

// The direction of late-reverb output i of n.
fixed::Direction reverb_output_direction(uint32_t n, uint32_t i);

}  // namespace vimo::headphones::v2
