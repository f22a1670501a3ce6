#pragma once
// Function table of the VimoCodec v3 unit encoder ("vimo_codec_encoder",
// "UnitEncoder", 3.3.6), the records that cross it and the metadata block
// every unit carries. The unit encoder turns one block of a multichannel mix
// into the carrier layout, whose lowest bits carry the codec data.
//
// Conventions of every operation: 0 success, 2 for a null instance, 3 for a
// null argument, otherwise one of the codec's codes.

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/vpm/encode.h"
#include "core/std/records.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

// Static parameters of a unit encoder; absent optionals take the encoder's
// defaults.
struct vimo_codec_encoder_v3_unit_encoder_Parameters_t {
  uint32_t sample_rate;      // Hz
  uint32_t original_layout;  // channel mask of the mix to encode
  uint32_t block_size;       // samples per unit
  vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality;
  vimo::Optional<vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t> bit_line;
  vimo::Optional<vimo_bool_t> native_content;
  vimo::Optional<uint32_t> nr_threads;  // the value in its low 8 bits
  vimo::Optional<vimo_bool_t> dither;
  vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t clustering;
  vimo::Optional<uint32_t> reserved_option;
  vimo::Optional<vimo_bool_t> downmix_limiter_enabled;
};

// A gain in dB, or minus infinity.
struct vimo_codec_v3_metadata_Gain_t {
  int32_t minus_infinity;
  float value_in_dB;
};

struct vimo_codec_v3_metadata_OptionalGain_t {
  int32_t present;
  vimo_codec_v3_metadata_Gain_t gain;
};

struct vimo_codec_v3_metadata_PresetStrength_t {
  uint8_t preset;    // 0 .. 15
  uint8_t strength;  // 0 .. 15
};

struct vimo_codec_v3_metadata_LoudnessInstruction_t {
  int32_t kind;  // 0 programme, 1 range, 2 dialog, 3 peak, 4 short, 5 momentary
  vimo_codec_v3_metadata_Gain_t value;
  vimo_codec_v3_metadata_OptionalGain_t value2;
  vimo_codec_v3_metadata_OptionalGain_t value3;
};

// The side information the caller hands to the encoder for the next units.
struct vimo_codec_v3_Metadata_t {
  vimo_codec_v3_metadata_OptionalGain_t primary_downmix_gains[VIMO_CHANNEL_ID_COUNT];    // by original channel
  vimo_codec_v3_metadata_OptionalGain_t secondary_downmix_gains[VIMO_CHANNEL_ID_COUNT];  // by carrier channel
  vimo::Optional<int32_t> room_type;                                                     // 0 .. 3
  vimo::Optional<vimo_codec_v3_metadata_PresetStrength_t> preset_strength;
  uint64_t loudness_instruction_count;  // at most 6
  vimo_codec_v3_metadata_LoudnessInstruction_t loudness_instructions[6];
  uint64_t carrier_instruction_count;
  const vimo_codec_v3_metadata_CarrierDazaInstruction_t* carrier_instructions;  // copied by the encoder
};

struct vimo_codec_encoder_v3_api_UnitEncoder_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*validate)(const vimo_codec_encoder_v3_unit_encoder_Parameters_t* parameters);
  // The carrier mask of an original mask (no instance).
  vimo_ReturnCode_t (*carrier_layout)(uint32_t* out, uint32_t original_layout);
  vimo_ReturnCode_t (*set_metadata)(void* instance, const vimo_codec_v3_Metadata_t* metadata);
  // One unit: the mix in, the carrier channels out.
  vimo_ReturnCode_t (*encode)(void* instance, vimo_Frames_void_t* carrier, const vimo_Frames_const_int32_t* mix);
  // The same with the unit's metadata block and a memory manager of the
  // caller (records of the codec's own headers).
  vimo_ReturnCode_t (*encode_with_manager)(void* instance, void* unit_block, vimo_Frames_void_t* carrier,
                                           const vimo_Frames_const_int32_t* mix, void* manager);
};

// Defined by the encoder library; callers find it through the registry.
vimo_codec_encoder_v3_api_UnitEncoder_t* vimo_codec_encoder_v3_api_UnitEncoder_get(void);

}  // extern "C"
