#pragma once
// Timed production-metadata updates: what changes while the audio runs (bed
// and channel gains, downmix gains, object positions, spreads and gains,
// programme loudness). Conventions are those of content.h.

#include <cstdint>

#include "comp/vpm/content.h"

// Gains used when the Top channel is folded into another layer: one per target
// channel of the movement declared in the configuration.
struct vimo_vpm_v1_TopDownmix_t {
  vimo_bool_t is_default;
  vimo::StaticVector<vimo_Gain_t, 4> gains;
};

struct vimo_vpm_v1_ChannelDownmixGain_t {
  vimo_bool_t is_default;
  vimo_Gain_t value;  // used when is_default is false
};

struct vimo_vpm_v1_IntraLayerGains_t {
  vimo_bool_t is_default;
  vimo::StaticVector<vimo_Gain_t, 2> values;
};

struct vimo_vpm_v1_ChannelDownmixUpdate_t {
  vimo::Optional<vimo_vpm_v1_TopDownmix_t> top_to_height;  // Top only
  vimo::Optional<vimo_vpm_v1_TopDownmix_t> top_to_lower;   // Top only
  vimo::Optional<vimo_vpm_v1_ChannelDownmixGain_t> primary_gain;
  vimo::Optional<vimo_vpm_v1_ChannelDownmixGain_t> secondary_gain;
  vimo::Optional<vimo_vpm_v1_IntraLayerGains_t> intra_layer_gains;
};

struct vimo_vpm_v1_ChannelUpdate_t {
  vimo_channel_Id_t id;
  vimo::Optional<uint32_t> variant_id;
  vimo::Optional<vimo_Gain_t> gain;
  vimo::Optional<vimo_vpm_v1_ChannelDownmixUpdate_t> downmix;
};

struct vimo_vpm_v1_BedUpdate_t {
  uint32_t reference;   // bed id
  uint32_t variant_id;  // bed variant the update applies to
  vimo::Optional<vimo_Gain_t> gain;
  vimo::Vector<vimo_vpm_v1_ChannelUpdate_t> channels;
};

// Cartesian room coordinates.
struct vimo_vpm_v1_Position_t {
  float x;
  float y;
  float z;
};

// Spatial extent along each axis.
struct vimo_vpm_v1_Spread_t {
  float x;
  float y;
  float z;
};

struct vimo_vpm_v1_ObjectUpdate_t {
  uint32_t reference;  // object id
  vimo::Optional<vimo_Gain_t> gain;
  vimo::Optional<vimo_Gain_t> lfe_gain;
  vimo::Optional<vimo_vpm_v1_Position_t> position;
  vimo::Optional<vimo_vpm_v1_Spread_t> spread;
};

enum vimo_vpm_v1_LoudnessStandard_t : int32_t {
  VIMO_VPM_V1_LOUDNESS_STANDARD_EBU_R_128 = 0,
  VIMO_VPM_V1_LOUDNESS_STANDARD_ATSC_A_85 = 1,
  VIMO_VPM_V1_LOUDNESS_STANDARD_ARIB_TR_B32 = 2,
  VIMO_VPM_V1_LOUDNESS_STANDARD_FREE_TV_OP_59 = 3,
  VIMO_VPM_V1_LOUDNESS_STANDARD_ITU_R_BS_1770_4 = 4,
  VIMO_VPM_V1_LOUDNESS_STANDARD_MANUAL = 5,
  VIMO_VPM_V1_LOUDNESS_STANDARD_RESERVED1 = 6,
  VIMO_VPM_V1_LOUDNESS_STANDARD_RESERVED2 = 7,
};

enum vimo_vpm_v1_LoudnessMethod_t : int32_t {
  VIMO_VPM_V1_LOUDNESS_METHOD_ITU_R_BS_1770_4 = 0,
  VIMO_VPM_V1_LOUDNESS_METHOD_USER = 1,
  VIMO_VPM_V1_LOUDNESS_METHOD_DB_RMS = 2,
  VIMO_VPM_V1_LOUDNESS_METHOD_RESERVED = 3,
};

enum vimo_vpm_v1_LoudnessNormalization_t : int32_t {
  VIMO_VPM_V1_LOUDNESS_NORMALIZATION_NONE = 0,
  VIMO_VPM_V1_LOUDNESS_NORMALIZATION_FILE = 1,
  VIMO_VPM_V1_LOUDNESS_NORMALIZATION_LIVE = 2,
  VIMO_VPM_V1_LOUDNESS_NORMALIZATION_RESERVED = 3,
};

// Number of loudness value kinds of a data set.
inline constexpr uint32_t VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT = 9;

// One optional level per value kind, in the order "Program Integrated",
// "Program Loudness Range", "Program Short Term", "Program Momentary",
// "Program True Peak", "Program Short Term Max", "Program Momentary Max",
// "Program True Peak Max", "Speech Integrated".
struct vimo_vpm_v1_LoudnessDataSet_t {
  vimo::Optional<float> levels[VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT];
};

struct vimo_vpm_v1_Loudness_t {
  vimo_vpm_v1_LoudnessStandard_t standard;
  vimo_vpm_v1_LoudnessMethod_t method;
  vimo_vpm_v1_LoudnessNormalization_t normalization;
  vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t> programme_data_set;
  vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t> album_data_set;
  vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t> primary_downmix_data_set;
  vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t> secondary_downmix_data_set;
};

struct vimo_vpm_v1_ProgramUpdate_t {
  uint32_t reference;  // programme id
  vimo::Optional<vimo_vpm_v1_Loudness_t> loudness;
};

// One timed update. `time` counts units of the configuration's
// update_time_scale from the document start, or from the block start inside a
// block. Fields absent in a later update keep their previous value.
struct vimo_vpm_v1_Update_t {
  uint64_t time;
  vimo::Vector<vimo_vpm_v1_BedUpdate_t> beds;
  vimo::Vector<vimo_vpm_v1_ObjectUpdate_t> objects;
  vimo::Vector<vimo_vpm_v1_ProgramUpdate_t> programs;
  vimo_bool_t start_new_track;
};
