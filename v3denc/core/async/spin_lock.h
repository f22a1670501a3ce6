#pragma once
// A mutex for short critical sections under contention: a waiter spins
// briefly, as the holder is likely to leave within a few hundred cycles,
// and only then sleeps in the kernel. Satisfies Lockable, so std::lock_guard
// and std::unique_lock work with it.

#include <atomic>
#include <cstdint>

namespace vimo::v3denc::v1::async {

// One pause of a spin-wait loop: lets the sibling hardware thread run and
// keeps the loop from flooding the memory system.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

class SpinLock {
 public:
  void lock() {
    if (try_lock()) return;
    // Waiters back off exponentially between looks: when the holder leaves,
    // fewer of them race for the line at the same moment, so the next holder
    // gets it sooner.
    int pause = 1;
    for (int i = 0; i < kSpins; ++i) {
      for (int p = 0; p < pause; ++p) cpu_relax();
      if (state_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
      if (pause < kMaxPause) pause *= 2;
    }
    // Sleep until woken; whoever takes the lock from here marks it
    // contended, so its unlock wakes the next sleeper.
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree) state_.wait(kContended);
  }

  bool try_lock() {
    uint32_t expected = kFree;
    return state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed);
  }

  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kContended) state_.notify_one();
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kLocked = 1;
  static constexpr uint32_t kContended = 2;  // locked, and someone may sleep on it
  // Spins before sleeping. On an idle machine a waiter that sleeps early pays
  // a halted core's wake-up, which costs far more than the spinning; eight
  // spins (about a microsecond) measured slower there with eight workers.
  static constexpr int kSpins = 32;
  static constexpr int kMaxPause = 16;
  std::atomic<uint32_t> state_{kFree};
};

}  // namespace vimo::v3denc::v1::async
