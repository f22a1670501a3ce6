#pragma once
// Function table of the VimoCodec v3 stream decoder ("vimo_codec_decoder",
// "StreamDecoder", 3.3.6) and the records that cross it. The decoder turns a
// continuous stream of carrier PCM, one fixed-size block per call, back into
// the original channels, delayed by a fixed latency; it reports the metadata
// of every unit it outputs through the unit callback.
//
// Conventions of every operation: 0 success, 2 for a null instance, 3 for a
// null argument, otherwise one of the codec's codes (396 to 422).

#include <cstdint>

#include "comp/api/registry.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

// Static parameters of a stream decoder.
struct vimo_codec_decoder_v3_stream_decoder_Parameters_t {
  uint32_t sample_rate;        // Hz: 44100, 48000, 88200 or 96000
  uint32_t block_size;         // samples per decode call: a positive multiple of 32
  uint32_t max_input_layout;   // mask of the carrier channels that may be offered
  uint32_t max_output_layout;  // mask of the channels that may be written
  uint32_t decode_backs;       // bool: Lb and Rb take part in unit detection
};

// One downmix gain of a unit: meaningful only when `present` is non-zero.
struct vimo_codec_decoder_v3_stream_decoder_Gain_t {
  uint32_t present;
  float gain_in_dB;
};

// What the decoder knows of the unit whose first sample it is outputting.
struct vimo_codec_decoder_v3_stream_decoder_UnitInfo_t {
  int64_t position;  // output position of the unit's first sample (input start + latency)
  uint32_t length;   // samples
  // Primary downmix gains by original channel id.
  vimo_codec_decoder_v3_stream_decoder_Gain_t primary_downmix_gains[VIMO_CHANNEL_ID_COUNT];
  // Secondary downmix gains by carrier channel id (0 to 8).
  vimo_codec_decoder_v3_stream_decoder_Gain_t secondary_downmix_gains[9];
};

// kind 0: the detection state changed; kind 1: the decoding state changed.
// The callee reads the new value through the table's state getters.
typedef void (*vimo_codec_decoder_v3_stream_decoder_StateCallback_t)(void* user, int32_t kind);

// Called inside `decode` with each unit whose output starts in that call; the
// record is valid only during the call.
typedef void (*vimo_codec_decoder_v3_stream_decoder_UnitCallback_t)(
    void* user, const vimo_codec_decoder_v3_stream_decoder_UnitInfo_t* unit);

struct vimo_codec_decoder_v3_api_StreamDecoder_t {
  vimo_api_Descriptor_t header;
  // 398 for an unsupported sample rate, then 413 to 416 for the block size
  // and the two layouts; 3 for null.
  vimo_ReturnCode_t (*validate)(const vimo_codec_decoder_v3_stream_decoder_Parameters_t* parameters);
  // Function first, then the user pointer. 0.
  vimo_ReturnCode_t (*set_state_callback)(void* instance, vimo_codec_decoder_v3_stream_decoder_StateCallback_t function,
                                          void* user);
  // Function first, then the user pointer. 0.
  vimo_ReturnCode_t (*set_unit_callback)(void* instance, vimo_codec_decoder_v3_stream_decoder_UnitCallback_t function,
                                         void* user);
  // The output delay in samples.
  vimo_ReturnCode_t (*latency)(void* instance, uint32_t* out);
  // 1 while units are being found, else 0.
  vimo_ReturnCode_t (*detection_state)(void* instance, uint32_t* out);
  // The original layout of the units being decoded, 0 when none.
  vimo_ReturnCode_t (*decoding_state)(void* instance, uint32_t* out);
  // Pushes one block of the carrier channels of `input_layout` and writes the
  // block that is due at the output; `output_layout` receives the union of
  // the layouts written (the original layout where units were decoded, the
  // carrier layout where the carrier passed through).
  vimo_ReturnCode_t (*decode)(void* instance, const vimo_Frames_const_int32_t* input, uint32_t input_layout,
                              vimo_Frames_void_t* output, uint32_t* output_layout);
};

// Defined by the decoder library; engine code finds the table through the
// component registry.
vimo_codec_decoder_v3_api_StreamDecoder_t* vimo_codec_decoder_v3_api_StreamDecoder_get(void);

}  // extern "C"

namespace vimo::codec::v3 {

inline constexpr const char* kDecoderLibrary = "vimo_codec_decoder";
inline constexpr const char* kStreamDecoderInterface = "StreamDecoder";
inline constexpr int32_t kVersionMajor = 3;
inline constexpr int32_t kVersionMinor = 3;
inline constexpr int32_t kVersionPatch = 6;

}  // namespace vimo::codec::v3

namespace vimo::codec::v3 {

// The stream decoder table of this build from the component registry; null
// when the build links no decoder library.
inline const vimo_codec_decoder_v3_api_StreamDecoder_t* find_stream_decoder() {
  const vimo_api_Descriptor_t* found = nullptr;
  if (vimo_api_get(&found, kDecoderLibrary, kStreamDecoderInterface, kVersionMajor, kVersionMinor, kVersionPatch,
                   VIMO_API_BETA_RELEASE, api::git_hash()) != VIMO_RC_OK) {
    return nullptr;
  }
  return reinterpret_cast<const vimo_codec_decoder_v3_api_StreamDecoder_t*>(found);
}

}  // namespace vimo::codec::v3
