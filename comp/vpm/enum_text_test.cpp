/*
 * Spot-checks the text lookups for enumerations, loudness levels and union tags, pairing listed
 * values with values outside the lists, which must give null instead of a neighbouring text.
 */
#include "comp/vpm/enum_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vimo::vpm::v1 {
namespace comp_vpm_enum_text_test {

// Turns a null result into a visible marker. Building a std::string from null is undefined, and
// comparing two `const char*` with EXPECT_EQ would compare addresses, not characters.
std::string text(const char* t) { return t == nullptr ? "<null>" : t; }

TEST(EnumText, ListedValuesAndUnlistedOnes) {
  EXPECT_EQ(text(text_of(VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP)), "SwitchGroup");
  EXPECT_EQ(text(text_of(static_cast<vimo_vpm_v1_GroupType_t>(3))), "<null>");
  EXPECT_EQ(text(text_of(VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_ULTRA_LOW)), "UltraLow");
  EXPECT_EQ(text(text_of(VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM)), "Custom");
  EXPECT_EQ(text(text_of(static_cast<vimo_vpm_v1_ZuV1QualityLevel_t>(-3))), "<null>");
  EXPECT_EQ(text(text_of(VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_MID)), "Mid");
  EXPECT_EQ(text(text_of(VIMO_VPM_V1_PROGRAM_KIND_EMERGENCY_WARNING_MANDATORY)), "EmergencyWarning_Mandatory");
  EXPECT_EQ(text(text_of(VIMO_VPM_V1_BINAURAL_RENDERING_MODE_DISALLOW)), "disallow_binaural_rendering");
  EXPECT_EQ(text(text_of(VIMO_VPM_V1_LOUDNESS_STANDARD_RESERVED2)), "_reserved2");
  EXPECT_EQ(text(text_of(static_cast<vimo_vpm_v1_ObjectKind_t>(-1))), "<null>");
  EXPECT_EQ(text(loudness_level_text(8)), "Speech Integrated");
  // Index 8 is the last level, so 9 is the first one past the end and must not be read from a
  // table.
  EXPECT_EQ(text(loudness_level_text(9)), "<null>");
  EXPECT_EQ(text(bed_channels_tag_text(3)), "Binaural");
  EXPECT_EQ(text(encode_parameters_tag_text(0)), "VimoZuV1");
  EXPECT_EQ(text(encode_parameters_tag_text(3)), "<null>");
  EXPECT_EQ(text(binaural_render_config_tag_text(1)), "PreRendered");
}

}  // namespace comp_vpm_enum_text_test
}  // namespace vimo::vpm::v1
