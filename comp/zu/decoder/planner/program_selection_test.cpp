/*
 * Checks how a program, its beds and its object groups are chosen from a user block, and how gains
 * and offsets reach the render lists. The selection tests share a hand-built block and run a
 * selector on it: configure first, then one of the select calls, comparing return codes and picks.
 * One test relies on the selection that the selector stores between calls. The render list test
 * needs a second, hand-built configuration whose indices match the block's, because the picks
 * carry only positions and indices into it.
 */
#include "comp/zu/decoder/planner/program_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vimo::zu::decoder::v1 {
namespace comp_zu_decoder_planner_program_selection_test {

// Programs 0 (profile 3) and 1 (profile 1), each with bed 0 and object
// group 0; program 1 adds switch group 0 of two elements: bed 1 or bed 2.
// Beds and the group allow interaction.
struct UserBlock {
  // The vectors own the arrays that block points into, so they must keep their size once the
  // constructor has run. A copied fixture would still point at the vectors of the original.
  std::vector<user::Program> programs;
  std::vector<user::Bed> beds;
  std::vector<user::ObjectGroup> groups;
  std::vector<user::SwitchGroup> switches;
  std::vector<user::SwitchGroupElement> elements;
  std::vector<user::BedReference> program_beds;
  std::vector<user::ObjectGroupReference> program_groups;
  std::vector<user::BedReference> element_beds;
  std::vector<uint32_t> switch_idxs;
  user::Block block{};

  UserBlock() : programs(2), beds(3), groups(1), switches(1), elements(2) {
    program_beds = {{1, 0}};
    program_groups = {{1, 0}};
    // The second number of a reference is the bed index: element 0 leads to bed 1 and element 1 to
    // bed 2.
    element_beds = {{1, 1}, {1, 2}};
    switch_idxs = {0};
    for (uint32_t i = 0; i < 2; ++i) {
      programs[i] = {};
      programs[i].idx = i;
      // Both programs point at the same one-entry arrays, so a change to either array reaches both
      // programs.
      programs[i].beds = {1, program_beds.data()};
      programs[i].object_groups = {1, program_groups.data()};
    }
    // The profiles differ so that level 2 rules out program 0 but keeps program 1.
    programs[0].profile = 3;
    programs[1].profile = 1;
    programs[1].switch_group_idxs = {1, switch_idxs.data()};
    for (auto& b : beds) {
      b = {};
      // The leading 1 makes the limits valid; the 0 after it forbids muting, and the gain may move
      // from -6 to 6 dB.
      b.gain_interactivity = {1, {0, {-6.0f, 6.0f}}};
    }
    groups[0] = {};
    // The z range is the single point 0, so a listener can't move the group in z.
    groups[0].position_interactivity = {1, {{-0.5f, 0.5f}, {-0.5f, 0.5f}, {0.0f, 0.0f}}};
    for (uint32_t e = 0; e < 2; ++e) {
      elements[e] = {};
      elements[e].beds = {1, &element_beds[e]};
    }
    switches[0] = {};
    switches[0].elements = {2, elements.data()};
    block.programs = {programs.size(), programs.data()};
    block.beds = {beds.size(), beds.data()};
    block.object_groups = {groups.size(), groups.data()};
    block.switch_groups = {switches.size(), switches.data()};
    // The two defaults differ, so the chosen program shows which of them was read.
    block.default_program_idx = 0;
    block.default_binaural_program_idx = 1;
  }
};

TEST(ProgramSelector, DefaultProgramAndProfileLevel) {
  UserBlock u;
  ProgramSelector s;
  ProgramSelection out;
  ASSERT_EQ(s.configure(0, 3, false), VIMO_RC_OK);
  ASSERT_EQ(s.select_default(u.block, out), VIMO_RC_OK);
  EXPECT_EQ(out.program, 0u);
  ASSERT_EQ(s.configure(3, 3, false), VIMO_RC_OK);
  ASSERT_EQ(s.select_default(u.block, out), VIMO_RC_OK);
  EXPECT_EQ(out.program, 1u) << "headphones play the binaural default";
  ASSERT_EQ(out.switch_beds.size(), 1u);
  EXPECT_EQ(out.switch_beds[0].bed, 1u) << "element 0 without a choice";
  // Level 2 rules out default program 0 with its profile 3, and the choice moves on to program 1
  // with profile 1.
  ASSERT_EQ(s.configure(0, 2, false), VIMO_RC_OK);
  ASSERT_EQ(s.select_default(u.block, out), VIMO_RC_OK);
  EXPECT_EQ(out.program, 1u) << "the first program within the level";
  // No program has a profile as low as 0, which is an error and not an empty selection.
  ASSERT_EQ(s.configure(0, 0, false), VIMO_RC_OK);
  EXPECT_EQ(s.select_default(u.block, out), VIMO_RC_ERROR);
  // Level 0 is still configured, so success here shows that transport mode asks for no fitting
  // program.
  u.block.is_transport_mode = 1;
  ASSERT_EQ(s.select_default(u.block, out), VIMO_RC_OK);
  EXPECT_FALSE(out.program.has_value());
  EXPECT_TRUE(out.program_beds.empty() && out.switch_beds.empty());
}

TEST(ProgramSelector, UserSelectionRefusals) {
  UserBlock u;
  struct Case {
    bool interactive;
    UserSelection selection;
    vimo_ReturnCode_t code;
  };
  auto program = [](uint64_t p) {
    UserSelection s;
    s.program = p;
    return s;
  };
  // Takes the selection by value, so each table entry edits its own copy.
  auto with = [&](UserSelection s, auto f) {
    f(s);
    return s;
  };
  // Without permission, program 0 passes as the default of device 0, while program 1 is refused
  // although the block holds it. With permission program 1 passes, and 5 fails because the block
  // ends at program 1.
  const Case cases[] = {
      {false, program(0), VIMO_RC_OK},
      {false, program(1), VIMO_ZU_V1_DECODER_RC_USER_SELECTED_PROGRAM_INVALID},
      {true, program(1), VIMO_RC_OK},
      {true, program(5), VIMO_ZU_V1_DECODER_RC_USER_SELECTED_PROGRAM_INVALID},
      {false,
       with(program(0),
            [](UserSelection& s) {
              // Refused even though element 0 is what would play without a choice.
              s.switch_choices = {{0, 0}};
            }),
       VIMO_ZU_V1_DECODER_RC_USER_SELECTED_SWITCH_GROUP_INVALID},
      {false, with(program(1), [](UserSelection& s) { s.program.reset(); }), VIMO_RC_OK},
      {true,
       with(program(1),
            [](UserSelection& s) {
              // Element 1 is the last one of the group; the next case asks for index 2, one past
              // the end.
              s.switch_choices = {{0, 1}};
            }),
       VIMO_RC_OK},
      {true,
       with(program(1),
            [](UserSelection& s) {
              s.switch_choices = {{0, 2}};
            }),
       VIMO_ZU_V1_DECODER_RC_USER_SELECTED_SWITCH_GROUP_INVALID},
      {true,
       with(program(1),
            [](UserSelection& s) {
              // Naming a group twice is refused even when both choices agree.
              s.switch_choices = {{0, 1}, {0, 1}};
            }),
       VIMO_ZU_V1_DECODER_RC_USER_SELECTED_SWITCH_GROUP_INVALID},
      {true,
       with(program(0),
            [](UserSelection& s) {
              // Bed 0 is named twice; the second entry counts although it carries no gain.
              s.beds = {{0, pdu::DbGain{0, 1}}, {0, std::nullopt}};
            }),
       VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INVALID},
      {true,
       with(program(0),
            [](UserSelection& s) {
              // Bed 2 is in the block, but program 0 refers to bed 0 only.
              s.beds = {{2, std::nullopt}};
            }),
       VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INVALID},
      {true,
       with(program(0),
            [](UserSelection& s) {
              s.object_groups = {{3, std::nullopt, std::nullopt}};
            }),
       VIMO_ZU_V1_DECODER_RC_USER_SELECTED_OBJECT_GROUP_INVALID},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A new selector for each case, so no case inherits state from the one before.
    ProgramSelector s;
    ASSERT_EQ(s.configure(0, 3, cases[i].interactive), VIMO_RC_OK);
    ProgramSelection out;
    EXPECT_EQ(s.select(u.block, cases[i].selection, out), cases[i].code) << i;
  }
  // Changing a bed that does not allow interaction.
  u.beds[0].gain_interactivity.valid = 0;
  ProgramSelector s;
  ASSERT_EQ(s.configure(0, 3, true), VIMO_RC_OK);
  ProgramSelection out;
  UserSelection gain = program(0);
  // 3 dB lies inside the -6 to 6 range and program 0 plays bed 0, so the refusal can only come
  // from the cleared limits.
  gain.beds = {{0, pdu::DbGain{0, 3.0f}}};
  EXPECT_EQ(s.select(u.block, gain, out), VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INTERACTIVITY_NOT_SUPPORTED);
}

TEST(ProgramSelector, AFailedUserSelectionKeepsTheStoredOne) {
  UserBlock u;
  ProgramSelector s;
  ASSERT_EQ(s.configure(0, 3, true), VIMO_RC_OK);
  ProgramSelection out;
  UserSelection one;
  one.program = 1;
  ASSERT_EQ(s.select_user(one, u.block, out), VIMO_RC_OK);
  UserSelection bad;
  bad.program = 9;
  EXPECT_EQ(s.select_user(bad, u.block, out), VIMO_ZU_V1_DECODER_RC_USER_SELECTED_PROGRAM_INVALID);
  // Program 1 is not the default, so getting it back proves that the refused selection replaced
  // nothing.
  ASSERT_EQ(s.select_current(u.block, out), VIMO_RC_OK);
  EXPECT_EQ(out.program, 1u);
  // A successful default selection drops the stored program 1, and the next current selection
  // falls back to program 0.
  ASSERT_EQ(s.select_default(u.block, out), VIMO_RC_OK);
  ASSERT_EQ(s.select_current(u.block, out), VIMO_RC_OK);
  EXPECT_EQ(out.program, 0u);
}

TEST(ProgramSelector, GainClamp) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    pdu::DbGain setting;
    user::GainInteractivity limits;
    uint32_t mute;
    float db;
  };
  // The first number of the limits tells whether muting is allowed. Where it is 0, a mute turns
  // into the lowest gain, -6 dB, unless that is minus infinity, when the mute stays. Other gains
  // are held in the range: 9 gives 6, -9 gives -6, and 2.5 passes unchanged.
  const Case cases[] = {{{1, 0}, {1, {-6, 6}}, 1, 0},      {{1, 0}, {0, {-6, 6}}, 0, -6},
                        {{1, 0}, {0, {-inf, 6}}, 1, -inf}, {{0, 9}, {0, {-6, 6}}, 0, 6},
                        {{0, -9}, {0, {-6, 6}}, 0, -6},    {{0, 2.5f}, {0, {-6, 6}}, 0, 2.5f}};
  for (const Case& c : cases) {
    const pdu::DbGain g = clamp_gain_setting(c.setting, c.limits);
    EXPECT_EQ(g.is_mute, c.mute);
    EXPECT_EQ(g.value_in_db, c.db);
  }
  // 3.04 dB are 30.4 cB; added to -20 they give 10.4, kept as the whole number 10.
  EXPECT_EQ(apply_gain_setting({0, -20}, {0, 3.04f}).value_in_cB, 10);
  EXPECT_EQ(apply_gain_setting({0, -20}, {1, 3.04f}).is_mute, 1);
  // A muted reference yields the value 0, not its own 5.
  EXPECT_EQ(apply_gain_setting({1, 5}, {0, 0}).value_in_cB, 0);
}

TEST(ProgramSelector, RenderListsCarryGainsAndOffsets) {
  UserBlock u;
  // The configuration behind the block: same programs and references.
  std::vector<vimo_zu_schema_Bed_t> beds(3);
  std::vector<vimo_zu_schema_ObjectGroup_t> groups(1);
  // One program is enough, since the selection below names none and so takes default program 0.
  std::vector<vimo_zu_schema_Program_t> programs(1);
  std::vector<vimo_zu_schema_BedReference_t> bed_refs = {{1, {0, -20}, 0}};
  std::vector<vimo_zu_schema_ObjectGroupReference_t> group_refs = {{1, {0, 0}, 0}};
  for (auto& b : beds) {
    b = {};
    b.gain_interactivity = {1, {0, {-6.0f, 6.0f}}};
  }
  groups[0] = {};
  groups[0].position_interactivity = {1, {{-0.5f, 0.5f}, {-0.5f, 0.5f}, {0.0f, 0.0f}}};
  programs[0] = {};
  programs[0].beds = {1, bed_refs.data()};
  programs[0].object_groups = {1, group_refs.data()};
  vimo_zu_schema_Config_t config{};
  config.data.beds = {beds.size(), beds.data()};
  config.data.object_groups = {groups.size(), groups.data()};
  config.data.programs = {programs.size(), programs.data()};

  ProgramSelector s;
  ASSERT_EQ(s.configure(0, 3, true), VIMO_RC_OK);
  UserSelection sel;
  sel.beds = {{0, pdu::DbGain{0, 3.04f}}};
  // Held to the group's ranges, x goes from 0.9 to 0.5, y stays at -0.2 and z goes from 0.3 to 0.
  sel.object_groups = {{0, std::nullopt, vimo_zu_schema_Position_t{0.9f, -0.2f, 0.3f}}};
  ProgramSelection out;
  ASSERT_EQ(s.select_user(sel, u.block, out), VIMO_RC_OK);
  std::vector<BedRenderEntry> bed_list;
  ASSERT_EQ(out.bed_render_list(config, bed_list), VIMO_RC_OK);
  ASSERT_EQ(bed_list.size(), 1u);
  EXPECT_TRUE(bed_list[0].interactive);
  EXPECT_EQ(bed_list[0].gain.value_in_cB, 10);
  std::vector<ObjectGroupRenderEntry> group_list;
  ASSERT_EQ(out.object_group_render_list(config, group_list), VIMO_RC_OK);
  ASSERT_EQ(group_list.size(), 1u);
  EXPECT_EQ(group_list[0].x, 0.5f);
  EXPECT_EQ(group_list[0].y, -0.2f);
  EXPECT_EQ(group_list[0].z, 0.0f);
  // A pick the configuration does not hold.
  out.program_beds[0].j = 4;
  EXPECT_EQ(out.bed_render_list(config, bed_list), VIMO_RC_ERROR);
}

}  // namespace comp_zu_decoder_planner_program_selection_test
}  // namespace vimo::zu::decoder::v1
