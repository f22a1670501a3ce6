#pragma once
// The function table "Encoder" of library "vimo_zu_encoder" 1.0.0 beta 7:
// one Zu stream encoded block by block into framed blobs that the caller
// receives through its two buffer callbacks.

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/vpm/block.h"
#include "core/std/return_code.h"
#include "core/std/types.h"
#include "v3denc/encode/zu/encoder_object.h"

extern "C" {

typedef vimo::zu::encoder::v1::StaticParameters vimo_zu_encoder_v1_parameter_Static_t;
typedef void (*vimo_zu_encoder_v1_BufferCallback_t)(vimo_binary_Buffer_t* buffer, void* user_data);

struct vimo_zu_encoder_v1_api_Encoder_t {
  vimo_api_Descriptor_t header;
  // The decoder latency of a block size at a sample rate: samples into a,
  // blocks into b. Needs no instance.
  vimo_ReturnCode_t (*query)(uint32_t* a, uint32_t* b, uint32_t block_size, uint32_t sample_rate);
  vimo_ReturnCode_t (*encode)(void* instance, const vimo_Frames_const_int32_t* input,
                              const vimo_vpm_v1_Block_t* metadata, vimo_zu_encoder_v1_BufferCallback_t prepare,
                              vimo_zu_encoder_v1_BufferCallback_t ready, void* user_data);
  vimo_ReturnCode_t (*flush)(void* instance, vimo_zu_encoder_v1_BufferCallback_t prepare,
                             vimo_zu_encoder_v1_BufferCallback_t ready, void* user_data);
  vimo_ReturnCode_t (*enable_logging)(void* instance, const char* directory);
};

vimo_zu_encoder_v1_api_Encoder_t* vimo_zu_encoder_v1_api_Encoder_get(void);

}  // extern "C"
