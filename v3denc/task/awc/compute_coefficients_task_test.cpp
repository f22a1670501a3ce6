/*
 * Runs the float coefficient task on a synthetic block of 256 samples, with jobs executed one
 * after another on the test's thread. The tests cover silence against a sine, a drop in subblock
 * count between blocks, equality of paired and single analysis, and refused orders and lengths.
 */
#include "v3denc/task/awc/compute_coefficients_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::v3denc::v1::task::zu::lpc {
namespace v3denc_task_awc_compute_coefficients_task_test {

// Holds the block, the subblocks and the task together, because the ports are bound to addresses
// of the first two. The lengths passed in should add up to the 256 samples of the block.
struct Fixture {
  v1::audio::BlockFloat block;
  TimeSubblocks subblocks;
  PortSet ports{ports_of(52)};
  ComputeCoefficientsFloat task;

  explicit Fixture(std::vector<uint64_t> lengths) {
    EXPECT_TRUE(block.set_range({0, 256, 48000}));
    EXPECT_TRUE(block.set_streams({0, 1, 2}));
    // Stream 1 stays silent for its first 128 samples, so with lengths {128, 128} one subblock is
    // silence and the other a pure sine.
    for (size_t i = 128; i < 256; ++i) block.table[1].samples[i] = static_cast<float>(std::sin(0.3 * i));
    // Stream 2 adds a term whose phase grows with the square of i, which makes it harder to
    // predict than the plain sine. Stream 0 is left unfilled.
    for (size_t i = 0; i < 256; ++i)
      block.table[2].samples[i] = static_cast<float>(std::sin(0.05 * i) + 0.1 * std::sin(2.1 * i * i));
    subblocks.reset(block.range);
    for (uint64_t n : lengths) EXPECT_TRUE(subblocks.append(n));
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&block));
    EXPECT_TRUE(ports.find(DataType::TimeSubblocks)->bind(&subblocks));
  }

  bool run(uint64_t order, std::vector<uint64_t> streams = {1}) {
    SpecAlternative<52> config;
    config.stream_ixs = std::move(streams);
    config.order = order;
    if (task.configure(config, ports) != VIMO_RC_OK) return false;
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
    for (auto& j : jobs)
      if (j.execute() != VIMO_RC_OK) return false;
    return true;
  }
};

TEST(ComputeCoefficientsTask, SilentAndVoicedSubblocks) {
  Fixture f({128, 128});
  ASSERT_TRUE(f.run(4));
  const auto& records = f.task.value().streams[1];
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].indices, std::vector<int32_t>(4, 32));  // silent: level 0
  // A gain of 1 means prediction removes nothing, while the sine in the next subblock is highly
  // predictable and must exceed 10.
  EXPECT_EQ(records[0].prediction_gain, 1.0);
  EXPECT_NE(records[1].indices, std::vector<int32_t>(4, 32));
  EXPECT_GT(records[1].prediction_gain, 10.0);
}

// A block after a transient split has fewer subblocks: the records follow
// the block's own count, which the scale-factor stage requires exactly.
TEST(ComputeCoefficientsTask, RecordsFollowEachBlocksSubblockCount) {
  Fixture f({128, 128});
  ASSERT_TRUE(f.run(4));
  ASSERT_EQ(f.task.value().streams[1].size(), 2U);
  // The same task goes on without a new configure, so its records must shrink from two to one when
  // append_jobs runs again.
  f.subblocks.reset(f.block.range);
  ASSERT_TRUE(f.subblocks.append(256));
  std::vector<async::Job> jobs;
  ASSERT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_OK);
  for (auto& j : jobs) ASSERT_EQ(j.execute(), VIMO_RC_OK);
  const auto& records = f.task.value().streams[1];
  ASSERT_EQ(records.size(), 1U);
  EXPECT_GT(records[0].prediction_gain, 1.0);
}

// Streams go two to a job, the last of an odd count alone: each stream's
// records are those of a run over that stream only.
TEST(ComputeCoefficientsTask, StreamsAnalysedInPairsAsEachAlone) {
  // Unequal lengths, 100 + 156 = 256, make every analyser change its frame length within one run.
  Fixture all({100, 156});
  ASSERT_TRUE(all.run(6, {0, 1, 2}));
  for (uint64_t s : {0U, 1U, 2U}) {
    Fixture one({100, 156});
    ASSERT_TRUE(one.run(6, {s}));
    const auto& expected = one.task.value().streams[s];
    const auto& got = all.task.value().streams[s];
    ASSERT_EQ(got.size(), expected.size()) << s;
    for (size_t j = 0; j < got.size(); ++j) {
      EXPECT_EQ(got[j].indices, expected[j].indices) << s << " " << j;
      // The gains are compared exactly, without tolerance: pairing may not alter even the last bit
      // of a result.
      EXPECT_EQ(got[j].prediction_gain, expected[j].prediction_gain) << s << " " << j;
    }
  }
  EXPECT_GT(all.task.value().streams[2][0].prediction_gain, 1.0);
}

TEST(ComputeCoefficientsTask, Refusals) {
  Fixture zero_order({256});
  EXPECT_FALSE(zero_order.run(0));  // configure refuses order 0
  // The first subblock has 2 samples for an order of 4. Configuring succeeds, and the failure
  // comes from running the job.
  Fixture short_subblock({2, 254});
  EXPECT_FALSE(short_subblock.run(4));  // a frame shorter than the order fails the job
}

}  // namespace v3denc_task_awc_compute_coefficients_task_test
}  // namespace vimo::v3denc::v1::task::zu::lpc
