/*
 * Checks how a plan numbers and links its entries and how sample windows become stage offsets. An
 * input carries either stage offsets or a sample range; derive_stage_offsets turns the ranges into
 * offsets for a given block size.
 */
#include "v3denc/task/plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::task {
namespace v3denc_task_plan_test {

TEST(Plan, EntriesGetPositionsAsIdsAndInputsCopyTheProducerType) {
  Plan plan;
  auto& range = plan.add(DataType::TimeRange, spec::time::range::Task{48000});
  auto& blocker = plan.add(DataType::Any, spec::vpm::Blocker{});
  // These adds give ids 2, 3 and 4. `range` and `blocker` are used again afterwards, so references
  // to entries must survive later adds.
  for (int i = 0; i < 3; ++i) plan.add(plan.size(), DataType::None);
  auto& consumer = plan.entries().back();
  EXPECT_EQ(range.id, 0u);
  EXPECT_EQ(consumer.id, 4u);
  EXPECT_EQ(range.spec.index(), 106u);
  EXPECT_EQ(consumer.spec.index(), 0u);  // a new entry holds the default spec

  consumer.add_input(blocker, {0});
  consumer.add_time_input(range, {47, 47, 2});
  ASSERT_EQ(consumer.inputs.size(), 2u);
  EXPECT_EQ(consumer.inputs[0].producer, 1u);
  EXPECT_EQ(consumer.inputs[0].data_type, DataType::Any);
  EXPECT_FALSE(consumer.inputs[0].sample_range.has_value());
  EXPECT_EQ(consumer.inputs[0].stage_offsets, Plan::StageOffsets{0});
  EXPECT_EQ(consumer.inputs[1].data_type, DataType::TimeRange);
  EXPECT_FALSE(consumer.inputs[1].stage_offsets.has_value());
  EXPECT_EQ(consumer.inputs[1].sample_range->divisor, 2u);

  plan.clear();
  EXPECT_TRUE(plan.empty());
  // Ids start again at 0 after clear, because an id is the entry's position.
  EXPECT_EQ(plan.add(DataType::TimeRange, spec::time::range::Task{}).id, 0u);
}

TEST(Plan, StageOffsetsFromWindows) {
  struct Case {
    Plan::SampleRange window;
    uint64_t block_size;
    std::optional<Plan::StageOffsets> expected;
  };
  // The divisor splits the block into J producer samples, and each side of the window is rounded
  // up to whole stages. With 1024 / 2 = 512, a lookback of 512 needs one earlier stage and 513
  // needs two; a lookahead of 403 over blocks of 402 needs two later ones. Offset 0 is in each
  // accepted result.
  const std::vector<Case> cases{
      {{0, 0, 1}, 1024, Plan::StageOffsets{0}},
      {{1, 0, 1}, 1024, Plan::StageOffsets{-1, 0}},
      {{1024, 1, 1}, 1024, Plan::StageOffsets{-1, 0, 1}},
      {{1025, 0, 1}, 1024, Plan::StageOffsets{-2, -1, 0}},
      {{512, 0, 2}, 1024, Plan::StageOffsets{-1, 0}},  // J = 512
      {{513, 0, 2}, 1024, Plan::StageOffsets{-2, -1, 0}},
      {{0, 403, 1}, 402, Plan::StageOffsets{0, 1, 2}},
      {{1, 1, 0}, 1024, std::nullopt},     // zero divisor: refused, not divided by
      {{1, 1, 1025}, 1024, std::nullopt},  // no whole producer sample per block
  };
  for (const auto& c : cases)
    EXPECT_EQ(stage_offsets_of(c.window, c.block_size), c.expected)
        << c.window.lookback << "/" << c.window.lookahead << "/" << c.window.divisor;
}

TEST(Plan, DeriveKeepsGivenOffsetsAndRefusesInputsWithNeither) {
  Plan plan;
  auto& a = plan.add(DataType::TimeRange, spec::time::range::Task{});
  auto& b = plan.add(DataType::TimeRange, spec::time::range::Task{});
  b.add_input(a, {0, 1});
  b.add_time_input(a, {1, 0, 1});
  ASSERT_EQ(plan.derive_stage_offsets(1024), VIMO_RC_OK);
  EXPECT_EQ(b.inputs[0].stage_offsets, (Plan::StageOffsets{0, 1}));
  EXPECT_EQ(b.inputs[1].stage_offsets, (Plan::StageOffsets{-1, 0}));

  b.inputs.push_back({0, DataType::TimeRange, std::nullopt, std::nullopt});
  EXPECT_EQ(plan.derive_stage_offsets(1024), VIMO_RC_ERROR);
  // A range with divisor 0 yields no offsets, so the call fails just as it does for an input with
  // neither field.
  b.inputs.back().sample_range = Plan::SampleRange{0, 0, 0};
  EXPECT_EQ(plan.derive_stage_offsets(1024), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_plan_test
}  // namespace vimo::v3denc::v1::task
