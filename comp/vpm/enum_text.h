#pragma once
// Texts of the production-metadata enumerations and union alternatives. Each
// lookup gives the text of a listed value and null for any other value (a
// document may hold values outside the listed ones).

#include <cstdint>

#include "comp/vpm/config.h"
#include "comp/vpm/update.h"

namespace vimo::vpm::v1 {

const char* text_of(vimo_vpm_v1_GroupType_t value);
const char* text_of(vimo_vpm_v1_BinauralRenderingMode_t value);
const char* text_of(vimo_vpm_v1_ChannelOrder_t value);
const char* text_of(vimo_vpm_v1_ObjectKind_t value);
const char* text_of(vimo_vpm_v1_ProgramKind_t value);
const char* text_of(vimo_vpm_v1_StereoDownmixMode_t value);
const char* text_of(vimo_vpm_v1_SurroundDownmixMode_t value);
const char* text_of(vimo_vpm_v1_TopDownmixMovement_t value);
const char* text_of(vimo_vpm_v1_ZuV1BitRateType_t value);
const char* text_of(vimo_vpm_v1_ZuV1PerformanceType_t value);
const char* text_of(vimo_vpm_v1_ZuV1QualityLevel_t value);
const char* text_of(vimo_vpm_v1_ZuV1WaveformCodingType_t value);
const char* text_of(vimo_vpm_v1_DownmixToInputLayoutType_t value);
const char* text_of(vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t value);
const char* text_of(vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t value);
const char* text_of(vimo_RoomType_t value);
const char* text_of(vimo_headphones_v2_parameter_UserPreset_t value);
const char* text_of(vimo_headphones_v2_parameter_HRTFPreset_t value);
const char* text_of(vimo_headphones_v2_parameter_PerformancePreset_t value);
const char* text_of(vimo_vpm_v1_LoudnessStandard_t value);
const char* text_of(vimo_vpm_v1_LoudnessMethod_t value);
const char* text_of(vimo_vpm_v1_LoudnessNormalization_t value);

// Name of a loudness value kind, the index into a data set's levels (0 to 8).
const char* loudness_level_text(uint32_t index);

// Alternative texts of the tagged unions.
const char* bed_channels_tag_text(uint32_t tag);            // "Plain" ... "Binaural"
const char* encode_parameters_tag_text(uint32_t tag);       // "VimoZuV1" ...
const char* binaural_render_config_tag_text(uint32_t tag);  // "VimoHeadphonesV2", "PreRendered"

}  // namespace vimo::vpm::v1
