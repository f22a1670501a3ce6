#include "v3denc/core/async/thread_count.h"

#include <gtest/gtest.h>

#include <thread>

#include "comp/vpm/testing/document_builder.h"
#include "core/thread/cpu_set.h"
#include "core/thread/testing/pinned_cpus.h"

namespace vimo::v3denc::v1::encoder::util {
namespace v3denc_core_async_thread_count_test {

TEST(CountEncodes, CountsEachKindOfTheBlock) {
  ::vimo::vpm::v1::testing::SampleDocument doc;
  vimo_vpm_v1_Encode_t hp{};
  hp.id = 4;
  hp.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2;
  doc.config.encodes = doc.b.list({doc.config.encodes.data[0], hp, doc.config.encodes.data[0]});
  const vimo_vpm_v1_Block_t block{doc.config, {}};
  const EncodeCounts counts = count_encodes({&block});
  EXPECT_EQ(counts.zu, 2u);
  EXPECT_EQ(counts.vimo_codec, 0u);
  EXPECT_EQ(counts.headphones, 1u);
  EXPECT_EQ(count_encodes({}).zu, 0u);

  // The whole Zu encoder: one worker per encode, never more than the CPUs
  // this process may run on.
  EXPECT_EQ(optimal_thread_count({&block}, 1, 0), std::min<uint64_t>(3, ::vimo::thread::allowed_cpu_count()));
  EXPECT_EQ(optimal_thread_count({&block}, 0, 1), 1u);
}

TEST(OptimalThreadCount, DefaultFollowsTheCpuSetAndARequestIsKept) {
  ::vimo::vpm::v1::testing::SampleDocument doc;
  const vimo_vpm_v1_Block_t block{doc.config, {}};
  ASSERT_EQ(count_encodes({&block}).zu, 1u);
  const uint32_t all = ::vimo::thread::allowed_cpu_count();
  for (const uint32_t n : {1u, 2u}) {
    if (n > all) continue;
    SCOPED_TRACE(n);
    ::vimo::thread::testing::PinnedCpus pinned(static_cast<int>(n));
    ASSERT_TRUE(pinned.ok());
    // Task plans: one worker per allowed CPU, not per hardware thread.
    EXPECT_EQ(optimal_thread_count({&block}, 0, 0), n);
    EXPECT_EQ(optimal_thread_count(EncodeCounts{}, 0, 0), n);
    // A requested count is kept beyond the CPU set, up to the hardware.
    EXPECT_EQ(optimal_thread_count({&block}, 0, 3), std::min<uint64_t>(3, hardware_threads()));
  }
  // Counts the caller gives: the CPU set bounds the chosen count only.
  EXPECT_EQ(optimal_thread_count(EncodeCounts{1, 0, 1}, 0, 0, 8, 3), 3u);
  EXPECT_EQ(optimal_thread_count(EncodeCounts{1, 0, 1}, 1, 0, 8, 1), 1u);
  EXPECT_EQ(optimal_thread_count(EncodeCounts{}, 0, 0, 8, 2), 2u);
  EXPECT_EQ(optimal_thread_count(EncodeCounts{}, 0, 6, 8, 2), 6u);
  EXPECT_EQ(optimal_thread_count(EncodeCounts{}, 0, 12, 8, 2), 8u);
}

TEST(OptimalThreadCount, TheDefaultIsOneWorkerWhereTheLatencyLeavesMoreNothingToGain) {
  struct Case {
    EncodeCounts counts;
    uint32_t zu_encoder;
    uint64_t requested;
    bool workers_pay;
    uint64_t expected;
  };
  const Case cases[] = {
      // Task-plan Zu encodes by default: one worker below the latency where
      // workers pay, every allowed CPU from it on.
      {{1, 0, 0}, 0, 0, false, 1},
      {{2, 0, 1}, 0, 0, false, 1},
      {{1, 0, 0}, 0, 0, true, 4},
      // A requested count is kept whatever the latency.
      {{1, 0, 0}, 0, 3, false, 3},
      // Whole Zu encoders and encodes without Zu keep one worker per encode.
      {{3, 0, 0}, 1, 0, false, 3},
      {{0, 2, 1}, 0, 0, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counts.zu << " Zu, " << c.counts.vimo_codec << " VC, " << c.counts.headphones
                                    << " HP, zu_encoder " << c.zu_encoder << ", requested " << c.requested
                                    << (c.workers_pay ? ", workers pay" : ""));
    EXPECT_EQ(optimal_thread_count(c.counts, c.zu_encoder, c.requested, 8, 4, c.workers_pay), c.expected);
  }
  // The metadata block's encodes, on this machine.
  ::vimo::vpm::v1::testing::SampleDocument doc;
  const vimo_vpm_v1_Block_t block{doc.config, {}};
  EXPECT_EQ(optimal_thread_count({&block}, 0, 0, false), 1u);
  EXPECT_EQ(optimal_thread_count({&block}, 0, 0, true), optimal_thread_count({&block}, 0, 0));
}

}  // namespace v3denc_core_async_thread_count_test
}  // namespace vimo::v3denc::v1::encoder::util
