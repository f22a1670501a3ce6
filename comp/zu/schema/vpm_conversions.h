#pragma once
// Conversions from production-metadata enumerations and settings to the
// schema. Each answers false and leaves its output untouched for a value
// outside the accepted range; the enumerations keep their numbers.

#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
#include "comp/vpm/content.h"
#include "comp/vpm/update.h"

namespace vimo::zu::schema {

[[nodiscard]] bool convert_level_kind(int32_t kind, uint32_t& out);
bool convert_loudness_standard(vimo_vpm_v1_LoudnessStandard_t in, vimo_zu_user_LoudnessStandard_t& out);
[[nodiscard]] bool convert_loudness_method(vimo_vpm_v1_LoudnessMethod_t in, vimo_zu_user_LoudnessMethod_t& out);
bool convert_loudness_normalization(vimo_vpm_v1_LoudnessNormalization_t in, vimo_zu_user_LoudnessNormalization_t& out);
[[nodiscard]] bool copy_loudness_levels(const vimo_vpm_v1_LoudnessDataSet_t& in, vimo_zu_user_LoudnessDataSet_t& out);
bool convert_stereo_downmix_mode(vimo_vpm_v1_StereoDownmixMode_t in, vimo_zu_schema_StereoDownmixMode_t& out);
[[nodiscard]] bool convert_surround_downmix_mode(vimo_vpm_v1_SurroundDownmixMode_t in,
                                                 vimo_zu_schema_SurroundDownmixMode_t& out);
// The metadata orders stereo before surround, the schema surround first.
[[nodiscard]] bool convert_downmix_mode(const vimo_vpm_v1_DownmixMode_t& in, vimo_zu_schema_DownmixMode_t& out);
bool convert_program_kind(vimo_vpm_v1_ProgramKind_t in, vimo_zu_user_ProgramKind_t& out);
[[nodiscard]] bool copy_matic(const vimo_vpm_v1_VimoMatic_t& in, vimo_zu_user_ExtensionVimoMatic_t& out);
// Version 0 only; room size, speaker distance and damping limited to [0, 1],
// the three levels to [-51, 12] dB.
[[nodiscard]] bool convert_headphones(const vimo_vpm_v1_VimoHeadphones_t& in,
                                      vimo_zu_user_ExtensionVimoHeadphones_t& out);

}  // namespace vimo::zu::schema
