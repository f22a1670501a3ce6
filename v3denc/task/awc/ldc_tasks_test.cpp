/*
 * Runs Optimize and then Serialize over residuals filled in by hand, and checks that decoding the
 * written bit strings gives the same residuals back. One fixture owns the residuals, the subblocks
 * and both tasks, so a test only fills streams, configures and runs a block. Both tasks read the
 * same residuals and subblocks, and Serialize also reads the codings Optimize left. Other tests
 * pin the cost of silent or absent streams and the inputs that must be refused.
 */
#include "v3denc/task/awc/ldc_tasks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::task::ldc {
namespace v3denc_task_awc_ldc_tasks_test {

struct LdcFixture {
  zu::lpc::ComputeErrors::MyOutput residuals;
  AnyValue residuals_any = AnyValue::of(residuals);
  TimeSubblocks subblocks;
  PortSet optimize_ports{ports_of(102)};
  PortSet serialize_ports{ports_of(103)};
  Optimize optimize;
  Serialize serialize;

  // The lengths tile a range that starts at 0: {2000, 1300} gives 3300 samples for each of the
  // streams 0 and 1. The ports keep addresses of this object's members, so a fixture must not be
  // copied or moved once built.
  LdcFixture(std::vector<uint64_t> lengths, uint64_t rate = 48000) {
    uint64_t n = 0;
    for (uint64_t l : lengths) n += l;
    const time::Range range{0, static_cast<int64_t>(n), rate};
    EXPECT_TRUE(residuals.residuals.set_range(range));
    EXPECT_TRUE(residuals.residuals.set_streams({0, 1}));
    subblocks.reset(range);
    for (uint64_t l : lengths) EXPECT_TRUE(subblocks.append(l));
    EXPECT_TRUE(optimize_ports.find(DataType::TimeSubblocks)->bind(&subblocks));
    EXPECT_TRUE(optimize_ports.find(DataType::Any)->bind(&residuals_any));
    EXPECT_TRUE(serialize_ports.find(DataType::TimeSubblocks)->bind(&subblocks));
    EXPECT_TRUE(serialize_ports.find(DataType::Any)->bind(&residuals_any));
    EXPECT_TRUE(serialize_ports.find(DataType::Any)->bind(optimize.output()));
  }
  std::vector<int32_t>& stream(uint64_t s) { return residuals.residuals.table[s].samples; }

  bool configure(StreamIxs streams, uint64_t first = 100) {
    return optimize.configure({streams, first}, optimize_ports) == VIMO_RC_OK &&
           serialize.configure({{streams}}, serialize_ports) == VIMO_RC_OK;
  }
  // Optimize's jobs have to finish before Serialize's are run, since those read the chosen
  // codings.
  bool run_block() {
    std::vector<async::Job> jobs;
    if (optimize.append_jobs(jobs, optimize_ports) != VIMO_RC_OK) return false;
    for (auto& j : jobs)
      if (j.execute() != VIMO_RC_OK) return false;
    jobs.clear();
    if (serialize.append_jobs(jobs, serialize_ports) != VIMO_RC_OK) return false;
    for (auto& j : jobs)
      if (j.execute() != VIMO_RC_OK) return false;
    return true;
  }
};

TEST(LdcTasks, SilenceAndAbsentStreamsCostTwoBits) {
  LdcFixture f({64, 64});
  ASSERT_TRUE(f.configure({0, 3}));  // stream 3 is not in the residual block
  ASSERT_TRUE(f.run_block());
  for (const uint64_t s : {0, 3})
    for (uint64_t j = 0; j < 2; ++j) {
      // Outputs are indexed by stream number, not by position in the configured list: stream 3 is
      // at index 3, though it is second in the list.
      EXPECT_EQ(f.optimize.value().streams[s][j].bits, 2U) << s;
      EXPECT_EQ(f.serialize.value().streams[s][j].bit_size(), 2U) << s;
    }
}

TEST(LdcTasks, FirstSubblockGroupsAndRoundTrip) {
  // 2000 residuals in the first subblock: default groups 100, 960, 940.
  LdcFixture f({2000, 1300});
  std::mt19937 rng(5);
  std::geometric_distribution<int32_t> magnitude(0.05);
  for (auto& v : f.stream(1)) v = (rng() & 1 ? 1 : -1) * magnitude(rng);
  // Sample 2500 is number 500 of the second subblock, so it falls in that subblock's group of 960.
  f.stream(1)[2500] = INT32_MIN;  // the extreme value codes too
  ASSERT_TRUE(f.configure({1}));
  ASSERT_TRUE(f.run_block());
  const uint64_t first[] = {100, 960, 940};
  std::vector<int32_t> out(2000);
  ASSERT_TRUE(testing::decode_residuals(f.serialize.value().streams[1][0], first, out));
  EXPECT_EQ(out, std::vector<int32_t>(f.stream(1).begin(), f.stream(1).begin() + 2000));
  EXPECT_EQ(f.serialize.value().streams[1][0].bit_size(), f.optimize.value().streams[1][0].bits);
  // Later subblocks: groups of 960; the remainder 340 is above 960 / 3 and stands alone.
  const uint64_t later[] = {960, 340};
  std::vector<int32_t> rest(1300);
  ASSERT_TRUE(testing::decode_residuals(f.serialize.value().streams[1][1], later, rest));
  EXPECT_EQ(rest, std::vector<int32_t>(f.stream(1).begin() + 2000, f.stream(1).end()));
}

TEST(LdcTasks, Refusals) {
  LdcFixture zero_first({64});
  EXPECT_FALSE(zero_first.configure({0}, 0));
  LdcFixture no_streams({64});
  EXPECT_FALSE(no_streams.configure({}));
  LdcFixture rate_change({64});
  ASSERT_TRUE(rate_change.configure({0}));
  ASSERT_TRUE(rate_change.run_block());
  // The first block latched 48000, so a block at 44100 has to be turned down before a job runs.
  ASSERT_TRUE(rate_change.residuals.residuals.set_range({64, 128, 44100}));
  std::vector<async::Job> jobs;
  EXPECT_EQ(rate_change.optimize.append_jobs(jobs, rate_change.optimize_ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_awc_ldc_tasks_test
}  // namespace vimo::v3denc::v1::task::ldc
