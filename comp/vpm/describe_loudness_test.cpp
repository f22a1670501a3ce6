/*
 * Checks the text of the loudness records and programme kinds, mostly by dumping hand-filled
 * values. Two of the tests also run the matching describers of the user block, since both families
 * are expected to print alike. Numbers are cast into the enumerations so that unnamed values can
 * be tried as well.
 */
#include "comp/vpm/describe_loudness.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "comp/naft/dump_text.h"
#include "comp/naft/zu_user.h"

namespace vimo::naft {
namespace comp_vpm_describe_loudness_test {

// Compares the complete record. Standard 8 has no name and prints an empty str leaf without
// stopping the walk, method stays at 0, which does have a name, and the four absent data sets take
// one line each.
TEST(LoudnessDescribers, AllDataSetsAbsent) {
  vimo_vpm_v1_Loudness_t loudness{};
  loudness.standard = static_cast<vimo_vpm_v1_LoudnessStandard_t>(8);
  loudness.normalization = static_cast<vimo_vpm_v1_LoudnessNormalization_t>(1);
  EXPECT_EQ(dump_text(&loudness, describe_vpm_Loudness, {}, "loudness"),
            "[loudness](type:vimo_vpm_v1_Loudness_t)(kind:Struct){\n"
            "  [standard](type:vimo_vpm_v1_LoudnessStandard_t)(kind:Enum)(value:8)(str:)\n"
            "  [method](type:vimo_vpm_v1_LoudnessMethod_t)(kind:Enum)(value:0)(str:ITU_R_BS_1770_4)\n"
            "  [normalization](type:vimo_vpm_v1_LoudnessNormalization_t)(kind:Enum)(value:1)(str:File)\n"
            "  [programme_data_set](type:optional of vimo_vpm_v1_LoudnessDataSet_t)(kind:Optional)(valid:0)\n"
            "  [album_data_set](type:optional of vimo_vpm_v1_LoudnessDataSet_t)(kind:Optional)(valid:0)\n"
            "  [primary_downmix_data_set](type:optional of vimo_vpm_v1_LoudnessDataSet_t)(kind:Optional)(valid:0)\n"
            "  [secondary_downmix_data_set](type:optional of vimo_vpm_v1_LoudnessDataSet_t)(kind:Optional)(valid:0)\n"
            "}\n");
}

// The levels are a fixed array of nine optionals, of which only 0 and 5 are set. Without a limit
// all nine appear, the unset ones as valid:0.
TEST(LoudnessDescribers, DataSetUnderElementLimit) {
  vimo_vpm_v1_LoudnessDataSet_t set{};
  set.levels[0] = {1, -23.0f};
  set.levels[5] = {1, 1.5f};
  const std::string all = dump_text(&set, describe_vpm_LoudnessDataSet);
  EXPECT_NE(all.find("  [levels](type:array of optional of float)(kind:Array)(size:9){\n"
                     "    [0](type:optional of float)(kind:Optional)(valid:1){\n"
                     "      [value](type:float)(kind:Primitive)(value:-23)\n"
                     "    }\n"
                     "    [1](type:optional of float)(kind:Optional)(valid:0)\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("    [8](type:optional of float)(kind:Optional)(valid:0)\n"), std::string::npos) << all;
  PrintOptions limited;
  // Limit 4 prints [0] to [3], then a blank line and the notice. It counts slots and not set
  // values, so the level at 5 is cut off although it is present.
  limited.element_limit = 4;
  const std::string cut = dump_text(&set, describe_vpm_LoudnessDataSet, limited);
  EXPECT_NE(
      cut.find("    [3](type:optional of float)(kind:Optional)(valid:0)\n\n    `... only '4' elements printed`\n  }"),
      std::string::npos)
      << cut;
  EXPECT_EQ(cut.find("[5]"), std::string::npos);
}

// The two families print the same text apart from type names and one name.
TEST(LoudnessDescribers, MetadataAndUserBlockAreTwins) {
  vimo_vpm_v1_Loudness_t vpm{};
  vpm.standard = static_cast<vimo_vpm_v1_LoudnessStandard_t>(4);
  vpm.method = static_cast<vimo_vpm_v1_LoudnessMethod_t>(2);
  vpm.normalization = static_cast<vimo_vpm_v1_LoudnessNormalization_t>(1);
  vpm.album_data_set.valid = 1;
  // Index 8 is the last slot, so both families have to walk the whole array to show this value.
  vpm.album_data_set.value.levels[8] = {1, -31.25f};
  vimo_zu_user_Loudness_t user{};
  user.standard = static_cast<vimo_zu_user_LoudnessStandard_t>(4);
  user.method = static_cast<vimo_zu_user_LoudnessMethod_t>(2);
  user.normalization = static_cast<vimo_zu_user_LoudnessNormalization_t>(1);
  user.album_data_set.valid = 1;
  user.album_data_set.value.levels[8] = {1, -31.25f};
  // Not const, because the text is rewritten below into the form of the user block.
  std::string vpm_text = dump_text(&vpm, describe_vpm_Loudness);
  const std::string user_text = dump_text(&user, describe_user_Loudness);
  EXPECT_NE(vpm_text.find("(str:ITU_R_BS_1770_4)"), std::string::npos);
  EXPECT_NE(user_text.find("(value:1)(str:FileBased)"), std::string::npos);
  // Replaces the type prefix wherever it occurs. After that the name of normalization 1, File here
  // and FileBased in the user block, is the one difference left to even out.
  vpm_text = std::regex_replace(vpm_text, std::regex("vimo_vpm_v1_"), "vimo_zu_user_");
  vpm_text = std::regex_replace(vpm_text, std::regex("\\(str:File\\)"), "(str:FileBased)");
  EXPECT_EQ(vpm_text, user_text);
}

// Runs the same numbers through both families. 11 is the last number with a name, and 12 must give
// an empty text in each.
TEST(LoudnessDescribers, ProgramKinds) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "IntegratedTVLoudspeaker"}, {4, "HearingImpaired_Light"}, {11, "EmergencyWarning_Mandatory"}, {12, ""}};
  for (const auto& [number, name] : cases) {
    const auto kind = static_cast<vimo_vpm_v1_ProgramKind_t>(number);
    const auto user_kind = static_cast<vimo_zu_user_ProgramKind_t>(number);
    EXPECT_EQ(str_leaf(first_leaves(dump_text(&kind, describe_vpm_ProgramKind))), name);
    EXPECT_EQ(str_leaf(first_leaves(dump_text(&user_kind, describe_user_ProgramKind))), name);
  }
  // A set optional: the flag shows in the outer heading, and the kind itself, number 9, in the
  // child node.
  const vimo::Optional<vimo_vpm_v1_ProgramKind_t> kind{1, VIMO_VPM_V1_PROGRAM_KIND_OTHER};
  EXPECT_EQ(dump_text(&kind, describe_optional_vpm_ProgramKind, {}, "kind"),
            "[kind](type:optional of vimo_vpm_v1_ProgramKind_t)(kind:Optional)(valid:1){\n"
            "  [value](type:vimo_vpm_v1_ProgramKind_t)(kind:Enum)(value:9)(str:Other)\n"
            "}\n");
}

}  // namespace comp_vpm_describe_loudness_test
}  // namespace vimo::naft
