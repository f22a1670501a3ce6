#include "comp/zu/encoder/planner/metadata.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::zu::encoder::planner {
namespace {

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

}  // namespace
}  // namespace vimo::zu::encoder::planner
