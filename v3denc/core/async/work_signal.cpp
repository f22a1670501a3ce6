#include "v3denc/core/async/work_signal.h"

#include "v3denc/core/async/spin_lock.h"

namespace vimo::v3denc::v1::async {

bool WorkSignal::wait(uint32_t seen, std::chrono::nanoseconds spin) {
  using Clock = std::chrono::steady_clock;
  if (epoch() != seen) return true;
  const auto until = Clock::now() + spin;
  spinners_.fetch_add(1, std::memory_order_relaxed);
  // The clock is read every few pauses (a pause takes tens of
  // nanoseconds), so that a short spin ends close to its bound.
  bool moved = false;
  for (uint32_t i = 1;; ++i) {
    if (epoch_.load(std::memory_order_acquire) != seen) {
      moved = true;
      break;
    }
    cpu_relax();
    if (i % 8 == 0 && Clock::now() >= until) break;
  }
  spinners_.fetch_sub(1, std::memory_order_relaxed);
  if (moved) return true;
  // The sleeper shows itself before it looks at the count a last time, the
  // announcer moves the count before it looks for sleepers: of the two
  // looks (both sequentially consistent) at least one sees the other's
  // change, so either this worker stays awake or the announcer wakes it.
  // The kernel's wait compares the count again as it goes to sleep.
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  if (epoch_.load(std::memory_order_seq_cst) == seen) epoch_.wait(seen, std::memory_order_seq_cst);
  sleepers_.fetch_sub(1, std::memory_order_release);
  return false;
}

}  // namespace vimo::v3denc::v1::async
