/*
 * Lays out the C-callable entry points for a meter that callers hold only as an opaque instance
 * pointer, whose life is bounded by the header's construct and destruct.
 */
#pragma once
// The loudness calculator's published function table (interface
// "Calculator" of library "vimo_loudness", 1.0.0).

#include "comp/api/registry.h"
#include "comp/audio/loudness/loudness.h"

extern "C" {

struct vimo_loudness_v1_api_Calculator_t {
  // Kept first so that the header and the table share one address, letting a header found in the
  // registry lead back to the entries.
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*process)(void* instance, const vimo_loudness_v1_Frames_t* frames);
  vimo_ReturnCode_t (*update)(void* instance, int block_size);
  vimo_ReturnCode_t (*get_values)(void* instance, vimo_loudness_v1_Values_t* values);
  vimo_ReturnCode_t (*get_last_block)(void* instance, float* energy);
  vimo_ReturnCode_t (*set_integration_enabled)(void* instance, int enabled);
  vimo_ReturnCode_t (*add_to_last_block)(void* instance, float energy);
  vimo_ReturnCode_t (*push_block)(void* instance, int block_size);
  vimo_ReturnCode_t (*reset)(void* instance);
  vimo_ReturnCode_t (*set_weighted_channels)(void* instance, int32_t first, int32_t second);
};

vimo_loudness_v1_api_Calculator_t* vimo_loudness_v1_api_Calculator_get(void);

}  // extern "C"
