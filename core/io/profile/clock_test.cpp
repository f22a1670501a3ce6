/*
 * Compares Clock::advance with direct readings of the steady clock, from one thread and from
 * several, and checks the conversion to seconds and the instrument table's snapshot.
 */
#include "core/io/profile/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/io/profile/instrument.h"

namespace vimo::profile {
namespace core_io_profile_clock_test {

// Uses the same clock and unit as Clock::advance, so the two can be compared directly.
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(ProfileClock, SecondsFromNanoseconds) {
  EXPECT_FLOAT_EQ(seconds_from_ns(1500000000u), 1.5f);
  EXPECT_FLOAT_EQ(seconds_from_ns(0), 0.0f);
  // The highest bit set is a large unsigned count, not a negative one.
  EXPECT_GT(seconds_from_ns(0x8000000000000000ull), 9.2e9f);
}

TEST(ProfileClock, AdvanceFollowsTheMonotonicClock) {
  const int64_t before = steady_ns();
  const int64_t first = Clock::advance();
  const int64_t second = Clock::advance();
  const int64_t after = steady_ns();
  // Holds because the total starts at zero: the first call adds the full clock reading, not just a
  // difference.
  EXPECT_LE(before, first);
  EXPECT_LE(first, second);
  EXPECT_LE(second, after);
}

TEST(ProfileClock, ConcurrentAdvanceStaysConsistent) {
  std::vector<std::thread> threads;
  // Sized before any thread starts and never resized, so the reference each thread holds to its
  // own vector stays valid.
  std::vector<std::vector<int64_t>> seen(4);
  for (auto& values : seen) {
    threads.emplace_back([&values] {
      for (int i = 0; i < 1000; ++i) values.push_back(Clock::advance());
    });
  }
  for (auto& thread : threads) thread.join();
  const int64_t after = steady_ns();
  for (const auto& values : seen) {
    for (std::size_t i = 1; i < values.size(); ++i) ASSERT_LE(values[i - 1], values[i]);
    EXPECT_LE(values.back(), after);  // a lost update would make the total run ahead
  }
}

TEST(ProfileInstrument, SnapshotHoldsEverySlot) {
  instrument::Snapshot snapshot;
  // Filled with 7 first, so a slot that snapshot leaves out shows up as not zero.
  std::fill(std::begin(snapshot.time_ns), std::end(snapshot.time_ns), 7u);
  std::fill(std::begin(snapshot.count), std::end(snapshot.count), 7u);
  instrument::snapshot(snapshot);
  EXPECT_EQ(instrument::kCount, 291);
  for (int i = 0; i < instrument::kCount; ++i) {
    EXPECT_EQ(snapshot.time_ns[i], 0u);
    EXPECT_EQ(snapshot.count[i], 0u);
  }
}

}  // namespace core_io_profile_clock_test
}  // namespace vimo::profile
