/*
 * Runs each adder on a small plan and reads the entry back: its id, its data type and the settings
 * held in its spec. Ids depend on the order of the calls within a test, so inserting an adder
 * shifts the numbers expected after it. References to earlier entries remain usable because the
 * plan keeps its entries in a list.
 */
#include "v3denc/task/plan_adders.h"

#include <gtest/gtest.h>

#include "comp/vpm/block.h"
#include "v3denc/task/vpm/update_context.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_plan_adders_test {

TEST(PlanAdders, EntriesTakeTheNextIdTheirTypeAndSettings) {
  Plan plan;
  // Takes id 0, so that the limiter's expected id 1 shows counting and not a default value.
  plan.add(DataType::TimeRange, spec::time::range::Task{48000});
  auto& limiter = add_compressor(plan, 24000, {{7, 0}, {8, 1}});
  EXPECT_EQ(limiter.id, 1u);
  EXPECT_EQ(limiter.data_type, DataType::AudioBlockFloat);
  const auto& c = std::get<spec::audio::Compressor>(limiter.spec);
  EXPECT_EQ(c.sample_rate, 24000u);
  EXPECT_EQ(c.stream_ixs, (StreamIxs{7, 8}));
  EXPECT_FLOAT_EQ(c.release, 0.15F);
  EXPECT_FLOAT_EQ(c.ratio, 50.0F);
  EXPECT_FLOAT_EQ(c.threshold_db, -0.5F);

  auto& lfe = add_lfe_decimation(plan, {{3}, 160});
  EXPECT_EQ(lfe.id, 2u);
  EXPECT_EQ(lfe.data_type, DataType::AudioSamples);
  EXPECT_EQ(std::get<spec::lfe::Decimate>(lfe.spec).factor, 160u);

  // Left zeroed, as the test compares just the addresses of the document and the store.
  vimo_vpm_v1_Block_t document{};
  v1::vpm::UpdateContext store;
  auto& blocker = add_blocker(plan, 48000, &document, &store);
  EXPECT_EQ(blocker.data_type, DataType::Any);
  const auto& b = std::get<spec::vpm::Blocker>(blocker.spec);
  EXPECT_EQ(b.sample_rate, 48000u);
  EXPECT_EQ(b.vpm_block, &document);
  EXPECT_EQ(b.store, &store);
  auto& reader = plan.add(DataType::AudioBlockFloat, spec::input::AudioFloat{});
  reader.add_input(blocker, {0});
  // The input carries the producer's data type, Any, and not the reader's own AudioBlockFloat.
  EXPECT_EQ(reader.inputs[0].data_type, DataType::Any);

  // Assigning a configuration to itself keeps its list.
  spec::lfe::Decimate same{4, {1, 2}};
  // Source and target are one object here, which takes the branch that skips copying the list.
  assign_stream_ixs(same, same);
  EXPECT_EQ(same.stream_ixs, (StreamIxs{1, 2}));
}

TEST(PlanAdders, RenderChainEntries) {
  Plan plan;
  spec::zu::ExtractGPS gps;
  gps.maps.objects.resize(2);
  auto& g = add_parameter_extraction(plan, std::move(gps));
  EXPECT_EQ(g.data_type, DataType::ZuConfig);
  EXPECT_EQ(std::get<spec::zu::ExtractGPS>(g.spec).maps.objects.size(), 2u);

  RenderTargets targets;
  targets.layout = 0x3F;
  targets.beds = {{0, 0}};
  targets.object_groups = {1, 3};
  targets.object_count = 5;
  auto& objects = add_object_render(plan, 1, targets);
  EXPECT_EQ(objects.id, 1u);
  EXPECT_EQ(objects.data_type, DataType::AudioBlockFloat);
  const auto& o = std::get<spec::audio::MixAndRender>(objects.spec);
  EXPECT_EQ(o.render_mode, 1u);
  EXPECT_EQ(o.object_groups, (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(o.object_count, 5u);
  // No output channels were given, so the optional must be unset and not merely empty.
  EXPECT_FALSE(o.output_channels.has_value());

  // Beds alone: mode 3, no objects, the target channels as output.
  targets.output_channels = {{7, 0}, {8, 1}};
  // The targets still hold the groups and the count of 5 from above, so the empty values below
  // show that add_bed_render dropped them itself.
  const auto& b = std::get<spec::audio::MixAndRender>(add_bed_render(plan, targets).spec);
  EXPECT_EQ(b.render_mode, 3u);
  EXPECT_TRUE(b.object_groups.empty());
  EXPECT_EQ(b.object_count, 0u);
  ASSERT_TRUE(b.output_channels.has_value());
  EXPECT_EQ(b.output_channels->size(), 2u);
  EXPECT_EQ((*b.output_channels)[1].stream_ix, 8u);

  spec::hp::Settings settings;
  settings.user_preset = 2;
  settings.room_size = 0.5F;
  auto& hp = add_headphone_render(plan, 24000, 128, 0x3F, settings, {{7, 0}, {8, 1}});
  // Ids 0 to 2 went to the extraction, the object render and the bed render.
  EXPECT_EQ(hp.id, 3u);
  const auto& h = std::get<spec::hp::Render>(hp.spec);
  EXPECT_EQ(h.sample_rate, 24000u);
  EXPECT_EQ(h.block_size, 128u);
  EXPECT_EQ(h.layout, 0x3Fu);
  EXPECT_EQ(h.settings, settings);
  EXPECT_EQ(h.output_map, (std::vector<std::pair<uint64_t, uint64_t>>{{7, 0}, {8, 1}}));
}

}  // namespace v3denc_task_plan_adders_test
}  // namespace vimo::v3denc::v1::task
