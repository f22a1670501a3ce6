/*
 * Runs the conversion, gain and subblock tasks end to end on small blocks. Each test binds an
 * input block to a port set, configures the task, collects its jobs with append_jobs, runs them
 * and reads the result out of the task itself. Bad input is caught at different points: an unbound
 * port in configure, a bit depth in append_jobs, a missing stream only when the job runs. The
 * tests pin down which step refuses.
 */
#include "v3denc/task/audio/audio_tasks.h"

#include <gtest/gtest.h>

#include <vector>

#include "v3denc/task/awc/detect_subblocks_task.h"
#include "v3denc/task/testing/test_jobs.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_audio_audio_tasks_test {

// Both streams get the same samples, so a test can pick either one and expect the same numbers.
// The range starts at 0 and is as long as the sample list.
template <class B>
B input_block(int32_t bit_depth, std::vector<typename B::value_type> samples) {
  B b;
  EXPECT_TRUE(b.set_range({0, static_cast<int64_t>(samples.size()), 48000}));
  EXPECT_TRUE(b.set_streams({0, 1}));
  b.table[0].samples = samples;
  b.table[1].samples = samples;
  b.bit_depth = bit_depth;
  return b;
}

// The integer scale is 2^(bit_depth - 1), here 8388608, so the lowest 24-bit value becomes exactly
// -1.0 and the highest stays one step below 1.0. Only stream 1 is configured, hence one job
// although the input holds two streams.
TEST(ConvertTask, IntToFloatPerStreamJobs) {
  auto in = input_block<v1::audio::BlockInt>(24, {8388607, -8388608, 0, 1});
  PortSet ports(ports_of(13));
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&in));
  audio::ConvertIntToFloat task;
  ASSERT_EQ(task.configure({{{1}}}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_STREQ(jobs[0].name, "task.audio.Convert");
  ASSERT_TRUE(run_jobs(jobs));
  EXPECT_EQ(task.block().table[1].samples, (std::vector<float>{8388607.0F / 8388608.0F, -1.0F, 0.0F, 0x1p-23F}));
  EXPECT_EQ(task.block().range, in.range);
  EXPECT_EQ(task.block().bit_depth, 24);
}

// configure accepts both depths, because the depth belongs to the bound block and is looked at in
// append_jobs. A refusal must leave the job list empty.
TEST(ConvertTask, RefusesBitDepthsOutsideOneToTwentyFour) {
  for (int32_t depth : {0, 25}) {
    auto in = input_block<v1::audio::BlockFloat>(depth, {1.0F});
    PortSet ports(ports_of(9));
    ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&in));
    audio::ConvertFloatToInt task;
    ASSERT_EQ(task.configure({{{0}}}, ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR) << depth;
    EXPECT_TRUE(jobs.empty());
  }
  // At 16 bits the scale is 32768, so 1.0 becomes 32768, one above the largest 16-bit value.
  auto in = input_block<v1::audio::BlockFloat>(16, {1.0F, -1.0F, 0.5F});
  PortSet ports(ports_of(9));
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&in));
  audio::ConvertFloatToInt task;
  ASSERT_EQ(task.configure({{{0}}}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  ASSERT_TRUE(run_jobs(jobs));
  EXPECT_EQ(task.block().table[0].samples, (std::vector<int32_t>{32768, -32768, 16384}));  // not clamped
}

// The gain is applied in floating point and the result is cut toward zero: -3 * 0.5 = -1.5 gives
// -1, and 3 * 0.5 = 1.5 gives 1.
TEST(ScaleTask, ScalesAndFailsOnAMissingStream) {
  auto in = input_block<v1::audio::BlockInt>(24, {-3, 3, 100});
  PortSet ports(ports_of(24));
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&in));
  audio::ScaleInt task;
  SpecAlternative<24> config;
  config.gain = 0.5F;
  config.stream_ixs = {0};
  ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  ASSERT_TRUE(run_jobs(jobs));
  EXPECT_EQ(task.block().table[0].samples, (std::vector<int32_t>{-1, 1, 50}));

  // Neither configure nor append_jobs compares the stream list with the input, so the missing
  // stream shows up as a failed job.
  config.stream_ixs = {3};  // not in the input
  ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
  // append_jobs adds to the list, so the job of the first run has to be dropped before the second
  // one.
  jobs.clear();
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_FALSE(run_jobs(jobs));
}

// The jump at sample 700 has to be isolated in a subblock of its own, [512, 1024), leaving three
// subblocks in all. Both streams are handled by a single job here.
TEST(DetectSubblocksTask, OneJobPerBlock) {
  std::vector<float> samples(2048, 0.01F);
  samples[700] = 0.5F;
  auto in = input_block<v1::audio::BlockFloat>(24, samples);
  PortSet ports(ports_of(36));
  zu::awc::DetectSubblocksFloat task;
  // The same task object can be configured again after a refusal, once the port is bound.
  EXPECT_EQ(task.configure({{{0, 1}}}, ports), VIMO_RC_ERROR);  // unbound input
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&in));
  ASSERT_EQ(task.configure({{{0, 1}}}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  ASSERT_EQ(jobs.size(), 1U);
  ASSERT_TRUE(run_jobs(jobs));
  ASSERT_EQ(task.subblocks().subblocks().size(), 3U);
  EXPECT_EQ(task.subblocks().subblocks()[1], (time::Range{512, 1024, 48000}));
}

// On integers one job per stream, in stream order; whichever runs last
// cuts the block, as the float task does the same samples.
TEST(DetectSubblocksTask, OneJobPerIntegerStream) {
  // The peak is 50 times the level around it, the same ratio as 0.5 to 0.01 in the float test, so
  // the same cut is expected.
  std::vector<int32_t> samples(2048, 1000);
  samples[700] = 50000;
  auto in = input_block<v1::audio::BlockInt>(24, samples);
  PortSet ports(ports_of(37));
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&in));
  zu::awc::DetectSubblocksInt task;
  ASSERT_EQ(task.configure({{{0, 1}}}, ports), VIMO_RC_OK);
  // The second pass calls append_jobs again without a new configure, so the task must start afresh
  // for a block and not carry over state from the first pass.
  for (const bool reversed : {false, true}) {
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    ASSERT_EQ(jobs.size(), 2U);
    if (reversed) std::swap(jobs[0], jobs[1]);
    ASSERT_TRUE(run_jobs(jobs));
    ASSERT_EQ(task.subblocks().subblocks().size(), 3U) << reversed;
    EXPECT_EQ(task.subblocks().subblocks()[1], (time::Range{512, 1024, 48000}));
  }
}

}  // namespace v3denc_task_audio_audio_tasks_test
}  // namespace vimo::v3denc::v1::task
