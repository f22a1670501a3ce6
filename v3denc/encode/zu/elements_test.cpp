/*
 * Builds a Zu configuration from small hand-made metadata and checks what the object-group and
 * programme builders put in it and what they refuse. Each test joins a Metadata with a fresh Plan
 * and ManagedConfig in one ConcurrentConfig. Successful builds leave their mark there, so the
 * order of calls matters: a used id is refused later, and a programme finds a group only after
 * that group was built.
 */
#include <gtest/gtest.h>

#include "v3denc/encode/zu/elements.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_elements_test {

struct Metadata {
  vimo_vpm_v1_Source_t sources[2] = {{1, 7, {0, nullptr}, {0, 0}}, {2, 9, {0, nullptr}, {0, 0}}};
  vimo_vpm_v1_Object_t objects[2] = {{100, {1, 55}, VIMO_VPM_V1_OBJECT_KIND_DIALOG, 1, 0, 2},
                                     {101, {0, 0}, VIMO_VPM_V1_OBJECT_KIND_NONE, 0, 1, 1}};
  vimo_vpm_v1_Name_t names[1] = {{{'e', 'n', 'g'}, "Dialog"}};
  vimo_vpm_v1_Config_t config{};

  // The configuration points into this object's own array, so a Metadata has to stay in place
  // while its config is in use.
  Metadata() { config.sources = {2, sources}; }

  // The group borrows `names` and `objects` from this Metadata. `first` shifts the start of the
  // range: group(32, 1, 1) holds just objects[1], and a count of 0 gives an empty group.
  vimo_vpm_v1_ObjectGroup_t group(uint32_t id, uint64_t n_objects, uint64_t first = 0) {
    vimo_vpm_v1_ObjectGroup_t g{};
    g.id = id;
    g.names = {1, names};
    g.binaural_rendering_mode = VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITHOUT_HEAD_TRACKING;
    g.objects = {n_objects, objects + first};
    return g;
  }
};

TEST(ZuElements, ObjectGroupsMapTheirObjectsToNewStreams) {
  Metadata m;
  Plan plan;
  // With key 0 taken, the two objects must land on streams 1 and 2. Each entry holds the source's
  // audio stream index: 9 for source 2, 7 for source 1.
  plan.stream_table[0] = 0;  // a stream made earlier
  vimo::zu::schema::ManagedConfig zu;
  ConcurrentConfig config{plan, zu, &m.config, msg::Sender()};
  auto g = m.group(30, 2);
  g.language_code = {1, {'e', 'n', 'g'}};
  g.position_interactivity = {1, {{-1, 1}, {-0.5F, 0.5F}, {0, 0}}};
  ASSERT_TRUE(build_object_group(config, 30, g));
  const auto* built = zu.object_group(0);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->allow_binaural_rendering, 1u);
  EXPECT_EQ(built->compensate_head_movement, 0u);
  EXPECT_EQ(built->names.count, 1u);
  EXPECT_TRUE(built->language.has_value());
  EXPECT_TRUE(built->position_interactivity.has_value());
  ASSERT_EQ(built->objects.count, 2u);
  EXPECT_EQ(built->objects.data[0].audio_stream_idx, 1u);
  EXPECT_EQ(built->objects.data[1].audio_stream_idx, 2u);
  EXPECT_EQ(plan.stream_table[1], 9u);  // object 100 plays source 2
  EXPECT_EQ(plan.stream_table[2], 7u);
  ASSERT_TRUE(built->objects.data[0].daw_info.has_value());
  EXPECT_EQ(built->objects.data[0].daw_info.value.uid, 55u);
  EXPECT_FALSE(built->objects.data[1].daw_info.has_value());
  EXPECT_EQ(built->objects.data[1].is_on_screen, 1u);
  EXPECT_EQ(plan.object_group_map.find_unique(30), 0u);

  EXPECT_FALSE(build_object_group(config, 30, m.group(30, 0)));  // duplicate id
  auto bad_language = m.group(31, 0);
  // The digit is what must be refused: id 31 is new and the group holds no objects.
  bad_language.language_code = {1, {'e', '1', 'g'}};
  EXPECT_FALSE(build_object_group(config, 31, bad_language));
  // The next group reads this same array, so the edits reach it without rebuilding the metadata.
  m.objects[1].id = 102;
  m.objects[1].source_id = 5;
  EXPECT_FALSE(build_object_group(config, 32, m.group(32, 1, 1)));  // no source 5
}

TEST(ZuElements, ProgrammesReferToBuiltElements) {
  Metadata m;
  Plan plan;
  vimo::zu::schema::ManagedConfig zu;
  ASSERT_NE(zu.bed_of_kind(0, VIMO_ZU_SCHEMA_BED_CONFIG_Channels), nullptr);
  ConcurrentConfig config{plan, zu, &m.config, msg::Sender()};
  auto g = m.group(30, 0);
  // Gain interactivity on the group must surface as allow_interactivity on the programme's
  // reference to it; the bed's reference stays at 0.
  g.gain_interactivity = {1, {1, {-1, 1}}};
  ASSERT_TRUE(build_object_group(config, 30, g));

  vimo_vpm_v1_GroupReference_t refs[] = {{VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 30, {}},
                                         {VIMO_VPM_V1_GROUP_TYPE_BED, 0, {}}};
  vimo_vpm_v1_Program_t program{};
  program.id = 5;
  program.references = {2, refs};
  // Present with value 0, so the check below proves that presence is carried over even for a zero
  // kind.
  program.kind = {1, static_cast<vimo_vpm_v1_ProgramKind_t>(0)};
  ASSERT_TRUE(build_program(config, 5, program));
  const auto& built = zu.config.data.programs.data[0];
  ASSERT_EQ(built.beds.count, 1u);
  ASSERT_EQ(built.object_groups.count, 1u);
  EXPECT_EQ(built.object_groups.data[0].ref_idx, 0u);
  EXPECT_EQ(built.object_groups.data[0].allow_interactivity, 1u);
  EXPECT_EQ(built.beds.data[0].allow_interactivity, 0u);
  EXPECT_TRUE(built.kind.has_value());

  EXPECT_FALSE(build_program(config, 5, program));  // duplicate id
  vimo_vpm_v1_GroupReference_t unknown[] = {{VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 99, {}}};
  program.references = {1, unknown};
  EXPECT_FALSE(build_program(config, 6, program));
  vimo_vpm_v1_GroupReference_t switched[] = {{VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP, 1, {}}};
  program.references = {1, switched};
  EXPECT_FALSE(build_program(config, 7, program));
}

}  // namespace v3denc_encode_zu_elements_test
}  // namespace vimo::v3denc::v1::encode::zu
