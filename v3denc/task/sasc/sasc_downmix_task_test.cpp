/*
 * Checks that the downmix task applies a plan to a copy of its input block, that it refuses
 * missing or wrong inputs, and how the plan's own storage behaves. DownmixFixture builds a
 * two-stream block and an empty plan but binds neither, so a test chooses what the ports carry.
 */
#include "v3denc/task/sasc/sasc_downmix_task.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::task::zu::sasc {
namespace v3denc_task_sasc_sasc_downmix_task_test {

using ScgPlan = ::vimo::zu::sasc::scg::Plan;

struct DownmixFixture {
  v1::audio::BlockInt input;
  ScgPlan plan;
  // any is built from plan and therefore declared after it. It refers to the plan rather than
  // copying it: steps assigned after configure still reach the job.
  AnyValue any = AnyValue::of(plan);
  PortSet ports{ports_of(86)};
  DownmixInt task;
  SpecAlternative<86> config;

  DownmixFixture() {
    EXPECT_TRUE(input.set_range({0, 3, 48000}));
    EXPECT_TRUE(input.set_streams({0, 1}));
    input.bit_depth = 24;
    input.table[0].samples = {8, -3, 100};
    input.table[1].samples = {1, 1, 1};
    // Pairs a block stream with the id the plan's steps use for it: stream 0 is 40, stream 1 is
    // 41.
    config.stream_ids = {{0, 40}, {1, 41}};
  }
  void bind_all() {
    ASSERT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&input));
    ASSERT_TRUE(ports.find(DataType::Any)->bind(&any));
  }
};

TEST(SascDownmixTask, RunsThePublishedPlanOnACopyOfTheBlock) {
  DownmixFixture f;
  f.bind_all();
  ASSERT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_OK);

  // The plan is published after configure and may change from block to block:
  // the job reads whatever the plan holds when it runs.
  const std::vector<vimo_zu_sasc_scg_Layer_t> steps = {{40, 41, 0x400000, 2}, {41, 41, 0x800000, 1}};
  ASSERT_TRUE(f.plan.assign(steps.data(), steps.size()));
  std::vector<async::Job> jobs;
  ASSERT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_OK);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_STREQ(jobs[0].name, "task.zu.sasc.Downmix");
  ASSERT_EQ(jobs[0].execute(), VIMO_RC_OK);
  // Gain 0x400000 halves the source: 1 + 4 = 5, 1 - 1 = 0 (-1.5 goes to -1) and 1 + 50 = 51. The
  // second step names 41 as both source and destination and leaves it unchanged; added to itself
  // at full gain, the first sample would be 10.
  EXPECT_EQ(f.task.block().table[1].samples, (std::vector<int32_t>{5, 0, 51}));
  EXPECT_EQ(f.task.block().table[0].samples, (std::vector<int32_t>{8, -3, 100}));
  EXPECT_EQ(f.input.table[1].samples, (std::vector<int32_t>{1, 1, 1}));
}

TEST(SascDownmixTask, ConfigureNeedsTheAudioInputAndOnePlan) {
  {
    DownmixFixture f;  // nothing bound
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
  }
  {
    DownmixFixture f;  // audio only: no plan among the Any inputs
    ASSERT_TRUE(f.ports.find(DataType::AudioBlockInt32)->bind(&f.input));
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
    std::vector<async::Job> jobs;
    // The audio input is bound, so this refusal comes from the plan pointer, still null after the
    // failed configure.
    EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR);
    EXPECT_TRUE(jobs.empty());
  }
  {
    DownmixFixture f;  // an Any value of another class is not a plan
    int other = 0;
    AnyValue wrong = AnyValue::of(other);
    ASSERT_TRUE(f.ports.find(DataType::AudioBlockInt32)->bind(&f.input));
    ASSERT_TRUE(f.ports.find(DataType::Any)->bind(&wrong));
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
  }
}

TEST(SascScgPlan, AssignGrowsToExactlyTheCountAndNeverShrinks) {
  ScgPlan plan;
  const std::vector<vimo_zu_sasc_scg_Layer_t> three = {{1, 2, 3, 0}, {4, 5, 6, 1}, {7, 8, 9, 2}};
  ASSERT_TRUE(plan.assign(three.data(), 3));
  EXPECT_EQ(plan.size(), 3U);
  EXPECT_EQ(plan.capacity(), 3U);
  EXPECT_EQ(plan.data()[2].destination_id, 8U);
  ASSERT_TRUE(plan.assign(three.data() + 1, 1));
  EXPECT_EQ(plan.size(), 1U);
  EXPECT_EQ(plan.capacity(), 3U);
  EXPECT_EQ(plan.data()[0].source_id, 4U);
  ASSERT_TRUE(plan.assign(nullptr, 0));
  EXPECT_EQ(plan.size(), 0U);
  // A null pointer is accepted with a count of zero but refused with any other, and the size stays
  // as it was.
  EXPECT_FALSE(plan.assign(nullptr, 2));
  EXPECT_EQ(plan.size(), 0U);
}

}  // namespace v3denc_task_sasc_sasc_downmix_task_test
}  // namespace vimo::v3denc::v1::task::zu::sasc
