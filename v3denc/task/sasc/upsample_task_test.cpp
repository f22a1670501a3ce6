/*
 * Runs the upsampling tasks on short blocks and checks output placement, level and the setups that
 * configure must refuse. The fixture binds a 512-sample float block of constant 0.25 and a
 * matching output range; its helpers then configure the task once and append and execute the jobs
 * of one block per call. The integer test builds its own ports and only configures.
 */
#include "v3denc/task/sasc/upsample_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vimo::v3denc::v1::task::zu::sasc {
namespace v3denc_task_sasc_upsample_task_test {

template <class Task>
struct UpsampleFixture {
  v1::audio::BlockFloat input;
  time::Range range;
  PortSet ports{ports_of(Task::kIndex)};
  Task task;

  UpsampleFixture(uint64_t input_rate, uint64_t factor) {
    EXPECT_TRUE(input.set_range({0, 512, input_rate}));
    EXPECT_TRUE(input.set_streams({0}));
    std::fill(input.table[0].samples.begin(), input.table[0].samples.end(), 0.25F);
    // The range counts output samples: 512 at 48000 with factor 2 becomes 1024 at 96000.
    range = {0, static_cast<int64_t>(512 * factor), input_rate * factor};
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&input));
    EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
    // configure fails without a state, so one is set before a test can call it.
    task.state = std::make_shared<typename Task::State>();
  }

  vimo_ReturnCode_t configure(std::vector<uint64_t> in, std::vector<uint64_t> out) {
    SpecAlternative<Task::kIndex> config;
    config.input_stream_ixs = std::move(in);
    config.output_stream_ixs = std::move(out);
    return task.configure(config, ports);
  }

  bool run_block() {
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
    for (auto& j : jobs)
      if (j.execute() != VIMO_RC_OK) return false;
    return true;
  }
};

TEST(UpsampleTask, FactorTwoPlacesTheOutputEarlierAndKeepsTheLevel) {
  UpsampleFixture<Factor2UpsampleFloat> f(48000, 2);
  ASSERT_EQ(f.configure({0}, {3}), VIMO_RC_OK);
  ASSERT_TRUE(f.run_block());
  const auto& out = f.task.block();
  EXPECT_EQ(out.range, (time::Range{-32, 992, 96000}));
  const auto& s = out.table[3].samples;
  ASSERT_EQ(s.size(), 1024U);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(s[i], 0.0F) << i;
  // The input is lifted to 0.5 and the synthesis halves it again, so 0.25 comes back once the
  // filters have settled; samples 32 to 199 are left unchecked.
  for (size_t i = 200; i < s.size(); ++i) EXPECT_NEAR(s[i], 0.25F, 1e-5) << i;
}

TEST(UpsampleTask, FactorFour) {
  UpsampleFixture<Factor4UpsampleFloat> f(48000, 4);
  ASSERT_EQ(f.configure({0}, {0}), VIMO_RC_OK);
  ASSERT_TRUE(f.run_block());
  // The same range is used again, so the output range stays at -96 to 1952 while the synthesizer
  // carries on from the first block.
  ASSERT_TRUE(f.run_block());
  const auto& s = f.task.block().table[0].samples;
  ASSERT_EQ(s.size(), 2048U);
  EXPECT_EQ(f.task.block().range, (time::Range{-96, 1952, 192000}));
  EXPECT_NEAR(s[2000], 0.25F, 1e-5);
}

TEST(UpsampleTask, StageCopiesShareTheirSynthesizers) {
  time::Range range{0, 1024, 96000};
  Factor2UpsampleInt first;
  first.state = std::make_shared<Factor2UpsampleInt::State>();
  v1::audio::BlockInt input;
  EXPECT_TRUE(input.set_range({0, 512, 48000}));
  EXPECT_TRUE(input.set_streams({0, 1}));
  PortSet ports{ports_of(93)};
  EXPECT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&input));
  EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
  SpecAlternative<93> config;
  config.input_stream_ixs = {0, 1};
  config.output_stream_ixs = {0, 1};
  ASSERT_EQ(first.configure(config, ports), VIMO_RC_OK);
  EXPECT_EQ(first.state->synthesizers.size(), 2U);

  Factor2UpsampleInt second;
  second.state = first.state;
  // One entry now meets the two synthesizers already in the shared state.
  config.input_stream_ixs = {0};
  config.output_stream_ixs = {0};
  EXPECT_EQ(second.configure(config, ports), VIMO_RC_ERROR);  // another list length

  Factor2UpsampleInt unbound;
  unbound.state = std::make_shared<Factor2UpsampleInt::State>();
  // The lists match here, so the unbound ports alone cause the error; the last call has bound
  // ports and fails on one input against two outputs.
  EXPECT_EQ(unbound.configure(config, PortSet{ports_of(93)}), VIMO_RC_ERROR);
  config.output_stream_ixs = {0, 1};
  EXPECT_EQ(unbound.configure(config, ports), VIMO_RC_ERROR);  // lists of different lengths
}

}  // namespace v3denc_task_sasc_upsample_task_test
}  // namespace vimo::v3denc::v1::task::zu::sasc
