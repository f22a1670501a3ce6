#pragma once
// What the parametric object coder is set up with.

#include <cstdint>
#include <span>

#include "comp/base/zu/schema_types.h"

struct vimo_lyrpan_v3_api_RoomCentricPanner_t;

namespace vimo::zu::poc {

struct Settings {
  uint64_t block_length = 0;
  uint64_t sample_rate = 0;  // 32000, 44100 or 48000
  uint64_t bed_index = 0;
  int32_t bed_variant_index = 0;
  std::span<const uint32_t> object_groups;
  const vimo_zu_schema_Config_t* config = nullptr;
  // Every object's stream index must lie below it.
  uint64_t stream_count = 1024;
  // The panner implementation; the built-in one when null.
  const vimo_lyrpan_v3_api_RoomCentricPanner_t* panner = nullptr;
};

struct Parameters {
  uint32_t is_frequency_resolution_high = 0;  // fine band table
  uint32_t is_time_resolution_high = 0;       // frames of 512 samples, else 1024
  uint32_t quantizer_step_ix = 0;             // 0..3
};

}  // namespace vimo::zu::poc
