/*
 * Drives IdleGate with real threads and checks the busy count after each step, then has four
 * threads contend for one SpinLock. A gate step is only meaningful once the waiter before it has
 * arrived, so each started waiter is followed by a wait until busy_count has dropped. Each thread
 * is joined before the gate or lock it refers to goes out of scope.
 */
#include "v3denc/core/async/idle_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "v3denc/core/async/spin_lock.h"

namespace vimo::v3denc::v1::async {
namespace {

// Returns only on an exact match, so a count that never gets there hangs the test instead of
// failing it.
void wait_for_busy(const IdleGate& gate, uint64_t busy) {
  while (gate.busy_count() != busy) std::this_thread::yield();
}

TEST(IdleGate, ParkedWorkersCountAsIdleUntilReleased) {
  IdleGate gate;
  gate.arm(3);
  EXPECT_EQ(gate.busy_count(), 3u);
  std::thread first([&] { gate.wait(); });
  wait_for_busy(gate, 2);
  std::thread second([&] { gate.wait(); });
  wait_for_busy(gate, 1);
  gate.open();  // releases both; while open nobody parks
  first.join();
  second.join();
  EXPECT_EQ(gate.busy_count(), 3u);
  gate.wait();  // open: returns at once
  gate.close();
  std::thread third([&] { gate.wait(); });
  wait_for_busy(gate, 2);
  gate.shut();
  third.join();
  EXPECT_EQ(gate.busy_count(), 0u);
  gate.wait();  // shut: nobody can arrive any more
}

TEST(IdleGate, NoMoreWorkersParkThanItWasArmedFor) {
  IdleGate gate;
  gate.arm(1);
  std::thread parked([&] { gate.wait(); });
  wait_for_busy(gate, 0);
  gate.wait();  // everyone already arrived: returns at once
  EXPECT_EQ(gate.busy_count(), 0u);
  gate.open();
  parked.join();
  EXPECT_EQ(gate.busy_count(), 1u);
}

TEST(SpinLock, ExcludesUnderContentionAndTryLockFailsWhileHeld) {
  SpinLock lock;
  int64_t counter = 0;  // plain: only the lock orders the increments
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<SpinLock> guard(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);

  std::unique_lock<SpinLock> held(lock);
  // Starts true so that the false expected below can only come from the other thread's failed
  // try_lock.
  bool taken = true;
  std::thread other([&] { taken = lock.try_lock(); });
  other.join();
  EXPECT_FALSE(taken);
  held.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace vimo::v3denc::v1::async
