#include "service/core/worker_budget.h"

#include <algorithm>
#include <utility>

#include "core/thread/cpu_set.h"

worker_budget::lease::lease(lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), workers_(std::exchange(other.workers_, 0)) {}

worker_budget::lease& worker_budget::lease::operator=(lease&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    workers_ = std::exchange(other.workers_, 0);
  }
  return *this;
}

void worker_budget::lease::release() {
  if (budget_ != nullptr) budget_->giveBack_(workers_);
  budget_ = nullptr;
  workers_ = 0;
}

worker_budget::worker_budget(std::uint32_t cpus, std::uint32_t sessions)
    : cpus_(std::max<std::uint32_t>(cpus, 1)),
      share_((cpus_ + std::max<std::uint32_t>(sessions, 1) - 1) / std::max<std::uint32_t>(sessions, 1)) {}

worker_budget& worker_budget::shared() {
  static worker_budget budget(vimo::thread::allowed_cpu_count(), kEncodingThreads);
  return budget;
}

worker_budget::lease worker_budget::take() {
  std::lock_guard<std::mutex> guard(lock_);
  const std::uint32_t left = cpus_ > leased_ ? cpus_ - leased_ : 0;
  const std::uint32_t workers = std::max<std::uint32_t>(std::min(share_, left), 1);
  leased_ += workers;
  return lease(this, workers);
}

std::uint32_t worker_budget::leased() const {
  std::lock_guard<std::mutex> guard(lock_);
  return leased_;
}

void worker_budget::giveBack_(std::uint32_t workers) {
  std::lock_guard<std::mutex> guard(lock_);
  leased_ -= std::min(leased_, workers);
}
