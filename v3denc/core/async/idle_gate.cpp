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

void IdleGate::publish_() {
  busy_.store(thread_count_ - std::min(arrivals_, waiters_), std::memory_order_release);
  is_open_.store(open_, std::memory_order_release);
}

void IdleGate::wait() {
  if (is_open_.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> guard(lock_);
  if (open_) return;
  if (arrivals_ < thread_count_ && waiters_ == arrivals_) ++arrivals_;
  if (waiters_ < arrivals_) {
    ++waiters_;
    publish_();
    // Reopening or shutting sets arrivals to 0, which releases every waiter.
    const auto released = [this] { return arrivals_ < waiters_; };
    const uint64_t seen = releases_.load(std::memory_order_relaxed);
    guard.unlock();
    // On a busy machine the poller may need this core: yield now and then.
    const auto since = std::chrono::steady_clock::now();
    for (int i = 1; releases_.load(std::memory_order_acquire) == seen; ++i) {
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
    releases_.fetch_add(1, std::memory_order_release);
    publish_();
  }
  released_.notify_all();
}

void IdleGate::open() { (void)release_(Wake::kEveryone); }

void IdleGate::open_for_one() { (void)release_(Wake::kOne); }

bool IdleGate::open_quietly() { return release_(Wake::kNobody); }

bool IdleGate::release_(Wake wake) {
  bool sleepers = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    arrivals_ = 0;
    open_ = true;
    releases_.fetch_add(1, std::memory_order_release);
    publish_();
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
  std::lock_guard<std::mutex> guard(lock_);
  open_ = false;
  publish_();
}

void IdleGate::arm(uint64_t thread_count) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    thread_count_ = thread_count;
    arrivals_ = 0;
    releases_.fetch_add(1, std::memory_order_release);
    publish_();
  }
  released_.notify_all();
}

}  // namespace vimo::v3denc::v1::async
