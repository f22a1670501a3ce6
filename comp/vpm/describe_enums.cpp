/*
 * Writes enumeration values as a C type name, a signed number and a text, and reports kPrinted.
 * Most describers are stamped out by one macro and go through named, which takes the text from the
 * text_of overload for the type. The opcode describer stands apart because its text is looked up
 * by number. None of them reads the print options, and each one dereferences its value, so the
 * pointer must not be null.
 */
#include "comp/vpm/describe_enums.h"

#include "comp/vpm/enum_text.h"
#include "comp/vpm/opcode_name.h"

namespace vimo::naft {

namespace {

// For example, ClusterAlgo becomes vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t.
std::string encoder_parameter_type(const char* short_name) {
  return c_type_name({"vimo", "codec", "encoder", "v3", "unit", "encoder", "parameter"}, short_name);
}

// The cast to int32_t keeps negative numbers, so a quality level of -1 prints as -1. A number
// without a name is no error: its text is empty and the result is still kPrinted.
template <typename E>
Result named(Scope& scope, const std::string& type, const E* value) {
  describe_enum(scope, type, static_cast<int32_t>(*value), vpm::v1::text_of(*value));
  return kPrinted;
}

}  // namespace

// The name is pasted after describe_ and has to agree with the declaration in the header; a
// mismatch would define a different function and leave the declared one undefined at link time.
// The type_text expression is evaluated on each call.
#define VIMO_NAFT_NAMED(name, type, type_text)                                   \
  Result describe_##name(Scope& scope, const type* value, const PrintOptions&) { \
    return named(scope, type_text, value);                                       \
  }

VIMO_NAFT_NAMED(vpm_ChannelOrder, vimo_vpm_v1_ChannelOrder_t, vpm_type("ChannelOrder"))
VIMO_NAFT_NAMED(RoomType, vimo_RoomType_t, c_type_name({"vimo"}, "RoomType"))
VIMO_NAFT_NAMED(BinauralRenderingMode, vimo_vpm_v1_BinauralRenderingMode_t, vpm_type("BinauralRenderingMode"))
VIMO_NAFT_NAMED(ZuV1BitRateType, vimo_vpm_v1_ZuV1BitRateType_t, vpm_type("ZuV1BitRateType"))
VIMO_NAFT_NAMED(ZuV1PerformanceType, vimo_vpm_v1_ZuV1PerformanceType_t, vpm_type("ZuV1PerformanceType"))
VIMO_NAFT_NAMED(ZuV1QualityLevel, vimo_vpm_v1_ZuV1QualityLevel_t, vpm_type("ZuV1QualityLevel"))
VIMO_NAFT_NAMED(ZuV1WaveformCodingType, vimo_vpm_v1_ZuV1WaveformCodingType_t, vpm_type("ZuV1WaveformCodingType"))
VIMO_NAFT_NAMED(DownmixToInputLayoutType, vimo_vpm_v1_DownmixToInputLayoutType_t, vpm_type("DownmixToInputLayoutType"))
VIMO_NAFT_NAMED(GroupType, vimo_vpm_v1_GroupType_t, vpm_type("GroupType"))
VIMO_NAFT_NAMED(ObjectKind, vimo_vpm_v1_ObjectKind_t, vpm_type("ObjectKind"))
VIMO_NAFT_NAMED(StereoDownmixMode, vimo_vpm_v1_StereoDownmixMode_t, vpm_type("StereoDownmixMode"))
VIMO_NAFT_NAMED(SurroundDownmixMode, vimo_vpm_v1_SurroundDownmixMode_t, vpm_type("SurroundDownmixMode"))
VIMO_NAFT_NAMED(TopDownmixMovement, vimo_vpm_v1_TopDownmixMovement_t, vpm_type("TopDownmixMovement"))
VIMO_NAFT_NAMED(ClusterAlgo, vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t,
                encoder_parameter_type("ClusterAlgo"))
VIMO_NAFT_NAMED(parameter_Quality, vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t,
                encoder_parameter_type("Quality"))
VIMO_NAFT_NAMED(HRTFPreset, vimo_headphones_v2_parameter_HRTFPreset_t, headphones_type("HRTFPreset"))
VIMO_NAFT_NAMED(PerformancePreset, vimo_headphones_v2_parameter_PerformancePreset_t,
                headphones_type("PerformancePreset"))
VIMO_NAFT_NAMED(UserPreset, vimo_headphones_v2_parameter_UserPreset_t, headphones_type("UserPreset"))

#undef VIMO_NAFT_NAMED

Result describe_DazaOpcode(Scope& scope, const vimo_codec_v3_metadata_DazaOpcode_t* value, const PrintOptions&) {
  // One number serves both as the printed value and as the key of the name lookup: 64 gives
  // Attenuate, while 5 gives an empty text.
  const auto number = static_cast<int32_t>(*value);
  describe_enum(scope, c_type_name({"vimo", "codec", "v3", "metadata"}, "DazaOpcode"), number,
                v3denc::v1::parameter_opcode_name(number));
  return kPrinted;
}

}  // namespace vimo::naft
