/*
 * Drives Mix and Compressor by hand: mix_input builds the blocks, a port set binds them, then each
 * task is configured, asked for its jobs and has them executed on the spot. The tasks keep
 * pointers to the bound blocks, so the blocks have to outlive the jobs. The refusal cases also fix
 * where an error shows up: in configure, in append_jobs or only when the job runs.
 */
#include "v3denc/task/audio/mix_tasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::v3denc::v1::task::audio {
namespace v3denc_task_audio_mix_tasks_test {

// The table is indexed by stream number, not by position in the list. Values depend on both stream
// and time, so a mixed-up stream or offset changes the sums: value 10 gives stream 2 the sample
// 30.005 at t = 5.
v1::audio::BlockFloat mix_input(int64_t length, std::vector<uint64_t> streams, float value) {
  v1::audio::BlockFloat b;
  EXPECT_TRUE(b.set_range({0, length, 48000}));
  EXPECT_TRUE(b.set_streams(streams));
  b.bit_depth = 24;
  for (uint64_t s : streams)
    for (int64_t t = 0; t < length; ++t)
      b.table[s].samples[static_cast<size_t>(t)] = value * static_cast<float>(s + 1) + static_cast<float>(t) * 1e-3F;
  return b;
}

// Stops at the first failing job and returns true for an empty list, so a test that needs a job to
// exist has to check the count itself.
bool run_mix_jobs(std::vector<async::Job>& jobs) {
  for (auto& j : jobs)
    if (j.execute() != VIMO_RC_OK) return false;
  return true;
}

TEST(MixTask, AddsTheStreamsOfEveryInputInOrder) {
  v1::audio::BlockFloat a = mix_input(64, {0, 1}, 1.0F);
  v1::audio::BlockFloat b = mix_input(64, {0, 1, 2}, 10.0F);
  v1::audio::BlockFloat c = mix_input(64, {0, 1}, 100.0F);
  for (const auto& inputs :
       {std::vector<v1::audio::BlockFloat*>{&a}, std::vector<v1::audio::BlockFloat*>{&a, &b, &c}}) {
    // Binding adds to what a port already holds, so each pass starts with a new port set.
    PortSet ports{ports_of(20)};
    for (auto* in : inputs) ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(in));
    Mix task;
    // Only streams 0 and 1 are asked for; stream 2 of the second input must not disturb the
    // result.
    ASSERT_EQ(task.configure({{0, 1}}, ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    ASSERT_TRUE(run_mix_jobs(jobs));
    EXPECT_EQ(task.block().range, a.range);
    EXPECT_EQ(task.block().bit_depth, 24);
    for (uint64_t s : {0u, 1u})
      for (size_t t = 0; t < 64; ++t) {
        // Float sums depend on their order, so the exact comparison holds only if the expected
        // value is added up in binding order.
        float expected = inputs[0]->table[s].samples[t];
        for (size_t k = 1; k < inputs.size(); ++k) expected += inputs[k]->table[s].samples[t];
        EXPECT_EQ(task.block().table[s].samples[t], expected);
      }
  }
}

TEST(MixTask, RefusesMissingStreamsAndInputs) {
  v1::audio::BlockFloat a = mix_input(64, {0}, 1.0F);
  v1::audio::BlockFloat shorter = mix_input(32, {0, 1}, 1.0F);
  PortSet empty{ports_of(20)};
  Mix task;
  // Mix accepts a configuration without inputs; the refusal comes from append_jobs.
  ASSERT_EQ(task.configure({{0}}, empty), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  EXPECT_EQ(task.append_jobs(jobs, empty), VIMO_RC_ERROR);

  PortSet ports{ports_of(20)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&a));
  ASSERT_EQ(task.configure({{1}}, ports), VIMO_RC_OK);  // the first input lacks stream 1
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_FALSE(run_mix_jobs(jobs));

  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&shorter));
  ASSERT_EQ(task.configure({{0}}, ports), VIMO_RC_OK);
  // The job of the previous case still points at this task; clearing leaves only the new one to
  // cause the failure.
  jobs.clear();
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_FALSE(run_mix_jobs(jobs));  // the inputs differ in length
}

SpecAlternative<8> limiter_config(std::vector<uint64_t> streams) {
  SpecAlternative<8> c;
  c.sample_rate = 48000;
  c.stream_ixs = std::move(streams);
  c.attack = 0.0F;
  c.release = 0.15F;
  c.ratio = 50.0F;
  c.makeup_gain_db = 0.0F;
  c.threshold_db = -0.5F;
  return c;
}

TEST(CompressorTask, LimitsALoudPairAndKeepsItsEnvelopeAcrossBlocks) {
  // Stream 3 starts at 2 * 4 = 8 and stream 5 at 2 * 6 = 12, both far above the threshold.
  v1::audio::BlockFloat loud = mix_input(256, {3, 5}, 2.0F);
  PortSet ports{ports_of(8)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&loud));
  Compressor task;
  // The state pointer starts out null and is supplied from outside the task.
  task.state = std::make_shared<Compressor::State>();
  ASSERT_EQ(task.configure(limiter_config({3, 5}), ports), VIMO_RC_OK);
  EXPECT_EQ(task.block().streams, (std::vector<uint64_t>{3, 5}));
  // The same 256 samples go through four times with one state, 1024 samples in all.
  for (int block = 0; block < 4; ++block) {
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(run_mix_jobs(jobs));
  }
  // After a second of blocks at 2 and 4 times full scale the pair sits near
  // the threshold, and both channels share one gain.
  const float peak = std::pow(10.0F, -0.5F / 20.0F);
  const auto& out = task.block().table;
  // The bound is about 1.2 * 0.944 = 1.13, against a last input sample of 12.255.
  EXPECT_LT(std::fabs(out[5].samples.back()), 1.2F * peak);
  // Output over input is the gain applied, so equal ratios mean a linked pair.
  EXPECT_NEAR(out[5].samples.back() / loud.table[5].samples.back(),
              out[3].samples.back() / loud.table[3].samples.back(), 1e-4F);
}

TEST(CompressorTask, RefusesAnythingButAPairAndPartialGranules) {
  v1::audio::BlockFloat in = mix_input(1000, {0, 1, 2}, 0.1F);
  PortSet ports{ports_of(8)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&in));
  Compressor task;
  task.state = std::make_shared<Compressor::State>();
  EXPECT_EQ(task.configure(limiter_config({0, 1, 2}), ports), VIMO_RC_ERROR);
  // A refused configuration does not spoil the task: the same object accepts a pair afterwards.
  ASSERT_EQ(task.configure(limiter_config({0, 1}), ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);  // 1000 is no multiple of 32
  EXPECT_TRUE(jobs.empty());

  // Unlike Mix, Compressor already needs its input bound in configure.
  PortSet unbound{ports_of(8)};
  Compressor lonely;
  lonely.state = std::make_shared<Compressor::State>();
  EXPECT_EQ(lonely.configure(limiter_config({0, 1}), unbound), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_audio_mix_tasks_test
}  // namespace vimo::v3denc::v1::task::audio
