/*
 * Checks the conversions at the edges of their ranges: the last accepted number, the first refused
 * one, and what the output holds after a refusal. Inputs are cast from plain integers, so numbers
 * beyond the accepted range can be tried as well.
 */
#include "comp/zu/schema/vpm_conversions.h"

#include <gtest/gtest.h>

namespace vimo::zu::schema {
namespace comp_zu_schema_vpm_conversions_test {

TEST(VpmConversions, EnumerationRanges) {
  vimo_zu_user_LoudnessStandard_t standard = VIMO_ZU_USER_LOUDNESS_STANDARD_Manual;
  EXPECT_TRUE(convert_loudness_standard(static_cast<vimo_vpm_v1_LoudnessStandard_t>(3), standard));
  EXPECT_EQ(standard, VIMO_ZU_USER_LOUDNESS_STANDARD_FreeTV_OP_59);
  // 6 is one past the last accepted standard. The value converted just before must survive, which
  // shows that a refusal writes nothing.
  EXPECT_FALSE(convert_loudness_standard(static_cast<vimo_vpm_v1_LoudnessStandard_t>(6), standard));
  EXPECT_EQ(standard, VIMO_ZU_USER_LOUDNESS_STANDARD_FreeTV_OP_59);  // untouched

  vimo_zu_schema_SurroundDownmixMode_t surround{};
  EXPECT_FALSE(convert_surround_downmix_mode(static_cast<vimo_vpm_v1_SurroundDownmixMode_t>(2), surround));
  vimo_zu_schema_StereoDownmixMode_t stereo{};
  EXPECT_TRUE(convert_stereo_downmix_mode(static_cast<vimo_vpm_v1_StereoDownmixMode_t>(2), stereo));

  vimo_zu_user_ProgramKind_t kind{};
  EXPECT_TRUE(convert_program_kind(static_cast<vimo_vpm_v1_ProgramKind_t>(11), kind));
  EXPECT_FALSE(convert_program_kind(static_cast<vimo_vpm_v1_ProgramKind_t>(12), kind));
  uint32_t level = 0;
  EXPECT_TRUE(convert_level_kind(8, level));
  EXPECT_FALSE(convert_level_kind(9, level));
  EXPECT_FALSE(convert_level_kind(-1, level));

  // The metadata's order is stereo then surround; the schema's is surround first.
  vimo_vpm_v1_DownmixMode_t mode{};
  // The two numbers differ on purpose. If the conversion mixed up the fields, surround would
  // receive 2, which is beyond its last value 1, and the call would fail.
  mode.stereo = static_cast<vimo_vpm_v1_StereoDownmixMode_t>(2);
  mode.surround = static_cast<vimo_vpm_v1_SurroundDownmixMode_t>(1);
  vimo_zu_schema_DownmixMode_t out{};
  ASSERT_TRUE(convert_downmix_mode(mode, out));
  EXPECT_EQ(out.surround, VIMO_ZU_SCHEMA_SURROUND_DOWNMIX_LtRtWithoutPhaseShift);
  EXPECT_EQ(out.stereo, VIMO_ZU_SCHEMA_STEREO_DOWNMIX_LtRtWithPhaseShift);
}

TEST(VpmConversions, HeadphonesLimitsAndVersion) {
  // After version 0, only the room size is within its limits. The distance 2 and damping 1.5 come
  // down to 1, the first level falls from 20 to 12, and both -60 levels rise to -51.
  vimo_vpm_v1_VimoHeadphones_t in{0, 0.5f, 2.f, 20.f, -60.f, -60.f, 1.5f};
  vimo_zu_user_ExtensionVimoHeadphones_t out{};
  ASSERT_TRUE(convert_headphones(in, out));
  EXPECT_EQ(out.room_size, 0.5f);
  EXPECT_EQ(out.speaker_distance, 1.f);
  EXPECT_EQ(out.lfe_level_dB, 12.f);
  EXPECT_EQ(out.er_level_dB, -51.f);
  EXPECT_EQ(out.lr_level_dB, -51.f);
  EXPECT_EQ(out.damping, 1.f);
  in.version = 1;
  vimo_zu_user_ExtensionVimoHeadphones_t untouched{};
  EXPECT_FALSE(convert_headphones(in, untouched));
  // A conversion that wrote before checking the version would leave 1 here, the clamped 1.5.
  EXPECT_EQ(untouched.damping, 0.f);
}

}  // namespace comp_zu_schema_vpm_conversions_test
}  // namespace vimo::zu::schema
