#pragma once
// Where idle workers wait for work: an event count. Whoever makes work
// available (jobs joining the ready queue, new input, a finished job that
// may let the next poll find more) first publishes it, then announces; a
// worker that found nothing waits on the count it read before it looked.
// As the count moves on every announcement, no wake-up can be lost: a
// worker that read the count before an announcement either sees it moved
// (and looks again), or is seen asleep by the announcer, who wakes it; one
// that read it after saw the work when it looked.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vimo::v3denc::v1::async {

class WorkSignal {
 public:
  // Read before looking for work; the wait that follows a fruitless look
  // is given this value.
  uint32_t epoch() const { return epoch_.load(std::memory_order_acquire); }
  // After publishing work: moves the count and wakes every sleeper, or one
  // when the work is for one worker (which announces what it finds for
  // the others in turn).
  void announce(bool everyone = true) {
    if (announce_quietly()) wake_sleepers(everyone);
  }
  // As announce, but the sleepers stay asleep, so that the caller makes no
  // system call: workers spinning or busy see the count move at once. True
  // when someone sleeps through it and needs a later wake_sleepers.
  [[nodiscard]] bool announce_quietly() {
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    return sleepers_.load(std::memory_order_seq_cst) != 0;
  }
  // Wakes whoever sleeps, or one of them; a system call only when someone
  // does.
  void wake_sleepers(bool everyone = true) {
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    if (everyone) {
      epoch_.notify_all();
    } else {
      epoch_.notify_one();
    }
  }
  // Returns once the count is no longer `seen`: spins up to `spin` (work
  // usually follows within microseconds of a poll), then sleeps. True when
  // the count moved before the spin ran out (or had moved already).
  bool wait(uint32_t seen, std::chrono::nanoseconds spin);
  // Workers asleep or about to sleep (tests).
  uint32_t sleepers() const { return sleepers_.load(std::memory_order_acquire); }
  // Workers spinning in a wait: awake, with nothing to do.
  uint32_t spinners() const { return spinners_.load(std::memory_order_relaxed); }

 private:
  // Apart, so that sleepers announcing themselves do not take the count's
  // line from the spinners watching it.
  alignas(64) std::atomic<uint32_t> epoch_{0};
  alignas(64) std::atomic<uint32_t> sleepers_{0};
  std::atomic<uint32_t> spinners_{0};
};

}  // namespace vimo::v3denc::v1::async
