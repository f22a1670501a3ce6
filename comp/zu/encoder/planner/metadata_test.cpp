#include "comp/zu/encoder/planner/metadata.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_metadata_test {

using vpm::v1::testing::DocumentBuilder;
using vpm::v1::testing::SampleDocument;

// The sample document's three object groups of one object each (ids 100 to
// 102), in a configuration of 1024-sample blocks.
struct Fixture {
  SampleDocument doc;
  vimo_zu_schema_Object_t objects[3] = {};
  vimo_zu_schema_ObjectGroup_t groups[3] = {};
  vimo_zu_schema_Config_t config{};
  Metadata metadata;

  Fixture() {
    for (int g = 0; g < 3; ++g) groups[g].objects = {1, &objects[g]};
    config.header.block_size = 1024;
    config.header.nr_object_groups = 3;
    config.data.object_groups = {3, groups};
  }
  bool prepare() {
    const ObjectPlace places[] = {{100, 0, 0}, {101, 1, 0}, {102, 2, 0}};
    return metadata.prepare(config, doc.config, places);
  }
  vimo_vpm_v1_Update_t gain_update(uint64_t time, float db) {
    vimo_vpm_v1_ObjectUpdate_t object{};
    object.reference = 100;
    object.gain = DocumentBuilder::some(vimo_Gain_t{0, db});
    vimo_vpm_v1_Update_t update{};
    update.time = time;
    update.objects = doc.b.list({object});
    return update;
  }
};

TEST(Metadata, UpdatesReachTheSubblocksThatFollowThem) {
  Fixture f;
  ASSERT_TRUE(f.prepare());
  const std::vector<vimo_vpm_v1_Update_t> updates = {f.gain_update(0, -1.0f), f.gain_update(300, -2.0f),
                                                     f.gain_update(700, -3.0f)};
  ASSERT_TRUE(f.metadata.apply_block(f.config, updates, 4));
  EXPECT_EQ(f.config.header.nr_subblocks, 4);
  // Subblock ends 256, 512, 768, 1024.
  ASSERT_EQ(f.objects[0].gains.count, 4u);
  const int32_t expected[] = {-10, -20, -30, -30};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.objects[0].gains.data[i].value.value_in_cB, expected[i]) << i;
  ASSERT_EQ(f.objects[1].positions.count, 4u);
  EXPECT_FLOAT_EQ(f.objects[1].positions.data[3].value.y, 1.0f);

  // The next block starts where this one ended.
  ASSERT_TRUE(f.metadata.apply_block(f.config, {}, 4));
  EXPECT_EQ(f.config.header.nr_subblocks, 1);
  ASSERT_EQ(f.objects[0].gains.count, 1u);
  EXPECT_EQ(f.objects[0].gains.data[0].value.value_in_cB, -30);
}

TEST(Metadata, OneSubblockWhenEveryUpdateIsAtTimeZero) {
  Fixture f;
  ASSERT_TRUE(f.prepare());
  const std::vector<vimo_vpm_v1_Update_t> updates = {f.gain_update(0, -6.0f)};
  ASSERT_TRUE(f.metadata.apply_block(f.config, updates, 4));
  EXPECT_EQ(f.config.header.nr_subblocks, 1);
  EXPECT_EQ(f.objects[0].gains.data[0].value.value_in_cB, -60);
}

// Subblock values on a straight line are left to the decoder's
// interpolation; the line may start at the previous block's last value.
TEST(Metadata, MarksTheSubblocksTheDecoderInterpolates) {
  Fixture f;
  ASSERT_TRUE(f.prepare());
  auto flags = [&](int object) {
    std::vector<int> out;
    for (const auto& g : f.objects[object].gains) out.push_back(g.is_interpolated);
    return out;
  };
  // -1, -2, -3, -3 dB: the ramp's middle is interpolated, the bend is sent.
  ASSERT_TRUE(f.metadata.apply_block(
      f.config, std::vector{f.gain_update(0, -1.0f), f.gain_update(300, -2.0f), f.gain_update(700, -3.0f)}, 4));
  EXPECT_EQ(flags(0), (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(flags(1), (std::vector<int>{0, 1, 1, 0}));  // still: only the ends are sent
  ASSERT_EQ(f.metadata.summaries().size(), 3u);
  EXPECT_EQ(f.metadata.summaries()[0].gain->value_in_cB, -30);

  // The next block continues at -3 dB from the previous block's last value.
  ASSERT_TRUE(f.metadata.apply_block(f.config, std::vector{f.gain_update(0, -3.0f), f.gain_update(600, -3.0f)}, 4));
  EXPECT_EQ(flags(0), (std::vector<int>{1, 1, 1, 0}));
  ASSERT_EQ(f.objects[1].positions.count, 4u);
  EXPECT_EQ(f.objects[1].positions.data[0].is_interpolated, 1);
  EXPECT_EQ(f.objects[1].positions.data[3].is_interpolated, 0);
}

TEST(Metadata, RefusesUpdatesOutOfOrderOrLeftOver) {
  {
    Fixture f;
    ASSERT_TRUE(f.prepare());
    const std::vector<vimo_vpm_v1_Update_t> updates = {f.gain_update(0, -1.0f), f.gain_update(1024, -2.0f)};
    EXPECT_FALSE(f.metadata.apply_block(f.config, updates, 4));
  }
  {
    Fixture f;
    ASSERT_TRUE(f.prepare());
    const std::vector<vimo_vpm_v1_Update_t> updates = {f.gain_update(300, -1.0f), f.gain_update(100, -2.0f)};
    EXPECT_FALSE(f.metadata.apply_block(f.config, updates, 4));
  }
  {
    Fixture f;
    const ObjectPlace outside[] = {{100, 3, 0}};
    EXPECT_FALSE(f.metadata.prepare(f.config, f.doc.config, outside));
    const ObjectPlace unknown[] = {{999, 0, 0}};
    EXPECT_FALSE(f.metadata.prepare(f.config, f.doc.config, unknown));
  }
}

// The whole sample document in a configuration: bed 1 (L R C Ls Rs T) at
// index 0, the three object groups, switch group 30 whose first element
// also references the bed, and programme 1 referencing the bed (-3 dB in
// the document), object group 10 (-6 dB) and the switch group.
struct FullFixture : Fixture {
  vimo_zu_schema_Channel_t channels[6] = {};
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_BedReference_t program_beds[1] = {};
  vimo_zu_schema_ObjectGroupReference_t program_groups[1] = {};
  uint32_t program_switch_groups[1] = {0};
  vimo_zu_schema_Program_t program{};
  vimo_zu_schema_BedReference_t element_beds[1] = {};
  vimo_zu_schema_SwitchGroupElement_t elements[2] = {};
  vimo_zu_schema_SwitchGroup_t switch_group{};
  IdMaps ids;

  FullFixture() {
    const int32_t ids_of_channels[] = {0, 1, 2, 4, 5, 12};
    for (int c = 0; c < 6; ++c) {
      channels[c].id = static_cast<vimo_channel_Id_t>(ids_of_channels[c]);
      channels[c].variant_mask = 1;
      ids.channels[{1, static_cast<uint32_t>(ids_of_channels[c]), std::nullopt}] = c;
    }
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed.config.channels.variants.count = 1;
    bed.config.channels.variants.data[0] = 0x1037;
    bed.config.channels.channels = {6, channels};
    config.data.beds = {1, &bed};
    program_groups[0].ref_idx = 0;
    program.beds = {1, program_beds};
    program.object_groups = {1, program_groups};
    program.switch_group_idxs = {1, program_switch_groups};
    config.data.programs = {1, &program};
    elements[0].beds = {1, element_beds};
    switch_group.elements = {2, elements};
    config.data.switch_groups = {1, &switch_group};

    doc.program().references = doc.b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1, -3.0f),
                                           DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 10, -6.0f),
                                           DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP, 30)});
    ids.programs[1] = 0;
    ids.beds[1] = 0;
    for (uint32_t g = 0; g < 3; ++g) {
      ids.object_groups[10 + g] = g;
      ids.objects[100 + g] = ObjectPlace{100 + g, g, 0};
    }
    ids.switch_groups[30] = 0;
  }

  vimo_vpm_v1_Update_t bed_update(uint64_t time, vimo_Gain_t gain, float left_db) {
    vimo_vpm_v1_ChannelUpdate_t left{};
    left.id = static_cast<vimo_channel_Id_t>(0);
    left.gain = DocumentBuilder::some(DocumentBuilder::gain(left_db));
    vimo_vpm_v1_BedUpdate_t b{};
    b.reference = 1;
    b.variant_id = 1;
    b.gain = DocumentBuilder::some(gain);
    b.channels = doc.b.list({left});
    vimo_vpm_v1_Update_t update{};
    update.time = time;
    update.beds = doc.b.list({b});
    return update;
  }
};

TEST(Metadata, BedsProgrammesAndSwitchGroupsFollowTheState) {
  FullFixture f;
  ASSERT_TRUE(f.metadata.prepare(f.config, f.doc.config, f.ids));
  // Static settings: the object-group reference gain and T's movement.
  EXPECT_EQ(f.program_groups[0].gain.value_in_cB, -60);
  EXPECT_TRUE(f.channels[5].downmix.has_value());
  EXPECT_FALSE(f.channels[0].downmix.has_value());

  const std::vector<vimo_vpm_v1_Update_t> updates = {f.bed_update(0, DocumentBuilder::gain(-2.0f), -1.0f)};
  ASSERT_TRUE(f.metadata.apply_block(f.config, updates, 4, f.ids));
  // The programme's reference adds the document's -3 dB to the bed's -2 dB;
  // the switch group takes the bed's gain alone.
  EXPECT_EQ(f.program_beds[0].gain.value_in_cB, -50);
  EXPECT_EQ(f.program_beds[0].gain.is_mute, 0);
  EXPECT_EQ(f.element_beds[0].gain.value_in_cB, -20);
  EXPECT_EQ(f.channels[0].gain.value_in_cB, -10);
  EXPECT_EQ(f.channels[1].gain.value_in_cB, 0);

  // A muted bed mutes the programme's reference; the state keeps the
  // channel gain across blocks.
  const std::vector<vimo_vpm_v1_Update_t> mute = {f.bed_update(0, DocumentBuilder::gain(0.0f, true), -1.0f)};
  ASSERT_TRUE(f.metadata.apply_block(f.config, mute, 4, f.ids));
  EXPECT_EQ(f.program_beds[0].gain.is_mute, 1);
  EXPECT_EQ(f.channels[0].gain.value_in_cB, -10);
}

TEST(Metadata, PreparationRefusesWhatTheConfigurationLacks) {
  const auto refuses = [](const std::function<void(FullFixture&)>& change) {
    FullFixture f;
    change(f);
    return !f.metadata.prepare(f.config, f.doc.config, f.ids);
  };
  EXPECT_FALSE(refuses([](FullFixture&) {}));
  // A programme reference to a bed the configuration programme lacks.
  EXPECT_TRUE(refuses([](FullFixture& f) { f.program_beds[0].ref_idx = 7; }));
  // A reference of an unknown kind.
  EXPECT_TRUE(refuses([](FullFixture& f) {
    f.doc.program().references = f.doc.b.list({DocumentBuilder::ref(static_cast<vimo_vpm_v1_GroupType_t>(5), 1)});
  }));
  // A bed channel the maps do not place, or one beyond the bed.
  EXPECT_TRUE(refuses([](FullFixture& f) { f.ids.channels.erase({1, 12, std::nullopt}); }));
  EXPECT_TRUE(refuses([](FullFixture& f) { f.ids.channels[{1, 12, std::nullopt}] = 6; }));
  // A bed with two variants.
  EXPECT_TRUE(refuses([](FullFixture& f) { f.doc.bed().variants = f.doc.b.list({f.doc.variant(), f.doc.variant()}); }));
  // A configuration bed that is not a channel bed.
  EXPECT_TRUE(refuses([](FullFixture& f) { f.bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics; }));
}

}  // namespace comp_zu_encoder_planner_metadata_test
}  // namespace vimo::zu::encoder::planner
