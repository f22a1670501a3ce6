#include "comp/zu/encoder/planner/composer_edits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::encoder::planner {
namespace {

schema::testing::ConfigShape shape() {
  schema::testing::ConfigShape s;
  s.beds = 2;
  s.channels_per_bed = 2;
  s.groups = 1;
  s.objects_per_group = 2;
  s.programs = 2;
  s.names = false;
  return s;
}

TEST(ComposerEdits, ABedReferenceIsAddedOnce) {
  schema::testing::GeneratedConfig g(shape(), 4);
  const memory::Manager manager = memory::Manager::heap();
  auto& program = g.config.data.programs.data[1];
  program.beds.count = 0;
  g.config.data.beds.data[1].gain_interactivity.valid = 1;
  ASSERT_TRUE(add_bed_reference(g.config, manager, 1, 1));
  ASSERT_EQ(program.beds.count, 1u);
  EXPECT_EQ(program.beds.data[0].ref_idx, 1u);
  EXPECT_EQ(program.beds.data[0].allow_interactivity, 1u);
  EXPECT_FALSE(add_bed_reference(g.config, manager, 1, 1));
  EXPECT_EQ(program.beds.count, 1u);
  ASSERT_TRUE(add_bed_reference(g.config, manager, 0, 1));
  EXPECT_EQ(program.beds.data[0].ref_idx, 1u);  // the old reference stays first
  EXPECT_EQ(program.beds.data[1].ref_idx, 0u);
  EXPECT_FALSE(add_bed_reference(g.config, manager, 2, 1));  // no bed 2
  EXPECT_FALSE(add_bed_reference(g.config, manager, 0, 2));  // no programme 2
}

TEST(ComposerEdits, ChannelAndObjectGains) {
  schema::testing::GeneratedConfig g(shape(), 5);
  auto& bed = g.config.data.beds.data[0];
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  std::memset(&bed.config.channels.channels.data[1].gain, 0x5A, sizeof(vimo_IntegralGain_t));
  ASSERT_TRUE(clear_channel_gain(g.config, 0, 1));
  const std::vector<uint8_t> zero(sizeof(vimo_IntegralGain_t), 0);
  EXPECT_EQ(std::memcmp(&bed.config.channels.channels.data[1].gain, zero.data(), zero.size()), 0);
  EXPECT_FALSE(clear_channel_gain(g.config, 0, 2));
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
  EXPECT_FALSE(clear_channel_gain(g.config, 0, 0));

  std::vector<vimo_zu_schema_ExtGain_t> gains(3);
  for (auto& gain : gains) std::memset(&gain, 0x33, sizeof gain);
  auto& object = g.config.data.object_groups.data[0].objects.data[1];
  object.gains = {gains.size(), gains.data()};
  ASSERT_TRUE(reset_object_gains(g.config, 0, 1));
  std::vector<uint32_t> flags;
  for (const auto& gain : gains) {
    flags.push_back(gain.is_interpolated);
    EXPECT_EQ(std::memcmp(&gain.value, zero.data(), zero.size()), 0);
  }
  EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 0}));
  object.gains = {0, nullptr};
  EXPECT_FALSE(reset_object_gains(g.config, 0, 1));
  EXPECT_FALSE(reset_object_gains(g.config, 0, 2));
  EXPECT_FALSE(reset_object_gains(g.config, 1, 0));
}

TEST(ComposerEdits, UpdatesCallTheEditInRange) {
  schema::testing::GeneratedConfig g(shape(), 6);
  const memory::Manager manager = memory::Manager::heap();
  int calls = 0;
  auto bed_edit = [&](vimo_zu_schema_Bed_t& bed, const memory::Manager&) {
    ++calls;
    bed.allow_binaural_rendering = 1;
    return true;
  };
  EXPECT_TRUE(update_bed(g.config, manager, 1, bed_edit));
  EXPECT_EQ(g.config.data.beds.data[1].allow_binaural_rendering, 1u);
  EXPECT_FALSE(update_bed(g.config, manager, 2, bed_edit));
  EXPECT_FALSE(update_bed(g.config, manager, 0, {}));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(update_program(g.config, manager, 0, [](auto&, const auto&) { return false; }));
  EXPECT_FALSE(update_program(g.config, manager, 5, [](auto&, const auto&) { return true; }));
}

TEST(ComposerEdits, DynamicRangeControlPayload) {
  schema::testing::GeneratedConfig g(shape(), 7);
  const memory::Manager manager = memory::Manager::heap();
  ASSERT_TRUE(add_dynamic_range_control(g.config, manager));
  for (const auto& program : g.config.data.programs) {
    ASSERT_TRUE(program.dynamic_range_control.has_value());
    const auto& payload = program.dynamic_range_control.value.payload;
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.end()),
              (std::vector<uint8_t>{0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF}));
  }
}

TEST(ComposerEdits, StreamIndexWidths) {
  const std::vector<std::pair<uint64_t, uint32_t>> cases{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {8, 3}, {9, 4}};
  for (const auto& [streams, width] : cases) EXPECT_EQ(stream_index_width(streams), width) << streams;
}

}  // namespace
}  // namespace vimo::zu::encoder::planner
