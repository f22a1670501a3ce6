/*
 * Builds programmes, groups, headphone settings and an empty update in local storage, dumps them
 * with dump_text and compares the result. Whole-text comparisons pin field order, indentation and
 * the form of empty containers, while searches pin single details of larger records.
 */
#include "comp/vpm/describe_content.h"

#include <gtest/gtest.h>

#include <string>

#include "comp/naft/dump_text.h"

namespace vimo::naft {
namespace comp_vpm_describe_content_test {

TEST(ContentDescribers, OneProgrammeInAList) {
  // The array holds three, yet the first list below counts one: the stored count decides how many
  // are printed, not the array behind it.
  vimo_vpm_v1_Program_t programs[3]{};
  programs[0].is_native_content = 1;
  programs[0].id = 7;
  const vimo::Vector<vimo_vpm_v1_Program_t> list{1, programs};
  // Empty vectors and absent optionals end their line without opening a brace.
  EXPECT_EQ(dump_text(&list, describe_vector_vpm_Program, {}, "programs"),
            "[programs](type:vector of vimo_vpm_v1_Program_t)(kind:Vector)(size:1){\n"
            "  [0](type:vimo_vpm_v1_Program_t)(kind:Struct){\n"
            "    [is_native_content](type:vimo_bool_t)(kind:Enum)(value:1)(str:True)\n"
            "    [names](type:vector of vimo_vpm_v1_Name_t)(kind:Vector)(size:0)\n"
            "    [id](type:uint32_t)(kind:Primitive)(value:7)\n"
            "    [references](type:vector of vimo_vpm_v1_GroupReference_t)(kind:Vector)(size:0)\n"
            "    [downmix_mode](type:optional of vimo_vpm_v1_DownmixMode_t)(kind:Optional)(valid:0)\n"
            "    [kind](type:optional of vimo_vpm_v1_ProgramKind_t)(kind:Optional)(valid:0)\n"
            "  }\n"
            "}\n");
  PrintOptions one;
  one.element_limit = 1;
  const vimo::Vector<vimo_vpm_v1_Program_t> three{3, programs};
  const std::string text = dump_text(&three, describe_vector_vpm_Program, one, "programs");
  // With three programmes and a limit of one, a blank line and the note follow element [0], and
  // the list's own brace still closes.
  EXPECT_NE(text.find("  }\n\n  `... only '1' elements printed`\n}\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[1]"), std::string::npos);
}

TEST(ContentDescribers, EmptyUpdate) {
  const vimo_vpm_v1_Update_t update{};
  // Pins the full field order of an update with nothing set. The zero time and the False flag are
  // still printed, so default values are not left out.
  EXPECT_EQ(dump_text(&update, print_update, {}, "u"),
            "[u](type:vimo_vpm_v1_Update_t)(kind:Struct){\n"
            "  [time](type:uint64_t)(kind:Primitive)(value:0)\n"
            "  [beds](type:vector of vimo_vpm_v1_BedUpdate_t)(kind:Vector)(size:0)\n"
            "  [objects](type:vector of vimo_vpm_v1_ObjectUpdate_t)(kind:Vector)(size:0)\n"
            "  [programs](type:vector of vimo_vpm_v1_ProgramUpdate_t)(kind:Vector)(size:0)\n"
            "  [start_new_track](type:vimo_bool_t)(kind:Enum)(value:0)(str:False)\n"
            "}\n");
}

TEST(ContentDescribers, GroupsSourcesAndHeadphones) {
  vimo_vpm_v1_ObjectGroup_t group{};
  group.id = 2;
  // The first member is the validity flag, the second the three characters.
  group.language_code = {1, {'d', 'e', 'u'}};
  std::string text = dump_text(&group, describe_vpm_ObjectGroup);
  EXPECT_NE(text.find("(type:vimo_vpm_v1_ObjectGroup_t)(kind:Struct){\n  [id](type:uint32_t)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[language_code](type:optional of array of char)(kind:Optional)(valid:1){"), std::string::npos)
      << text;
  uint32_t ids[2] = {4, 5};
  vimo_vpm_v1_SwitchGroup_t switch_group{};
  // The count comes first, then the pointer to the elements.
  switch_group.object_group_ids = {2, ids};
  text = dump_text(&switch_group, describe_vpm_SwitchGroup);
  EXPECT_NE(text.find("[object_group_ids](type:vector of uint32_t)(kind:Vector)(size:2){"), std::string::npos) << text;
  // The leading 1 marks the optional as present; the inner list holds the seven members, ending
  // with damping as 6.
  const vimo::Optional<vimo_vpm_v1_VimoHeadphones_t> headphones{1, {2, 1, 2, 3, 4, 5, 6}};
  text = dump_text(&headphones, describe_optional_VimoHeadphones);
  for (const char* key : {"version", "room_size", "speaker_distance", "lfe_level", "er_level", "lr_level", "damping"}) {
    const auto at = text.find(std::string("[") + key + "]");
    // Needed beside the position check: a missing key gives npos, the largest size value, which
    // would pass the greater-than test that follows.
    EXPECT_NE(at, std::string::npos) << key;
    // A key found after [value] belongs to the record nested inside the optional.
    EXPECT_GT(at, text.find("[value]")) << key;
  }
  EXPECT_NE(text.find("[damping](type:float)(kind:Primitive)(value:6)"), std::string::npos) << text;
}

}  // namespace comp_vpm_describe_content_test
}  // namespace vimo::naft
