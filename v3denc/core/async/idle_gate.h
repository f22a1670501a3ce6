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
  uint64_t busy_count() const { return busy_.load(std::memory_order_acquire); }
  // Whether the gate was open at the last change, read without the lock.
  bool is_open() const { return is_open_.load(std::memory_order_acquire); }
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
  void close();
  // Arms the gate for n workers (pool start).
  void arm(uint64_t thread_count);

 private:
  // After every change of the counters, under the lock: the lock-free copies.
  void publish_();
  enum class Wake { kEveryone, kOne, kNobody };
  // Opens the gate and wakes sleeping waiters as asked; true when some
  // waiter was asleep.
  bool release_(Wake wake);

  std::mutex lock_;
  uint64_t thread_count_ = 0;
  uint64_t arrivals_ = 0;
  uint64_t waiters_ = 0;
  uint64_t sleepers_ = 0;  // waiters asleep on released_
  bool open_ = false;
  std::condition_variable released_;
  std::atomic<uint64_t> busy_{0};
  std::atomic<bool> is_open_{false};
  std::atomic<uint64_t> releases_{0};  // counts shut, open and arm
};

}  // namespace vimo::v3denc::v1::async
