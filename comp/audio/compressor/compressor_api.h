#pragma once
// The compressor's published function table (interface "Processor" of
// library "vimo_compressor", 1.0.2), linked into the program's registry and
// also reachable through its getter.

#include "comp/api/registry.h"
#include "comp/audio/compressor/compressor.h"

extern "C" {

struct vimo_compressor_v1_api_Processor_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*get_default_parameters)(vimo_compressor_v1_Parameters_t* parameters);
  vimo_bool_t (*is_ratio_infinite)(float ratio);
  vimo_ReturnCode_t (*set_parameters)(void* instance, const vimo_compressor_v1_Parameters_t* parameters);
  vimo_ReturnCode_t (*reset)(void* instance);
  vimo_ReturnCode_t (*process)(void* instance, float* const* output, const float* const* input, uint32_t frames);
  vimo_ReturnCode_t (*process_in_place)(void* instance, float* const* channels, uint32_t frames);
};

vimo_compressor_v1_api_Processor_t* vimo_compressor_v1_api_Processor_get(void);

}  // extern "C"
