/*
 * Each enumeration gets one function with the same parameter list, so that it can be handed over
 * as a Describer, for instance to dump_text or describe_optional. The inline helpers spell the
 * type names and are shared with the describers of other metadata records.
 */
#pragma once
// Describers of the production-metadata enumerations and of the codec and
// headphone enumerations that the metadata records carry.

#include "comp/naft/describe.h"
#include "comp/vpm/config.h"
#include "comp/vpm/encode.h"
#include "comp/vpm/update.h"

namespace vimo::naft {

// C type names of the metadata records and of the headphone parameters.
inline std::string vpm_type(const char* short_name) { return c_type_name({"vimo", "vpm", "v1"}, short_name); }
// UserPreset, for example, becomes vimo_headphones_v2_parameter_UserPreset_t.
inline std::string headphones_type(const char* short_name) {
  return c_type_name({"vimo", "headphones", "v2", "parameter"}, short_name);
}

// Only declares. The options parameter is there to keep the common signature, although the
// enumeration describers ignore it. The macro is undefined again below so that it does not reach
// the files that include this header.
#define VIMO_NAFT_ENUM_DESCRIBER(name, type) \
  Result describe_##name(Scope& scope, const type* value, const PrintOptions& options)

VIMO_NAFT_ENUM_DESCRIBER(vpm_ChannelOrder, vimo_vpm_v1_ChannelOrder_t);
VIMO_NAFT_ENUM_DESCRIBER(RoomType, vimo_RoomType_t);
VIMO_NAFT_ENUM_DESCRIBER(BinauralRenderingMode, vimo_vpm_v1_BinauralRenderingMode_t);
VIMO_NAFT_ENUM_DESCRIBER(ZuV1BitRateType, vimo_vpm_v1_ZuV1BitRateType_t);
VIMO_NAFT_ENUM_DESCRIBER(ZuV1PerformanceType, vimo_vpm_v1_ZuV1PerformanceType_t);
VIMO_NAFT_ENUM_DESCRIBER(ZuV1QualityLevel, vimo_vpm_v1_ZuV1QualityLevel_t);
VIMO_NAFT_ENUM_DESCRIBER(ZuV1WaveformCodingType, vimo_vpm_v1_ZuV1WaveformCodingType_t);
VIMO_NAFT_ENUM_DESCRIBER(DownmixToInputLayoutType, vimo_vpm_v1_DownmixToInputLayoutType_t);
VIMO_NAFT_ENUM_DESCRIBER(GroupType, vimo_vpm_v1_GroupType_t);
VIMO_NAFT_ENUM_DESCRIBER(ObjectKind, vimo_vpm_v1_ObjectKind_t);
VIMO_NAFT_ENUM_DESCRIBER(StereoDownmixMode, vimo_vpm_v1_StereoDownmixMode_t);
VIMO_NAFT_ENUM_DESCRIBER(SurroundDownmixMode, vimo_vpm_v1_SurroundDownmixMode_t);
VIMO_NAFT_ENUM_DESCRIBER(TopDownmixMovement, vimo_vpm_v1_TopDownmixMovement_t);
VIMO_NAFT_ENUM_DESCRIBER(ClusterAlgo, vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t);
VIMO_NAFT_ENUM_DESCRIBER(parameter_Quality, vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t);
VIMO_NAFT_ENUM_DESCRIBER(HRTFPreset, vimo_headphones_v2_parameter_HRTFPreset_t);
VIMO_NAFT_ENUM_DESCRIBER(PerformancePreset, vimo_headphones_v2_parameter_PerformancePreset_t);
VIMO_NAFT_ENUM_DESCRIBER(UserPreset, vimo_headphones_v2_parameter_UserPreset_t);
// Defined by hand in the source file, not by the macro used for the others, because its text comes
// from a lookup by number.
VIMO_NAFT_ENUM_DESCRIBER(DazaOpcode, vimo_codec_v3_metadata_DazaOpcode_t);

#undef VIMO_NAFT_ENUM_DESCRIBER

}  // namespace vimo::naft
