/*
 * Gives the text for an enum value or a union tag, and null for a value that has none, so callers
 * must be ready for null. Most functions pass the value to lookup() with a table whose rows follow
 * the enum's numeric order; a few use the shared tables of name_tables.h with null as the
 * fallback. Nothing compares the order of a table with its enum, so an inserted or moved
 * enumerator needs the same change in the table.
 */
#include "comp/vpm/enum_text.h"

#include <array>
#include <cstddef>

#include "comp/base/name_tables.h"

namespace vimo::vpm::v1 {
namespace {

// Looks a value up in a table of consecutive texts starting at `first`.
template <std::size_t N>
const char* lookup(const std::array<const char*, N>& texts, int64_t value, int64_t first = 0) {
  // With first = -2, the value -2 gives row 0 and 1 gives row 3. The 64-bit type holds each
  // int32_t and uint32_t value exactly, so the subtraction cannot wrap for them.
  const int64_t index = value - first;
  // The test for negative values must come before the cast to size_t, which would turn -1 into a
  // huge index. A value of 3 with five texts and first = -2 gives 5, just past the end, and
  // returns null.
  if (index < 0 || index >= static_cast<int64_t>(N)) return nullptr;
  return texts[static_cast<std::size_t>(index)];
}

constexpr std::array<const char*, 3> kGroupType{"Bed", "ObjectGroup", "SwitchGroup"};
constexpr std::array<const char*, 3> kBinauralRenderingMode{"allow_binaural_rendering_with_head_tracking",
                                                            "allow_binaural_rendering_without_head_tracking",
                                                            "disallow_binaural_rendering"};
constexpr std::array<const char*, 9> kObjectKind{
    "None", "Dialog", "Music", "Effect", "Ambiance", "Mixed", "Commentary", "HearingImpaired", "AudioDescription"};
// One row longer than the surround table below: value 2 has a text for stereo and gives null for
// surround.
constexpr std::array<const char*, 3> kStereoDownmixMode{"LoRo", "LtRtWithoutPhaseShift", "LtRtWithPhaseShift"};
constexpr std::array<const char*, 2> kSurroundDownmixMode{"LoRo", "LtRtWithoutPhaseShift"};
constexpr std::array<const char*, 2> kBitRateType{"CBR", "CVBR"};
constexpr std::array<const char*, 3> kPerformanceType{"MaximumEfficiency", "JustInTime", "MaximumSpeed"};
// Row 0 belongs to the value -2, so this table works only with the matching first argument in
// text_of().
constexpr std::array<const char*, 5> kQualityLevel{"UltraLow", "Low", "Medium", "High", "Custom"};
constexpr std::array<const char*, 4> kWaveformCodingType{"Lossless", "Transparent", "Lossy", "VimoCodec"};
constexpr std::array<const char*, 3> kDownmixToInputLayoutType{"BuiltIn", "Fallback", "Forced"};
// Default comes first and the rest falls from Best to Minimal, unlike kQualityLevel, which rises.
constexpr std::array<const char*, 6> kCodecQuality{"Default", "Best", "High", "Medium", "Low", "Minimal"};
constexpr std::array<const char*, 4> kClusterAlgo{"GVM", "GVMOldRef", "GVMOldFast", "Quantization"};
constexpr std::array<const char*, 4> kRoomType{"NotIndicated", "XCurve1", "XCurve2", "Small"};
constexpr std::array<const char*, 4> kUserPreset{"HomeCinema", "Lounge", "MovieTheater", "ConcertHall"};
constexpr std::array<const char*, 2> kHRTFPreset{"HPV2", "Generic2"};
constexpr std::array<const char*, 4> kPerformancePreset{"Low", "Medium", "High", "Full"};
// Value 3 yields "_reserved" and not null, so a text alone does not show that the value is in use.
constexpr std::array<const char*, 4> kLoudnessNormalization{"None", "File", "Live", "_reserved"};
// Sized by the enum's count: an extra text does not compile, while a missing one leaves a null
// entry at the end, which lookup() returns as if the value were unknown.
constexpr std::array<const char*, VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT> kLoudnessLevel{
    "Program Integrated",    "Program Loudness Range", "Program Short Term",
    "Program Momentary",     "Program True Peak",      "Program Short Term Max",
    "Program Momentary Max", "Program True Peak Max",  "Speech Integrated"};
constexpr std::array<const char*, 4> kBedChannelsTag{"Plain", "Ambisonics", "VimoCodec", "Binaural"};
constexpr std::array<const char*, 3> kEncodeParametersTag{"VimoZuV1", "VimoCodecV3", "VimoHeadphonesV2"};
constexpr std::array<const char*, 2> kBinauralRenderConfigTag{"VimoHeadphonesV2", "PreRendered"};

}  // namespace

const char* text_of(vimo_vpm_v1_GroupType_t v) { return lookup(kGroupType, v); }
const char* text_of(vimo_vpm_v1_BinauralRenderingMode_t v) { return lookup(kBinauralRenderingMode, v); }
const char* text_of(vimo_vpm_v1_ChannelOrder_t v) { return names::text_at(names::kChannelOrders, v, nullptr); }
const char* text_of(vimo_vpm_v1_ObjectKind_t v) { return lookup(kObjectKind, v); }
const char* text_of(vimo_vpm_v1_ProgramKind_t v) { return names::text_at(names::kProgramKinds, v, nullptr); }
const char* text_of(vimo_vpm_v1_StereoDownmixMode_t v) { return lookup(kStereoDownmixMode, v); }
const char* text_of(vimo_vpm_v1_SurroundDownmixMode_t v) { return lookup(kSurroundDownmixMode, v); }
const char* text_of(vimo_vpm_v1_TopDownmixMovement_t v) {
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  return v < 0 ? nullptr : names::top_downmix_movement_name(static_cast<uint32_t>(v), nullptr);
}
const char* text_of(vimo_vpm_v1_ZuV1BitRateType_t v) { return lookup(kBitRateType, v); }
const char* text_of(vimo_vpm_v1_ZuV1PerformanceType_t v) { return lookup(kPerformanceType, v); }
// The only enum here that starts below zero. Without -2, Medium (0) would read as "UltraLow".
const char* text_of(vimo_vpm_v1_ZuV1QualityLevel_t v) { return lookup(kQualityLevel, v, -2); }
const char* text_of(vimo_vpm_v1_ZuV1WaveformCodingType_t v) { return lookup(kWaveformCodingType, v); }
const char* text_of(vimo_vpm_v1_DownmixToInputLayoutType_t v) { return lookup(kDownmixToInputLayoutType, v); }
const char* text_of(vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t v) { return lookup(kCodecQuality, v); }
const char* text_of(vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t v) { return lookup(kClusterAlgo, v); }
const char* text_of(vimo_RoomType_t v) { return lookup(kRoomType, v); }
const char* text_of(vimo_headphones_v2_parameter_UserPreset_t v) { return lookup(kUserPreset, v); }
const char* text_of(vimo_headphones_v2_parameter_HRTFPreset_t v) { return lookup(kHRTFPreset, v); }
const char* text_of(vimo_headphones_v2_parameter_PerformancePreset_t v) { return lookup(kPerformancePreset, v); }
const char* text_of(vimo_vpm_v1_LoudnessStandard_t v) { return names::text_at(names::kLoudnessStandards, v, nullptr); }
const char* text_of(vimo_vpm_v1_LoudnessMethod_t v) { return names::text_at(names::kLoudnessMethods, v, nullptr); }
const char* text_of(vimo_vpm_v1_LoudnessNormalization_t v) { return lookup(kLoudnessNormalization, v); }

// This function and the tag functions below take a plain uint32_t, the type in which the unions
// store their tags. Widening keeps 4294967295 positive, so it falls past the end of the table and
// gives null.
const char* loudness_level_text(uint32_t index) { return lookup(kLoudnessLevel, index); }
const char* bed_channels_tag_text(uint32_t tag) { return lookup(kBedChannelsTag, tag); }
const char* encode_parameters_tag_text(uint32_t tag) { return lookup(kEncodeParametersTag, tag); }
const char* binaural_render_config_tag_text(uint32_t tag) { return lookup(kBinauralRenderConfigTag, tag); }

}  // namespace vimo::vpm::v1
