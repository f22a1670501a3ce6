#include "v3denc/task/plan_adders.h"

#include <gtest/gtest.h>

#include "comp/vpm/block.h"
#include "v3denc/task/generic/update_context.h"

namespace vimo::v3denc::v1::task {
namespace {

TEST(PlanAdders, EntriesTakeTheNextIdTheirTypeAndSettings) {
  Plan plan;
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
  EXPECT_EQ(reader.inputs[0].data_type, DataType::Any);

  // Assigning a configuration to itself keeps its list.
  spec::lfe::Decimate same{4, {1, 2}};
  assign_stream_ixs(same, same);
  EXPECT_EQ(same.stream_ixs, (StreamIxs{1, 2}));
}

}  // namespace
}  // namespace vimo::v3denc::v1::task
