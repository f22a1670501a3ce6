#pragma once
// Records of the VimoCodec v3 decoders that carry side information: gain
// values, loudness entries and the metadata unit block that describes one
// unit block of every carrier channel (the caller's metadata block is the
// unit encoder's, unit_encoder_api.h). C records: fixed field order, fixed
// widths.

#include <cstdint>

#include "comp/codec/api/unit_encoder_api.h"
#include "comp/vpm/encode.h"
#include "core/std/records.h"
#include "core/std/types.h"

extern "C" {

// Gains, loudness entries and preset pairs are the records of the caller's
// metadata block (unit_encoder_api.h): one form from the caller through the
// units to the decoders.

struct vimo_codec_v3_SecondaryGains_t {
  vimo_codec_v3_metadata_Gain_t gains[VIMO_CHANNEL_ID_COUNT];  // by carrier channel id
};

struct vimo_codec_v3_EncoderVersion_t {
  uint8_t bytes[3];
};

// One original channel of a group.
struct vimo_codec_v3_metadata_GroupChannel_t {
  int32_t channel;
  int32_t attenuation_present;
  uint8_t attenuation_code;
};

// One carrier channel of a unit block.
struct vimo_codec_v3_metadata_Group_t {
  int32_t carrier_channel;
  uint8_t quantization_bit_depth;  // audio bits d
  int32_t group_size;              // 0 to 3
  vimo_codec_v3_metadata_GroupChannel_t channels[3];
  int32_t parameters[5];  // parameter 0, 1, ... (two words: reverse wire order)
  uint32_t codebook_value_bits;
  uint64_t codebook_count;  // entries: values for 2 channels, pairs for 3
  int32_t* codebook;        // count values, or count pairs (first, second)
  uint32_t rice_parameter;
  uint64_t index_count;
  int32_t* indices;
  int32_t limit_present;
  uint8_t limit_code;
};

// Everything the units of one unit block say.
struct vimo_codec_v3_MetadataUnitBlock_t {
  uint32_t block_size;
  uint32_t original_layout;
  int32_t native_content;
  uint8_t version_major;
  uint8_t version_minor;
  vimo::Optional<vimo_codec_v3_metadata_PresetStrength_t> preset_strength;
  uint64_t instruction_count;  // loudness entries
  vimo_codec_v3_metadata_LoudnessInstruction_t instructions[6];
  vimo::Optional<vimo_codec_v3_SecondaryGains_t> secondary_downmix_gains;
  vimo::Optional<int32_t> room_type;
  uint64_t carrier_instruction_count;
  vimo_codec_v3_metadata_CarrierDazaInstruction_t* carrier_instructions;
  vimo::Optional<vimo_codec_v3_EncoderVersion_t> encoder_version;
  vimo::Optional<uint32_t> build_identifier;
  uint64_t group_count;
  vimo_codec_v3_metadata_Group_t groups[8];
};

}  // extern "C"
