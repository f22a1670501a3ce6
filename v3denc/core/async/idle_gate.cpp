#include "v3denc/core/async/idle_gate.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "v3denc/core/async/spin_lock.h"

namespace vimo::v3denc::v1::async {

namespace {
// How long a parked worker spins before it sleeps: long enough to bridge the
// gap between a caller's read and its next write, so that the write's wake
// finds the workers awake and costs no system call.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(50);
}  // namespace

void IdleGate::publish_(bool release) {
  if (release) ++releases_;
  const uint64_t busy = thread_count_ - std::min(arrivals_, waiters_);
  uint64_t state = busy | (releases_ << kReleaseShift);
  if (open_) state |= kOpenBit;
  if (sleepers_ != 0) state |= kSleepersBit;
  state_.store(state, std::memory_order_release);
}

void IdleGate::wait() {
  if (is_open()) return;
  std::unique_lock<std::mutex> guard(lock_);
  if (open_) return;
  if (arrivals_ < thread_count_ && waiters_ == arrivals_) ++arrivals_;
  if (waiters_ < arrivals_) {
    ++waiters_;
    publish_();
    // Reopening or shutting sets arrivals to 0, which releases every waiter.
    const auto released = [this] { return arrivals_ < waiters_; };
    const uint64_t seen = releases_;
    guard.unlock();
    // On a busy machine the poller may need this core: yield now and then.
    const auto since = std::chrono::steady_clock::now();
    for (int i = 1; releases_of(state_.load(std::memory_order_acquire)) == seen; ++i) {
      if (i % 128 != 0) {
        cpu_relax();
        continue;
      }
      if (std::chrono::steady_clock::now() - since > kSpinBeforeSleep) break;
      std::this_thread::yield();
    }
    guard.lock();
    bool wake_rest = false;
    if (!released()) {
      ++sleepers_;
      publish_();
      released_.wait(guard, released);
      --sleepers_;
      // A release that woke only this sleeper leaves the others to it, so
      // the releasing thread paid for one wake-up, not for all of them.
      wake_rest = sleepers_ != 0;
    }
    --waiters_;
    publish_();
    guard.unlock();
    if (wake_rest) released_.notify_all();
    return;
  }
  publish_();
}

void IdleGate::shut() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    thread_count_ = 0;
    arrivals_ = 0;
    publish_(true);
  }
  released_.notify_all();
}

void IdleGate::open() { (void)release_(Wake::kEveryone); }

void IdleGate::open_for_one() { (void)release_(Wake::kOne); }

bool IdleGate::open_quietly() { return release_(Wake::kNobody); }

bool IdleGate::release_(Wake wake) {
  // An open gate has nobody left to release: arrivals stay 0 until the next
  // close, and every waiter that spun before it saw the release that opened
  // it. Only sleepers left behind by a quiet release may need a wake-up.
  // Skipping the lock here is as if this release had come with the one that
  // opened the gate; any later close belongs to a poll that comes after
  // whatever the caller published before it looked.
  // The fence pairs with close's: either this look sees the close, or the
  // closer's poll sees what the caller published before opening.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const uint64_t state = state_.load(std::memory_order_acquire);
  if ((state & kOpenBit) != 0) {
    if ((state & kSleepersBit) == 0) return false;
    if (wake == Wake::kNobody) return true;
  }
  bool sleepers = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    arrivals_ = 0;
    open_ = true;
    publish_(true);
    sleepers = sleepers_ != 0;
  }
  if (!sleepers) return false;
  if (wake == Wake::kEveryone) {
    released_.notify_all();
  } else if (wake == Wake::kOne) {
    released_.notify_one();
  }
  return true;
}

void IdleGate::close() {
  // Every poll closes the gate; rewriting a closed one would only take the
  // word from the waiters spinning on it.
  if (is_open()) {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
    publish_();
  }
  // What the closer looks at next (new work, without a lock) was published
  // either before an open that sees this close, or before it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void IdleGate::arm(uint64_t thread_count) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    thread_count_ = static_cast<uint32_t>(std::min<uint64_t>(thread_count, kBusyMask));
    arrivals_ = 0;
    publish_(true);
  }
  released_.notify_all();
}

}  // namespace vimo::v3denc::v1::async
