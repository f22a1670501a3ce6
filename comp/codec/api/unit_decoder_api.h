#pragma once
// Function table of the VimoCodec v3 unit decoder ("vimo_codec_decoder",
// "UnitDecoder", 3.3.6): one whole unit block per call, carrier channels in,
// the channels of the original layout out.

#include <cstdint>

#include "comp/api/registry.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

struct vimo_codec_decoder_v3_unit_decoder_Parameters_t {
  uint32_t carrier_layout;  // one of the eight carrier layouts
  uint32_t block_size;      // samples per unit
  uint32_t sample_rate;     // Hz
};

struct vimo_codec_decoder_v3_api_UnitDecoder_t {
  vimo_api_Descriptor_t header;
  // 396 for an unsupported carrier, then 404 for the block size, then 398
  // for the rate; 3 for null.
  vimo_ReturnCode_t (*validate)(const vimo_codec_decoder_v3_unit_decoder_Parameters_t* parameters);
  // The largest layout a carrier restores; 396 for an unsupported carrier.
  vimo_ReturnCode_t (*max_output_layout)(uint32_t* out, uint32_t carrier_layout);
  // Decodes one unit block; `original_layout` receives the layout the units
  // name, and every channel of it needs a buffer in `output`.
  vimo_ReturnCode_t (*decode)(void* instance, const vimo_Frames_const_int32_t* carrier, vimo_Frames_void_t* output,
                              uint32_t* original_layout);
};

vimo_codec_decoder_v3_api_UnitDecoder_t* vimo_codec_decoder_v3_api_UnitDecoder_get(void);

}  // extern "C"
