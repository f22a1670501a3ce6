#include "service/core/enc_job_thread.h"

#include <chrono>
#include <system_error>

namespace {

// A stop request is seen within one wait even if its wake-up is missed.
constexpr auto kWaitPass = std::chrono::milliseconds(200);
constexpr auto kPollStep = std::chrono::microseconds(100);

}  // namespace

enc_job_thread::enc_job_thread() : state_(std::make_shared<state>()) {
  thread_ = std::thread(&enc_job_thread::run, state_);
}

enc_job_thread::~enc_job_thread() {
  requestStop();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id() || state_->busy.load() != 0)
    thread_.detach();
  else
    thread_.join();
}

void enc_job_thread::run(const std::shared_ptr<state>& shared) {
  state& s = *shared;
  std::unique_lock<std::mutex> guard(s.lock);
  while (s.stop.load() == 0) {
    s.wake.wait_for(guard, kWaitPass, [&s] { return s.stop.load() != 0 || s.pending; });
    if (s.stop.load() != 0) break;
    if (!s.pending) continue;
    job work = std::move(s.pending);
    s.pending = nullptr;
    // The job runs without the lock so that a post arriving meanwhile is
    // refused at once instead of blocking its request thread.
    guard.unlock();
    work(&s.cancel);
    // The job object may hold the last reference to the media element
    // that owns this worker: release it before the lock is taken again.
    work = nullptr;
    guard.lock();
    s.busy.store(0);
  }
}

int enc_job_thread::post(job work) {
  if (state_->busy.load() != 0) return -1;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Checked again under the lock: two posts racing past the first test
    // must not both be reported as taken while one of them is dropped.
    if (state_->busy.load() != 0) return -1;
    state_->pending = std::move(work);
    state_->busy.store(1);
    state_->cancel.store(0);
  }
  state_->wake.notify_one();
  return 0;
}

void enc_job_thread::cancelAndWait(int units) {
  state_->cancel.fetch_add(1);
  if (units <= 0) return;
  const long long polls = static_cast<long long>(units) * 100;
  for (long long i = 0; i < polls && state_->busy.load() != 0; ++i) std::this_thread::sleep_for(kPollStep);
}

void enc_job_thread::requestStop() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->stop.fetch_add(1);
  }
  state_->wake.notify_all();
}

void enc_job_thread::stopAndJoin() {
  requestStop();
  if (thread_.joinable()) {
    // A worker cannot wait for its own end; refused before the thread
    // library is asked at all.
    if (thread_.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    thread_.join();
  }
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->pending = nullptr;
  state_->busy.store(0);
}
