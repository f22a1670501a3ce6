#pragma once
// Where idle workers park until new work may exist.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vimo::v3denc::v1::async {

class IdleGate {
 public:
  // Workers not parked: thread_count - min(arrivals, waiters). Read without
  // the lock: the value of the last change, which the lock would also give.
  uint64_t busy_count() const { return state_.load(std::memory_order_acquire) & kBusyMask; }
  // Whether the gate was open at the last change, read without the lock.
  bool is_open() const { return (state_.load(std::memory_order_acquire) & kOpenBit) != 0; }
  // Parks the caller unless the gate is open or everyone already arrived.
  // A parked worker first spins briefly, since a poll usually reopens the
  // gate within microseconds, and only then sleeps.
  void wait();
  // Releases everyone for good: thread_count = 0, arrivals = 0.
  void shut();
  // Releases the parked workers; they do not park again until the next close.
  void open();
  // As open, but of the workers asleep in the kernel only one is woken: new
  // input needs one poller, and the jobs it finds reopen the gate for the
  // rest. Waking every sleeper costs the caller a system call per worker.
  void open_for_one();
  // As open, but nobody asleep in the kernel is woken: the workers still
  // spinning at the gate or running see it at once, without a system call
  // on the caller's thread. True when sleepers stay asleep behind the open
  // gate: they need a later open or open_for_one.
  [[nodiscard]] bool open_quietly();
  // Closes the gate. Work published before an open that finds the gate
  // still open is seen by whatever the closer looks at after the close:
  // such an open does without the lock.
  void close();
  // Arms the gate for n workers (pool start).
  void arm(uint64_t thread_count);

 private:
  // What the workers read without the lock, in one word so that a change
  // costs the workers spinning on it one cache-line transfer, not one per
  // field: the busy count, whether the gate is open, whether a waiter is
  // asleep in the kernel, and a count of releases (shut, open, arm) that
  // spinning waiters watch; only its changes matter, so it may wrap.
  static constexpr uint64_t kBusyMask = (uint64_t{1} << 32) - 1;
  static constexpr uint64_t kOpenBit = uint64_t{1} << 32;
  static constexpr uint64_t kSleepersBit = uint64_t{1} << 33;
  static constexpr unsigned kReleaseShift = 34;
  static uint64_t releases_of(uint64_t state) { return state >> kReleaseShift; }

  // After every change of the counters, under the lock: the lock-free copy.
  // A release also counts one more release.
  void publish_(bool release = false);
  enum class Wake { kEveryone, kOne, kNobody };
  // Opens the gate and wakes sleeping waiters as asked; true when some
  // waiter was asleep.
  bool release_(Wake wake);

  // The lock and the counters it guards share a line; the word the workers
  // spin on has one of its own, and so has the condition variable, which
  // only sleepers and their wakers touch.
  std::mutex lock_;
  uint32_t thread_count_ = 0;
  uint32_t arrivals_ = 0;
  uint32_t waiters_ = 0;
  uint32_t sleepers_ = 0;  // waiters asleep on released_
  uint64_t releases_ = 0;
  bool open_ = false;
  alignas(64) std::atomic<uint64_t> state_{0};
  alignas(64) std::condition_variable released_;
};

}  // namespace vimo::v3denc::v1::async
