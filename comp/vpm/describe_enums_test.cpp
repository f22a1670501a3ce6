/*
 * Checks the enumeration describers by turning plain numbers into enumeration values and comparing
 * the leaves they print. A few values are compared with their complete heading; the long tables
 * look only at the str leaf. Numbers without a name are tested too, and they must print with an
 * empty text.
 */
#include "comp/vpm/describe_enums.h"

#include <gtest/gtest.h>

#include <string>

#include "comp/naft/dump_text.h"

namespace vimo::naft {
namespace comp_vpm_describe_enums_test {

// T is deduced from the describer, so a call needs only the number and the function. The number
// does not have to belong to a named enumerator.
template <typename T>
std::string leaves(int32_t number, Describer<T> describe) {
  const T value = static_cast<T>(number);
  return first_leaves(dump_text(&value, describe));
}

std::string str_of(const std::string& line) { return str_leaf(line); }

// Compares whole headings, one or more for each family of type names, since the prefix differs
// between them. The -1 checks that the sign survives.
TEST(VpmEnumDescribers, TypeNameKindAndSignedValue) {
  EXPECT_EQ(leaves(-1, describe_ZuV1QualityLevel),
            "(type:vimo_vpm_v1_ZuV1QualityLevel_t)(kind:Enum)(value:-1)(str:Low)");
  EXPECT_EQ(leaves(1, describe_ClusterAlgo),
            "(type:vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t)(kind:Enum)(value:1)(str:GVMOldRef)");
  EXPECT_EQ(leaves(3, describe_UserPreset),
            "(type:vimo_headphones_v2_parameter_UserPreset_t)(kind:Enum)(value:3)(str:ConcertHall)");
  EXPECT_EQ(leaves(3, describe_RoomType), "(type:vimo_RoomType_t)(kind:Enum)(value:3)(str:Small)");
  EXPECT_EQ(leaves(64, describe_DazaOpcode),
            "(type:vimo_codec_v3_metadata_DazaOpcode_t)(kind:Enum)(value:64)(str:Attenuate)");
}

TEST(VpmEnumDescribers, NamesByNumber) {
  // Keeps the printed line and not just its text, so that a failing row shows the type and number
  // it came from.
  struct Case {
    std::string line;
    const char* name;
  };
  // Several rows sit on the edge of a range. Quality levels are named at -2 and 2 but not at -3
  // and 3, and object kinds stop having names after 8.
  const Case cases[] = {
      {leaves(-2, describe_ZuV1QualityLevel), "UltraLow"},
      {leaves(0, describe_ZuV1QualityLevel), "Medium"},
      {leaves(2, describe_ZuV1QualityLevel), "Custom"},
      {leaves(3, describe_ZuV1QualityLevel), ""},
      {leaves(-3, describe_ZuV1QualityLevel), ""},
      {leaves(1, describe_vpm_ChannelOrder), "AmbiX"},
      {leaves(2, describe_vpm_ChannelOrder), ""},
      {leaves(2, describe_BinauralRenderingMode), "disallow_binaural_rendering"},
      {leaves(1, describe_ZuV1BitRateType), "CVBR"},
      {leaves(2, describe_ZuV1PerformanceType), "MaximumSpeed"},
      {leaves(3, describe_ZuV1WaveformCodingType), "VimoCodec"},
      {leaves(2, describe_DownmixToInputLayoutType), "Forced"},
      {leaves(2, describe_GroupType), "SwitchGroup"},
      {leaves(8, describe_ObjectKind), "AudioDescription"},
      {leaves(9, describe_ObjectKind), ""},
      {leaves(2, describe_StereoDownmixMode), "LtRtWithPhaseShift"},
      {leaves(2, describe_SurroundDownmixMode), ""},
      {leaves(4, describe_TopDownmixMovement), "Default"},
      {leaves(5, describe_parameter_Quality), "Minimal"},
      {leaves(1, describe_HRTFPreset), "Generic2"},
      {leaves(3, describe_PerformancePreset), "Full"},
      {leaves(4, describe_RoomType), ""},
      {leaves(-1, describe_GroupType), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(str_of(c.line), c.name) << c.line;
}

TEST(VpmEnumDescribers, OpcodeNames) {
  // Opcodes have gaps inside their range: 4 has a name and 5 has none. The last rows step just
  // outside, to 145 and -1.
  const std::pair<int32_t, const char*> cases[] = {{0, "Stop"},
                                                   {4, "Dummy_8_2"},
                                                   {5, ""},
                                                   {14, "Dummy_32_14"},
                                                   {30, "ChannelInputConf"},
                                                   {71, "Vimomatic_PresetStrength"},
                                                   {100, "EncoderVersion"},
                                                   {110, "EncoderGitHash"},
                                                   {133, "LoudnessDialog"},
                                                   {144, "Dummy_32_13"},
                                                   {145, ""},
                                                   {-1, ""}};
  for (const auto& [number, name] : cases) EXPECT_EQ(str_of(leaves(number, describe_DazaOpcode)), name) << number;
  // Counts the named numbers from 0 to 144, so a name added or lost between the rows above is
  // noticed as well: 59 of the 145 must have a text.
  int named = 0;
  for (int32_t i = 0; i <= 144; ++i) named += str_of(leaves(i, describe_DazaOpcode)).empty() ? 0 : 1;
  EXPECT_EQ(named, 59);
}

}  // namespace comp_vpm_describe_enums_test
}  // namespace vimo::naft
