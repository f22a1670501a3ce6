#include "v3denc/core/async/thread_pool.h"

#include <cstdio>
#include <system_error>

namespace vimo::v3denc::v1::async {

ThreadPool::ThreadPool(bool park_when_idle) : park_when_idle_(park_when_idle) {}

ThreadPool::~ThreadPool() { stop(); }

bool ThreadPool::add(Scheduler* scheduler) {
  if (scheduler == nullptr || !threads_.empty()) return false;
  schedulers_.push_back(scheduler);
  return true;
}

bool ThreadPool::start(uint64_t n) {
  if (running_.load() || !threads_.empty() || n == 0) return false;
  thread_count_ = n;
  gate_.arm(n);
  poll_credit_ = 2;
  running_ = true;
  try {
    threads_.reserve(n);
    for (uint64_t i = 0; i < n; ++i) threads_.emplace_back(&ThreadPool::worker_main_, this);
  } catch (const std::system_error&) {
    stop();
    return false;
  } catch (const std::bad_alloc&) {
    stop();
    return false;
  }
  return true;
}

void ThreadPool::stop() {
  running_ = false;
  gate_.shut();
  for (auto it = threads_.rbegin(); it != threads_.rend(); ++it)
    if (it->joinable()) it->join();
  threads_.clear();
  schedulers_.clear();
  std::lock_guard<SpinLock> guard(ready_lock_);
  ready_.clear();
}

void ThreadPool::wake() { reopen_(); }

void ThreadPool::reopen_() {
  renew_credit_();
  gate_.open();
}

void ThreadPool::renew_credit_() {
  if (poll_credit_.load(std::memory_order_relaxed) != 2) poll_credit_ = 2;
}

vimo_ReturnCode_t ThreadPool::report_errors() {
  error_snapshot_.clear();
  {
    std::lock_guard<std::mutex> guard(error_lock_);
    error_snapshot_ = errors_;
  }
  for (vimo_ReturnCode_t code : error_snapshot_)
    std::printf("threads encountered error %s\n", vimo::return_code_text(static_cast<uint32_t>(code)));
  std::fflush(stdout);
  return !error_snapshot_.empty() && error_snapshot_.front() != VIMO_RC_OK ? VIMO_RC_ERROR : VIMO_RC_OK;
}

void ThreadPool::worker_main_() {
  Job job;  // one record per worker, reused for every job it runs
  while (running_.load()) {
    Result result;
    const Step step = run_one_(result, job);
    if (result.set) {
      std::lock_guard<std::mutex> guard(error_lock_);
      errors_.push_back(result.code);
    }
    if (step == Step::kStop) {
      running_ = false;
      gate_.shut();
      break;
    }
  }
}

ThreadPool::Step ThreadPool::run_one_(Result& result, Job& job) {
  if (!running_.load()) return Step::kStop;
  std::unique_lock<std::mutex> schedule(schedule_lock_, std::defer_lock);
  bool have_job = false;
  {
    std::lock_guard<SpinLock> ready(ready_lock_);
    // Keep more jobs ready than there are workers before anyone polls; a
    // single worker runs every ready job first.
    const uint64_t threshold = thread_count_ != 1 ? thread_count_ : 0;
    if (ready_.size() > threshold) {
      have_job = ready_.take_newest(job);
    } else if (schedule.try_lock()) {
      if (pending_.has_chunks()) {
        ready_.merge_from(pending_);
        reopen_();
        if (ready_.size() > threshold) {
          have_job = ready_.take_newest(job);
          schedule.unlock();
        }
      } else if (ready_.has_chunks()) {
        have_job = ready_.take_newest(job);
        schedule.unlock();
      }
    } else if (ready_.has_chunks()) {
      have_job = ready_.take_newest(job);
    }
  }
  if (have_job) return run_job_(job, result);
  if (schedule.owns_lock()) return poll_(schedule, result);
  return idle_();
}

ThreadPool::Step ThreadPool::poll_(std::unique_lock<std::mutex>& schedule, Result& result) {
  gate_.close();
  uint64_t progress = 0;
  for (Scheduler*& scheduler : schedulers_) {
    if (scheduler == nullptr) continue;
    const vimo_ReturnCode_t rc = scheduler->schedule(pending_, progress);
    if (rc == VIMO_RC_OK) continue;
    if (rc == VIMO_RC_OUT_OF_DATA) {
      scheduler = nullptr;
      continue;
    }
    result = {rc, true};
    schedule.unlock();
    return Step::kStop;
  }
  const bool fruitful = pending_.has_chunks() || progress != 0;
  schedule.unlock();
  if (fruitful) {
    renew_credit_();
    return Step::kContinue;
  }
  if (gate_.busy_count() != 1) return Step::kContinue;
  // Park only after consecutive fruitless polls with everyone else parked; a
  // credit that already ran out parks at once instead of spinning.
  if (poll_credit_.fetch_sub(1) - 1 > 0) return Step::kContinue;
  gate_.wait();
  return Step::kContinue;
}

ThreadPool::Step ThreadPool::run_job_(Job& job, Result& result) {
  if (job.execute() == VIMO_RC_OK) {
    // A finished job may have made new work (a runner's completion frees
    // the tasks that waited for it): a poller about to park must poll again,
    // or that work could wait for a wake that never comes.
    renew_credit_();
    return Step::kContinue;
  }
  result = {VIMO_V3DENC_V1_RC_JOB_FAILURE, true};
  return Step::kStop;
}

ThreadPool::Step ThreadPool::idle_() {
  // Nothing to do while another worker polls.
  if (!park_when_idle_) return Step::kContinue;
  if (gate_.busy_count() <= 1) return Step::kContinue;
  gate_.wait();
  return Step::kContinue;
}

}  // namespace vimo::v3denc::v1::async
