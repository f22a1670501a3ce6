#include "core/thread/cpu_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/thread/testing/pinned_cpus.h"

namespace vimo::thread {
namespace core_thread_cpu_set_test {

TEST(AllowedCpuCount, FollowsTheAffinityMask) {
  const uint32_t all = allowed_cpu_count();
  ASSERT_GE(all, 1u);
  EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
  for (const uint32_t n : {1u, 2u}) {
    if (n > all) continue;
    testing::PinnedCpus pinned(static_cast<int>(n));
    ASSERT_TRUE(pinned.ok());
    EXPECT_EQ(allowed_cpu_count(), n);
    // A thread started now inherits the mask and sees the same count.
    uint32_t seen = 0;
    std::thread([&] { seen = allowed_cpu_count(); }).join();
    EXPECT_EQ(seen, n);
  }
  // The mask is given back at the end of the scope.
  EXPECT_EQ(allowed_cpu_count(), all);
}

}  // namespace core_thread_cpu_set_test
}  // namespace vimo::thread
