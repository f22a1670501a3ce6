#pragma once
// The node-based room-centric panners: the reference panner 3.0.0 beta 1
// ("vimo_lyrpan_ref", published in the registry, the slots of 1.0.1) and
// the internal copy 3.0.0 beta 0 ("vimo_lyrpan", reached through its getters
// only) that object panning uses: it lays speakers out from a channel mask
// and returns gains by channel id.

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/lyrpan/node/gain_engine.h"
#include "comp/lyrpan/room_centric_panner.h"
#include "core/std/memory_manager.h"

extern "C" {

struct vimo_lyrpan_ref_v3_api_RoomCentricPanner_t {
  VIMO_LYRPAN_PANNER_SLOTS
};

vimo_lyrpan_ref_v3_api_RoomCentricPanner_t* vimo_lyrpan_ref_v3_api_RoomCentricPanner_get(void);

typedef struct vimo_lyrpan_v3_Speaker_ {
  float x;
  float y;
  float z;
  int32_t channel_id;  // bit number of the channel in the channel mask
} vimo_lyrpan_v3_Speaker_t;

typedef struct vimo_lyrpan_v3_SpeakerList_ {
  uint64_t count;
  vimo_lyrpan_v3_Speaker_t* speakers;
} vimo_lyrpan_v3_SpeakerList_t;

typedef struct vimo_lyrpan_v3_RoomCentricPanner_Parameters_ {
  uint64_t count;
  const vimo_lyrpan_v3_Speaker_t* speakers;
  const vimo_memory_Manager_* manager;  // borrowed; null for a heap of its own
} vimo_lyrpan_v3_RoomCentricPanner_Parameters_t;

struct vimo_lyrpan_v3_api_RoomCentricPanner_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*set_gain)(void* instance, float gain);
  vimo_ReturnCode_t (*set_position)(void* instance, float x, float y, float z);
  vimo_ReturnCode_t (*set_spread)(void* instance, float x, float y, float z);
  vimo_ReturnCode_t (*set_snap_to_speaker)(void* instance, int32_t flag);
  vimo_ReturnCode_t (*set_group_trim)(void* instance, int32_t zone, float value);
  vimo_ReturnCode_t (*set_neighbour_normalisation)(void* instance, int32_t flag);
  vimo_ReturnCode_t (*get_channel_gains)(void* instance, float* values, uint32_t length);
};

struct vimo_lyrpan_v3_api_SpeakerLayout_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*layout_from_mask)(int32_t mask, vimo_lyrpan_v3_SpeakerList_t* out,
                                        const vimo_memory_Manager_* manager);
  vimo_ReturnCode_t (*effective_mask)(int32_t mask, int32_t* out);
};

vimo_lyrpan_v3_api_RoomCentricPanner_t* vimo_lyrpan_v3_api_RoomCentricPanner_get(void);
vimo_lyrpan_v3_api_SpeakerLayout_t* vimo_lyrpan_v3_api_SpeakerLayout_get(void);

}  // extern "C"

namespace vimo::lyrpan {

namespace ref {

struct Instance {
  uint32_t count = 0;
  uint32_t ramp_delay = 0;
  vector::Dynamic<float> current;
  vector::Dynamic<float> target;
  vector::Dynamic<float> step;
  Panner engine;
};

void* construct(void* memory, const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t* parameters) noexcept;
void destruct(Instance* instance) noexcept;
vimo_ReturnCode_t init_instance(Instance& instance, const vimo_lyrpan_v1_SpeakerLayout_t& layout, uint32_t ramp_delay,
                                const memory::Manager& manager) noexcept;
vimo_ReturnCode_t process(Instance& instance, uint64_t n, const float* input, float** outputs) noexcept;

}  // namespace ref

namespace v3 {

struct Instance {
  vector::Dynamic<float> gains;
  vector::Dynamic<uint32_t> channel_ids;
  Panner engine;
};

void* construct(void* memory, const vimo_lyrpan_v3_RoomCentricPanner_Parameters_t* parameters) noexcept;
void destruct(Instance* instance) noexcept;
vimo_ReturnCode_t init_instance(Instance& instance, const vimo_lyrpan_v3_RoomCentricPanner_Parameters_t& p,
                                const memory::Manager& manager) noexcept;
vimo_ReturnCode_t get_channel_gains(Instance& instance, float* values, uint32_t length) noexcept;

// The mask without the low-frequency bits 3 and 20, and without bit 30 when
// bit 2 is set.
uint32_t effective_mask(uint32_t mask) noexcept;
// Speakers of a pair-complete mask in fixed order into `out` (capacity
// out->count; count written back). 1 for an invalid or unplaceable mask or
// too small a capacity.
vimo_ReturnCode_t fill_layout_from_mask(uint32_t mask, vimo_lyrpan_v3_SpeakerList_t* out) noexcept;
// The same into records allocated from `manager`; 8 when that fails.
vimo_ReturnCode_t layout_from_mask(uint32_t mask, vimo_lyrpan_v3_SpeakerList_t* out,
                                   const vimo_memory_Manager_* manager) noexcept;

}  // namespace v3
}  // namespace vimo::lyrpan
