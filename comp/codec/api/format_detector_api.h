#pragma once
// Function table of the VimoCodec v3 format detector ("vimo_codec_decoder",
// "FormatDetector", 3.3.6) and the records that cross it. The detector tells
// whether PCM carries codec units, 32 samples of 24-bit data per call, and
// reports stretches of the stream as codec or not, and optionally what the
// units say about the original content.
//
// Conventions of every operation: 0 success, 2 for a null instance, 3 for a
// null argument, otherwise one of the codec's codes.

#include <cstdint>

#include "comp/api/registry.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

// Samples per `process` call.
inline constexpr uint32_t VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE = 32;

// Static parameters of a format detector.
struct vimo_codec_decoder_v3_format_detector_Parameters_t {
  uint32_t max_channel_count;   // channels a layout may hold
  uint32_t sample_rate;         // Hz
  uint32_t segment_length;      // samples between reports while no unit is found; 0 means 32
  uint32_t confirmation_count;  // hysteresis of the reported state
  uint32_t check_crc;           // bool: report a unit as codec only when its CRCs match
  uint64_t start_position;      // stream position of the first sample
  uint32_t analyse_metadata;    // bool: parse the embedded metadata of confirmed units
};

// A stretch of the stream and what it was found to be.
struct vimo_codec_decoder_v3_format_detector_Segment_t {
  uint64_t start;
  uint32_t length;
  uint32_t state;       // 1 codec, 0 no codec (after the hysteresis)
  uint32_t confidence;  // 1 .. confirmation_count + 1
};

struct vimo_codec_decoder_v3_format_detector_UnitEvent_t {
  uint64_t position;
  int32_t offset;  // relative to the current block
  uint32_t kind;   // 0 unit start, 1 unit complete, 2 sync lost
  uint32_t length;
};

struct vimo_codec_decoder_v3_format_detector_Gain_t {
  uint32_t minus_infinity;
  float value_in_dB;
};

struct vimo_codec_decoder_v3_format_detector_OptionalGain_t {
  uint32_t present;
  vimo_codec_decoder_v3_format_detector_Gain_t gain;
};

// What the units of a codec segment say about the original content.
struct vimo_codec_decoder_v3_format_detector_Metadata_t {
  // The original channel each carrier channel stands for; 31 while unnamed.
  uint32_t roles[VIMO_CHANNEL_ID_COUNT];
  uint32_t original_layout;                                                                     // channel mask
  vimo_codec_decoder_v3_format_detector_OptionalGain_t primary_gains[VIMO_CHANNEL_ID_COUNT];    // by original channel
  vimo_codec_decoder_v3_format_detector_OptionalGain_t secondary_gains[VIMO_CHANNEL_ID_COUNT];  // by carrier channel
};

typedef void (*vimo_codec_decoder_v3_format_detector_SegmentCallback_t)(
    void* user, const vimo_codec_decoder_v3_format_detector_Segment_t* segment);
typedef void (*vimo_codec_decoder_v3_format_detector_MetadataCallback_t)(
    void* user, const vimo_codec_decoder_v3_format_detector_Metadata_t* metadata);
typedef void (*vimo_codec_decoder_v3_format_detector_UnitEventCallback_t)(
    void* user, const vimo_codec_decoder_v3_format_detector_UnitEvent_t* event, int32_t offset, uint32_t length);

struct vimo_codec_decoder_v3_api_FormatDetector_t {
  vimo_api_Descriptor_t header;
  // The user pointer first, then the function. 0.
  vimo_ReturnCode_t (*set_segment_callback)(void* instance, void* user,
                                            vimo_codec_decoder_v3_format_detector_SegmentCallback_t function);
  // Stored only when the detector analyses metadata. 0.
  vimo_ReturnCode_t (*set_metadata_callback)(void* instance, void* user,
                                             vimo_codec_decoder_v3_format_detector_MetadataCallback_t function);
  vimo_ReturnCode_t (*set_unit_event_callback)(void* instance, void* user,
                                               vimo_codec_decoder_v3_format_detector_UnitEventCallback_t function);
  // The stream position after the last processed block.
  vimo_ReturnCode_t (*position)(void* instance, uint64_t* out);
  // One block of 32 samples of the channels of `layout`; the callbacks run
  // inside the call.
  vimo_ReturnCode_t (*process)(void* instance, const vimo_Frames_const_int32_t* frames, uint32_t layout);
};

// Defined by the decoder library; engine code finds the table through the
// component registry.
vimo_codec_decoder_v3_api_FormatDetector_t* vimo_codec_decoder_v3_api_FormatDetector_get(void);

}  // extern "C"
