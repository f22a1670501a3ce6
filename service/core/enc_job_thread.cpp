#include "service/core/enc_job_thread.h"

#include <chrono>
#include <system_error>

namespace {

constexpr auto kPollStep = std::chrono::microseconds(100);

}  // namespace

enc_job_thread::enc_job_thread() : state_(std::make_shared<state>()) {}

// A job still running finishes on its own thread (which shares the state):
// nothing waits for it here, also when this runs on that thread.
enc_job_thread::~enc_job_thread() { state_->stop.fetch_add(1); }

void enc_job_thread::run(const std::shared_ptr<state>& shared, job work) {
  work(&shared->cancel);
  // The job object may hold the last reference to the media element that
  // owns this worker: released before the worker counts as idle, so that a
  // new post or a stop never meets a job of the last one still being torn
  // down.
  work = nullptr;
  {
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->running = false;
    shared->busy.store(0);
  }
  shared->ended.notify_all();
}

int enc_job_thread::post(job work) {
  if (state_->busy.load() != 0) return -1;
  std::lock_guard<std::mutex> guard(state_->lock);
  // Checked again under the lock: two posts racing past the first test
  // must not both be reported as taken while one of them is dropped.
  if (state_->busy.load() != 0) return -1;
  state_->busy.store(1);
  state_->cancel.store(0);
  if (state_->stop.load() != 0) {
    state_->pending = std::move(work);
    return 0;
  }
  // A thread of its own for this job, ended with it: an idle worker holds
  // none. Detached: stopAndJoin waits for the job's end through the state.
  try {
    std::thread runner(&enc_job_thread::run, state_, std::move(work));
    state_->running = true;
    state_->runner = runner.get_id();
    runner.detach();
  } catch (const std::system_error&) {
    state_->busy.store(0);
    return -2;
  }
  return 0;
}

void enc_job_thread::cancelAndWait(int units) {
  state_->cancel.fetch_add(1);
  if (units <= 0) return;
  const long long polls = static_cast<long long>(units) * 100;
  for (long long i = 0; i < polls && state_->busy.load() != 0; ++i) std::this_thread::sleep_for(kPollStep);
}

void enc_job_thread::stopAndJoin() {
  std::unique_lock<std::mutex> guard(state_->lock);
  state_->stop.fetch_add(1);
  // A job cannot wait for its own end; refused before anything waits.
  if (state_->running && state_->runner == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  state_->ended.wait(guard, [this] { return !state_->running; });
  state_->pending = nullptr;
  state_->busy.store(0);
}
