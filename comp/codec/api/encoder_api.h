#pragma once
// Function tables of the VimoCodec v3 encoder library ("vimo_codec_encoder",
// 3.3.6) beside the unit encoder's (unit_encoder_api.h): stream encoder and
// stream resampler, and the unit encoder's defaults by quality and parameter
// check. The tables' getters are defined with their objects.

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/codec/api/codec_types.h"
#include "comp/codec/api/unit_encoder_api.h"
#include "comp/vpm/encode.h"
#include "core/std/memory_manager.h"
#include "core/std/records.h"
#include "core/std/return_code.h"

extern "C" {

// Static parameters of a stream encoder: the unit grid starts at
// `unit_origin` (units begin at unit_origin + k x unit_block_size), the
// input's first sample sits at `start_position`, and the output follows the
// input `latency` samples later.
struct vimo_codec_encoder_v3_stream_encoder_Parameters_t {
  uint32_t original_layout;
  uint32_t sample_rate;
  uint32_t block_size;  // frames per encode call
  uint32_t unit_block_size;
  uint32_t latency;
  uint32_t start_position;
  uint32_t unit_origin;
  vimo_codec_v3_metadata_OptionalGain_t primary_downmix_gains[VIMO_CHANNEL_ID_COUNT];
  vimo_codec_v3_metadata_OptionalGain_t secondary_downmix_gains[VIMO_CHANNEL_ID_COUNT];
};

struct vimo_codec_encoder_v3_stream_resampler_Parameters_t {
  uint32_t carrier_layout;
  uint32_t input_sample_rate;
  uint32_t output_sample_rate;
  uint32_t quality;
  vimo::Optional<uint32_t> nr_threads;
};

struct vimo_codec_encoder_v3_api_StreamEncoder_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*latency)(uint32_t* out, uint32_t block_size, uint32_t unit_block_size, uint64_t start_position,
                               uint64_t unit_origin);
  vimo_ReturnCode_t (*validate)(const void* parameters);
  vimo_ReturnCode_t (*carrier_layout)(uint32_t* out, uint32_t original_layout);
  vimo_ReturnCode_t (*encode)(void* instance, vimo_Frames_void_t* carrier, const vimo_Frames_const_int32_t* mix);
  vimo_ReturnCode_t (*drain)(void* instance);
};

struct vimo_codec_encoder_v3_api_StreamResampler_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*validate)(const vimo_codec_encoder_v3_stream_resampler_Parameters_t* parameters);
  vimo_ReturnCode_t (*latency)(void* instance, uint32_t* out);
  vimo_ReturnCode_t (*is_transcoding)(void* instance, uint32_t* out);
  vimo_ReturnCode_t (*original_layout)(void* instance, uint32_t* out);
  vimo_ReturnCode_t (*process)(void* instance, const vimo_Frames_const_int32_t* input, vimo_Frames_void_t* output);
};

// Defined with their objects; callers find them through the registry.
vimo_codec_encoder_v3_api_StreamEncoder_t* vimo_codec_encoder_v3_api_StreamEncoder_get(void);
vimo_codec_encoder_v3_api_StreamResampler_t* vimo_codec_encoder_v3_api_StreamResampler_get(void);

}  // extern "C"

namespace vimo::codec::v3 {

inline constexpr const char* kEncoderLibrary = "vimo_codec_encoder";
inline constexpr uint32_t kUnitEncoderInstanceSize = 12624;
inline constexpr uint32_t kStreamEncoderInstanceSize = 2056;
inline constexpr uint32_t kStreamResamplerInstanceSize = 8;

// The clustering defaults of a quality (also for callers that build a
// clustering record of their own).
vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t default_clustering(
    vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality);

// Fills every absent option with its default: quality Default becomes High;
// the bit line, native content, threads (hardware concurrency - 1 when it
// lies in 0 to 255, else 0), dither, the reserved option, the downmix
// limiter and the clustering fields by quality.
vimo_codec_encoder_v3_unit_encoder_Parameters_t default_options(
    const vimo_codec_encoder_v3_unit_encoder_Parameters_t& parameters);

// Checks completed parameters in this order: block size (404), bit line
// limits 3 to 12 (1), an original layout with a carrier (396), sample rate
// (398), centers_max not 0 (1), a known clustering algorithm (1).
vimo_ReturnCode_t check_parameters(const vimo_codec_encoder_v3_unit_encoder_Parameters_t& parameters);

// The unit encoder's `validate`: defaults first, then the check; 3 for null.
vimo_ReturnCode_t validate_unit_encoder_parameters(const vimo_codec_encoder_v3_unit_encoder_Parameters_t* parameters);

}  // namespace vimo::codec::v3
