#pragma once
// Production-metadata records that describe what a programme consists of:
// programmes, beds with their variants and channels, object groups with their
// objects, switch groups, sources, names and decoder settings.
//
// These are plain records that cross library boundaries: no owning pointers,
// no methods. Lists are a count and a pointer, texts are NUL-terminated and
// may be null, language codes are three characters without terminator.
// Enumerations are 32-bit signed and may hold values outside the listed ones.
// Field order is declaration order and must not change.

#include <cstdint>

#include "comp/vpm/gain.h"
#include "core/std/records.h"
#include "core/std/types.h"

// A display name in one language.
struct vimo_vpm_v1_Name_t {
  char language_code[3];  // ISO 639-3, no terminator
  const char* value;      // NUL-terminated, may be null
};

enum vimo_vpm_v1_GroupType_t : int32_t {
  VIMO_VPM_V1_GROUP_TYPE_BED = 0,
  VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP = 1,
  VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP = 2,
};

// Reference by id to a bed, object group or switch group, with the gain
// applied to it.
struct vimo_vpm_v1_GroupReference_t {
  vimo_vpm_v1_GroupType_t type;
  uint32_t value;
  vimo_Gain_t gain;
};

enum vimo_vpm_v1_StereoDownmixMode_t : int32_t {
  VIMO_VPM_V1_STEREO_DOWNMIX_MODE_LO_RO = 0,
  VIMO_VPM_V1_STEREO_DOWNMIX_MODE_LT_RT_WITHOUT_PHASE_SHIFT = 1,
  VIMO_VPM_V1_STEREO_DOWNMIX_MODE_LT_RT_WITH_PHASE_SHIFT = 2,
};

enum vimo_vpm_v1_SurroundDownmixMode_t : int32_t {
  VIMO_VPM_V1_SURROUND_DOWNMIX_MODE_LO_RO = 0,
  VIMO_VPM_V1_SURROUND_DOWNMIX_MODE_LT_RT_WITHOUT_PHASE_SHIFT = 1,
};

struct vimo_vpm_v1_DownmixMode_t {
  vimo_vpm_v1_StereoDownmixMode_t stereo;
  vimo_vpm_v1_SurroundDownmixMode_t surround;
};

enum vimo_vpm_v1_ProgramKind_t : int32_t {
  VIMO_VPM_V1_PROGRAM_KIND_INTEGRATED_TV_LOUDSPEAKER = 0,
  VIMO_VPM_V1_PROGRAM_KIND_HIGH_QUALITY_LOUDSPEAKER = 1,
  VIMO_VPM_V1_PROGRAM_KIND_MOBILE_LOUDSPEAKER = 2,
  VIMO_VPM_V1_PROGRAM_KIND_MOBILE_HEADPHONES = 3,
  VIMO_VPM_V1_PROGRAM_KIND_HEARING_IMPAIRED_LIGHT = 4,
  VIMO_VPM_V1_PROGRAM_KIND_HEARING_IMPAIRED_HEAVY = 5,
  VIMO_VPM_V1_PROGRAM_KIND_VISUALLY_IMPAIRED = 6,
  VIMO_VPM_V1_PROGRAM_KIND_SPOKEN_SUBTITLE = 7,
  VIMO_VPM_V1_PROGRAM_KIND_LOUDNESS_DRC = 8,
  VIMO_VPM_V1_PROGRAM_KIND_OTHER = 9,
  VIMO_VPM_V1_PROGRAM_KIND_EMERGENCY_WARNING_OPTIONAL = 10,
  VIMO_VPM_V1_PROGRAM_KIND_EMERGENCY_WARNING_MANDATORY = 11,
};

struct vimo_vpm_v1_Program_t {
  vimo_bool_t is_native_content;
  vimo::Vector<vimo_vpm_v1_Name_t> names;
  uint32_t id;
  vimo::Vector<vimo_vpm_v1_GroupReference_t> references;
  vimo::Optional<vimo_vpm_v1_DownmixMode_t> downmix_mode;
  vimo::Optional<vimo_vpm_v1_ProgramKind_t> kind;
};

enum vimo_vpm_v1_BinauralRenderingMode_t : int32_t {
  VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITH_HEAD_TRACKING = 0,
  VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITHOUT_HEAD_TRACKING = 1,
  VIMO_VPM_V1_BINAURAL_RENDERING_MODE_DISALLOW = 2,
};

// Ambisonics component order.
enum vimo_vpm_v1_ChannelOrder_t : int32_t {
  VIMO_VPM_V1_CHANNEL_ORDER_FUMA = 0,
  VIMO_VPM_V1_CHANNEL_ORDER_AMBIX = 1,
};

enum vimo_vpm_v1_TopDownmixMovement_t : int32_t {
  VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS = 0,
  VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_TRIO = 1,
  VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_FRONT = 2,
  VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_MID = 3,
  VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_DEFAULT = 4,
};

// How a top channel is folded into smaller layouts; only T, TL and TR may
// carry movements.
struct vimo_vpm_v1_ChannelDownmix_t {
  vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t> top_to_height;
  vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t> top_to_lower;
};

struct vimo_vpm_v1_Channel_t {
  vimo_channel_Id_t id;
  // Several channels of one bed variant may share an id when they carry
  // distinct variant numbers; the one without is the main variant.
  vimo::Optional<uint32_t> variant_id;
  vimo_bool_t is_on_screen;
  uint32_t source_id;
  vimo_vpm_v1_ChannelDownmix_t downmix;
};

struct vimo_vpm_v1_AmbisonicsChannel_t {
  vimo_ambisonics_channel_Id_t id;
  uint32_t source_id;
};

struct vimo_vpm_v1_BedConfigurationChannels_t {
  vimo_vpm_v1_BinauralRenderingMode_t binaural_rendering_mode;
  vimo::Vector<vimo_vpm_v1_Channel_t> channels;  // at most 31
};

struct vimo_vpm_v1_BedConfigurationAmbisonicsChannels_t {
  vimo_vpm_v1_BinauralRenderingMode_t binaural_rendering_mode;
  uint8_t order;
  vimo_vpm_v1_ChannelOrder_t channel_order;
  vimo::Vector<vimo_vpm_v1_AmbisonicsChannel_t> channels;
};

// Left and right ear signals.
struct vimo_vpm_v1_BedConfigurationBinauralChannels_t {
  vimo_vpm_v1_Channel_t channels[2];
};

enum vimo_vpm_v1_BedChannels_Tag_t : uint32_t {
  VIMO_VPM_V1_BED_CHANNELS_PLAIN = 0,
  VIMO_VPM_V1_BED_CHANNELS_AMBISONICS = 1,
  VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC = 2,
  VIMO_VPM_V1_BED_CHANNELS_BINAURAL = 3,
};

// Tagged union: only the alternative selected by `tag` is meaningful.
struct vimo_vpm_v1_BedChannels_t {
  uint32_t tag;
  union {
    vimo_vpm_v1_BedConfigurationChannels_t plain;
    vimo_vpm_v1_BedConfigurationAmbisonicsChannels_t ambisonics;
    vimo_vpm_v1_BedConfigurationChannels_t vimo_codec;
    vimo_vpm_v1_BedConfigurationBinauralChannels_t binaural;
  };
};

// Present when a bed's audio arrives already coded by the earlier codec.
struct vimo_vpm_v1_VimoCodecInputBedConfig_t {
  uint32_t original_layout;  // 31-bit channel mask
  uint32_t block_size;
  vimo_bool_t is_transcoding_allowed;
};

struct vimo_vpm_v1_BedVariant_t {
  uint32_t id;
  vimo_vpm_v1_BedChannels_t channels;
  vimo::Optional<vimo_vpm_v1_VimoCodecInputBedConfig_t> vc_bed_config;
};

struct vimo_vpm_v1_Range_t {
  float min;
  float max;
};

// How far a listener may change a group's gain, offsets in dB.
struct vimo_vpm_v1_GainInteractivity_t {
  vimo_bool_t allow_mute;
  vimo_vpm_v1_Range_t relative_range;
};

struct vimo_vpm_v1_PositionInteractivity_t {
  vimo_vpm_v1_Range_t relative_x;
  vimo_vpm_v1_Range_t relative_y;
  vimo_vpm_v1_Range_t relative_z;
};

struct vimo_vpm_v1_Bed_t {
  vimo::Vector<vimo_vpm_v1_Name_t> names;
  vimo::Optional<vimo_vpm_v1_GainInteractivity_t> gain_interactivity;
  uint32_t id;
  vimo::Vector<vimo_vpm_v1_BedVariant_t> variants;
};

enum vimo_vpm_v1_ObjectKind_t : int32_t {
  VIMO_VPM_V1_OBJECT_KIND_NONE = 0,
  VIMO_VPM_V1_OBJECT_KIND_DIALOG = 1,
  VIMO_VPM_V1_OBJECT_KIND_MUSIC = 2,
  VIMO_VPM_V1_OBJECT_KIND_EFFECT = 3,
  VIMO_VPM_V1_OBJECT_KIND_AMBIANCE = 4,
  VIMO_VPM_V1_OBJECT_KIND_MIXED = 5,
  VIMO_VPM_V1_OBJECT_KIND_COMMENTARY = 6,
  VIMO_VPM_V1_OBJECT_KIND_HEARING_IMPAIRED = 7,
  VIMO_VPM_V1_OBJECT_KIND_AUDIO_DESCRIPTION = 8,
};

// Position, spread and gains of an object come with timed updates.
struct vimo_vpm_v1_Object_t {
  uint32_t id;
  vimo::Optional<uint32_t> uid;
  vimo_vpm_v1_ObjectKind_t kind;
  vimo_bool_t is_snapped_to_nearest_speaker;
  vimo_bool_t is_on_screen;
  uint32_t source_id;
};

struct vimo_vpm_v1_ObjectGroup_t {
  uint32_t id;
  vimo::Vector<vimo_vpm_v1_Name_t> names;
  vimo::Optional<char[3]> language_code;
  vimo::Optional<vimo_vpm_v1_GainInteractivity_t> gain_interactivity;
  vimo_vpm_v1_BinauralRenderingMode_t binaural_rendering_mode;
  vimo::Optional<vimo_vpm_v1_PositionInteractivity_t> position_interactivity;
  vimo::Vector<vimo_vpm_v1_Object_t> objects;
};

// Mutually exclusive object groups; a listener chooses one.
struct vimo_vpm_v1_SwitchGroup_t {
  uint32_t id;
  vimo::Vector<vimo_vpm_v1_Name_t> names;
  vimo::Vector<uint32_t> object_group_ids;
  uint32_t default_group_id;
};

struct vimo_vpm_v1_Source_t {
  uint32_t id;
  uint32_t audio_stream_idx;  // input stream that carries the source
  vimo::Vector<vimo_vpm_v1_Name_t> names;
  vimo::Optional<uint32_t> quantization_bit_depth;
};

// Automatic-upmix settings carried to the decoder.
struct vimo_vpm_v1_VimoMatic_t {
  uint8_t preset;
  uint8_t strength;
};

// Headphone room settings carried to the decoder.
struct vimo_vpm_v1_VimoHeadphones_t {
  uint32_t version;
  float room_size;
  float speaker_distance;
  float lfe_level;
  float er_level;
  float lr_level;
  float damping;
};
