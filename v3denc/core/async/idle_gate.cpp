#include "v3denc/core/async/idle_gate.h"

#include <algorithm>

namespace vimo::v3denc::v1::async {

uint64_t IdleGate::busy_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return thread_count_ - std::min(arrivals_, waiters_);
}

void IdleGate::wait() {
  std::unique_lock<std::mutex> guard(lock_);
  if (open_) return;
  if (arrivals_ < thread_count_ && waiters_ == arrivals_) ++arrivals_;
  if (waiters_ < arrivals_) {
    ++waiters_;
    // Reopening or shutting sets arrivals to 0, which releases every waiter.
    released_.wait(guard, [this] { return arrivals_ < waiters_; });
    --waiters_;
  }
}

void IdleGate::shut() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    thread_count_ = 0;
    arrivals_ = 0;
  }
  released_.notify_all();
}

void IdleGate::open() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    arrivals_ = 0;
    open_ = true;
  }
  released_.notify_all();
}

void IdleGate::close() {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = false;
}

void IdleGate::arm(uint64_t thread_count) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    thread_count_ = thread_count;
    arrivals_ = 0;
  }
  released_.notify_all();
}

}  // namespace vimo::v3denc::v1::async
