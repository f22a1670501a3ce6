#include "v3denc/core/async/thread_pool.h"

#include <algorithm>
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
  wake_nappers_();
  for (auto it = threads_.rbegin(); it != threads_.rend(); ++it)
    if (it->joinable()) it->join();
  threads_.clear();
  schedulers_.clear();
  std::lock_guard<SpinLock> guard(ready_lock_);
  ready_.clear();
  publish_ready_();
}

void ThreadPool::wake() {
  wake_owed_.store(false, std::memory_order_relaxed);
  renew_credit_();
  gate_.open_for_one();
}

void ThreadPool::wake_later() {
  // No credit renewal here (a line the poller keeps writing): a poll that
  // finds this caller's work is fruitful and renews it, and the open gate
  // lets the poller that ran out of credit straight back to that poll.
  if (gate_.open_quietly()) wake_owed_.store(true, std::memory_order_release);
}

void ThreadPool::settle_wake() {
  if (wake_owed_.load(std::memory_order_acquire) && wake_owed_.exchange(false, std::memory_order_acq_rel)) wake();
}

void ThreadPool::reopen_() {
  renew_credit_();
  // Of the workers asleep, the poller wakes one and that one the rest: the
  // poller goes back to work after one system call, not one per sleeper.
  gate_.open_for_one();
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

namespace {
thread_local JobQueue* t_handoff = nullptr;
}  // namespace

JobQueue* ThreadPool::handoff_queue() { return t_handoff; }

void ThreadPool::worker_main_() {
  Batch batch;  // one per worker, its records reused for every job it runs
  Idle idle;
  t_handoff = &batch.handoff;
  while (running_.load()) {
    Result result;
    const Step step = run_one_(result, batch, idle);
    if (result.set) {
      std::lock_guard<std::mutex> guard(error_lock_);
      errors_.push_back(result.code);
    }
    if (step == Step::kStop) {
      running_ = false;
      gate_.shut();
      wake_nappers_();
      break;
    }
  }
  t_handoff = nullptr;
}

void ThreadPool::publish_ready_() {
  const bool filled = ready_.has_chunks();
  if (ready_filled_.load(std::memory_order_relaxed) != filled) ready_filled_.store(filled, std::memory_order_release);
}

void ThreadPool::take_(Batch& batch, uint64_t threshold) {
  // Taking several jobs per hold of the lock keeps the lock from becoming
  // the bottleneck when jobs are short; taking only a fair share of the
  // surplus keeps long jobs spread over all workers. Jobs that take less
  // time than moving them to another core does are taken many at once, up
  // to the whole queue: they run sooner here than they could elsewhere.
  // A single worker takes one job at a time (its lock is never contended):
  // what each job hands off then runs next, on data still in its cache,
  // not after the rest of a batch taken before it.
  const uint64_t surplus = ready_.size() - threshold;
  const uint64_t share = thread_count_ == 1 ? 1 : std::clamp<uint64_t>(surplus / thread_count_, 1, Batch::kShare);
  const auto n = static_cast<std::size_t>(std::max<uint64_t>(share, std::min<uint64_t>(batch.quick, ready_.size())));
  // Only a quick batch may have to give jobs back, which needs their keys.
  batch.quick_taken = n > share;
  if (batch.quick_taken) {
    while (batch.count < n && ready_.take_newest(batch.jobs[batch.count], batch.keys[batch.count])) ++batch.count;
  } else {
    while (batch.count < n && ready_.take_newest(batch.jobs[batch.count])) ++batch.count;
  }
}

ThreadPool::Step ThreadPool::run_one_(Result& result, Batch& batch, Idle& idle) {
  if (!running_.load()) return Step::kStop;
  std::unique_lock<std::mutex> schedule(schedule_lock_, std::defer_lock);
  bool merged = false;
  batch.count = 0;
  batch.quick_taken = false;
  std::size_t left = 0;
  {
    std::lock_guard<SpinLock> ready(ready_lock_);
    // Keep more jobs ready than there are workers before anyone polls; a
    // single worker runs every ready job first.
    const uint64_t threshold = thread_count_ != 1 ? thread_count_ : 0;
    if (ready_.size() > threshold) {
      take_(batch, threshold);
    } else if (!polling_.load(std::memory_order_relaxed) && schedule.try_lock()) {
      // While a poll is under way the schedule lock is taken: trying it
      // anyway only bounces its cache line between the waiting workers.
      if (pending_.has_chunks()) {
        ready_.merge_from(pending_);
        merged = true;
        if (ready_.size() > threshold) take_(batch, threshold);
      } else if (!batch.poll_early && ready_.has_chunks() && ready_.take_newest(batch.jobs[0])) {
        batch.count = 1;
      }
      // Otherwise this worker polls while the others run the few jobs
      // left, so that the next jobs are ready when those run out; a poll
      // that found nothing makes the worker run the jobs left first.
      // One worker has no one to overlap with: it polls only when every
      // ready job ran.
    } else if (ready_.has_chunks() && ready_.take_newest(batch.jobs[0])) {
      batch.count = 1;
    }
    publish_ready_();
    left = ready_.size();
  }
  // Reopened after the ready lock is released, but still before anyone else
  // can poll (and close the gate) again.
  if (merged) reopen_();
  if (batch.count != 0) {
    call_napper_(left, batch);
    if (schedule.owns_lock()) schedule.unlock();
    return run_batch_(batch, result, idle);
  }
  if (schedule.owns_lock()) return poll_(schedule, result, batch);
  return idle_(idle, batch);
}

ThreadPool::Step ThreadPool::poll_(std::unique_lock<std::mutex>& schedule, Result& result, Batch& batch) {
  gate_.close();
  polling_.store(true, std::memory_order_release);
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
    polling_.store(false, std::memory_order_release);
    schedule.unlock();
    return Step::kStop;
  }
  const bool fruitful = pending_.has_chunks() || progress != 0;
  batch.poll_early = pending_.has_chunks();
  bool merged = false;
  std::size_t left = 0;
  if (pending_.has_chunks()) {
    // The poller hands its jobs out at once: the workers spinning for work
    // see them without waiting for someone to take the schedule lock again.
    std::lock_guard<SpinLock> ready(ready_lock_);
    ready_.merge_from(pending_);
    publish_ready_();
    left = ready_.size();
    merged = true;
  }
  polling_.store(false, std::memory_order_release);
  schedule.unlock();
  if (merged) {
    reopen_();
    call_napper_(left, batch);
  }
  if (fruitful) {
    renew_credit_();
    return Step::kContinue;
  }
  // An early poll leaves jobs ready: never park on them.
  if (awake_count_() != 1 || ready_filled_.load(std::memory_order_acquire)) return Step::kContinue;
  // Park only after consecutive fruitless polls with everyone else parked; a
  // credit that already ran out parks at once instead of spinning.
  if (poll_credit_.fetch_sub(1) - 1 > 0) return Step::kContinue;
  gate_.wait();
  return Step::kContinue;
}

ThreadPool::Step ThreadPool::run_batch_(Batch& batch, Result& result, Idle& idle) {
  using Clock = std::chrono::steady_clock;
  idle.active = false;
  // A single worker has nobody to hand jobs to, so whether they are quick
  // does not matter, and it spares itself the clock.
  const bool timed = thread_count_ != 1;
  const auto start = timed ? Clock::now() : Clock::time_point{};
  // A batch taken as quick whose jobs turn out long gives the rest back
  // rather than keep them from the other workers; looked at every few jobs
  // when the jobs are so short that reading the clock would cost as much,
  // and at least once, halfway.
  const bool quick = timed && batch.quick_taken;
  const std::size_t look_every =
      std::min(std::clamp<std::size_t>(batch.quick / 8, 1, 8), std::max<std::size_t>(batch.count / 2, 1));
  std::size_t ran = 0;
  while (ran < batch.count) {
    const std::size_t end = quick ? std::min(ran + look_every, batch.count) : batch.count;
    for (; ran < end; ++ran) {
      // After a failure elsewhere the rest of the batch is dropped, as the
      // ready queue is at a stop.
      if (ran != 0 && !running_.load(std::memory_order_relaxed)) return Step::kContinue;
      if (batch.jobs[ran].execute() != VIMO_RC_OK) {
        batch.handoff.clear();
        result = {VIMO_V3DENC_V1_RC_JOB_FAILURE, true};
        return Step::kStop;
      }
      if (batch.handoff.has_chunks()) hand_off_(batch);
    }
    if (ran == batch.count) break;
    const auto elapsed = Clock::now() - start;
    if (elapsed > 2 * kQuickBatch) {
      time_jobs_(batch, elapsed, ran);
      give_back_(batch, ran);
      renew_credit_();
      return Step::kContinue;
    }
  }
  if (timed) time_jobs_(batch, Clock::now() - start, ran);
  // Finished jobs may have made new work (a runner's completion frees the
  // tasks that waited for it): a poller about to park must poll again, or
  // that work could wait for a wake that never comes.
  renew_credit_();
  return Step::kContinue;
}

void ThreadPool::time_jobs_(Batch& batch, std::chrono::nanoseconds elapsed, std::size_t ran) {
  const uint64_t per_job = static_cast<uint64_t>(elapsed.count()) / ran;
  batch.ns_per_job = (3 * batch.ns_per_job + per_job) / 4;
  batch.quick = static_cast<std::size_t>(
      std::min<uint64_t>(kQuickBatch.count() / std::max<uint64_t>(batch.ns_per_job, 1), Batch::kCapacity));
}

void ThreadPool::give_back_(Batch& batch, std::size_t next) {
  std::size_t left = 0;
  {
    std::lock_guard<SpinLock> ready(ready_lock_);
    for (std::size_t first = next; first < batch.count;) {
      std::size_t last = first + 1;
      while (last < batch.count && !key_less(batch.keys[first], batch.keys[last])) ++last;
      ready_.put_back(batch.keys[first], &batch.jobs[first], last - first);
      first = last;
    }
    publish_ready_();
    left = ready_.size();
  }
  batch.count = 0;
  share_ready_(left, batch);
}

void ThreadPool::hand_off_(Batch& batch) {
  std::size_t left = 0;
  {
    // Ahead of the older jobs of their range: the successors of a finished
    // task read what it just wrote, so the block's tasks are followed
    // through depth first while their data is in this worker's cache.
    std::lock_guard<SpinLock> ready(ready_lock_);
    ready_.merge_in_front_from(batch.handoff);
    publish_ready_();
    left = ready_.size();
  }
  share_ready_(left, batch);
}

void ThreadPool::share_ready_(std::size_t left, const Batch& batch) {
  // Workers spinning for work see the ready flag; parked ones need the gate
  // open, which the worker on the block's critical path leaves alone when
  // it already is; napping ones need a call.
  if (!gate_.is_open()) reopen_();
  call_napper_(left, batch);
}

bool ThreadPool::spin_for_work_(Idle& idle) const {
  // About as long as a poll and a merge take; past it the gate's own spin
  // and sleep take over.
  constexpr auto kIdleSpin = std::chrono::microseconds(20);
  using Clock = std::chrono::steady_clock;
  if (!idle.active) {
    idle.active = true;
    idle.since = Clock::now();
  }
  // A poll that ended is usually merged by the poller itself right away:
  // give it that moment before everyone looks for the schedule lock.
  constexpr uint32_t kQuietSpins = 64;
  uint32_t quiet = 0;
  for (uint32_t i = 1;; ++i) {
    if (ready_filled_.load(std::memory_order_acquire)) {
      // Work keeps coming: the idle time starts again.
      idle.active = false;
      return true;
    }
    if (!running_.load(std::memory_order_relaxed)) return true;
    if (polling_.load(std::memory_order_acquire)) {
      quiet = 0;
    } else if (++quiet > kQuietSpins) {
      return true;
    }
    cpu_relax();
    if (i % 64 == 1 && Clock::now() - idle.since > kIdleSpin) return false;
  }
}

ThreadPool::Step ThreadPool::idle_(Idle& idle, const Batch& batch) {
  // Only a worker whose jobs are quick naps: more workers cannot speed
  // such jobs up, as the poll is what they wait for. Idle workers of longer
  // jobs all spin, to take what a finishing job hands on at once, and do
  // not count as spinners (nobody naps on them).
  const bool quick = park_when_idle_ && batch.quick > Batch::kShare;
  if (quick && nap_()) return Step::kContinue;
  // Nothing to do while another worker polls: its jobs usually arrive
  // within microseconds, so wait for them without touching a lock first.
  if (quick) spinners_.fetch_add(1);
  const bool found = spin_for_work_(idle);
  if (quick) spinners_.fetch_sub(1);
  if (found) return Step::kContinue;
  if (!park_when_idle_) return Step::kContinue;
  if (awake_count_() <= 1) return Step::kContinue;
  gate_.wait();
  return Step::kContinue;
}

uint64_t ThreadPool::awake_count_() const {
  const uint64_t busy = gate_.busy_count();
  return busy - std::min<uint64_t>(busy, nappers_.load());
}

bool ThreadPool::nap_() {
  if (spinners_.load(std::memory_order_relaxed) < kSpinners) return false;
  // The epoch is read before the nap is announced: a waker that saw the
  // announcement moves it past what this worker waits on.
  const uint32_t seen = nap_epoch_.load();
  nappers_.fetch_add(1);
  if (spinners_.load() >= kSpinners && !ready_filled_.load() && running_.load()) nap_epoch_.wait(seen);
  nappers_.fetch_sub(1);
  return true;
}

void ThreadPool::call_napper_(std::size_t left, const Batch& batch) {
  // Jobs the caller will take in one quick batch of its own need nobody
  // else. A wake missed here costs parallelism, not progress: the caller
  // itself comes back for the jobs it left, and the next caller looks again.
  if (left <= batch.quick) return;
  const uint32_t nappers = nappers_.load(std::memory_order_relaxed);
  if (nappers == 0 || spinners_.load(std::memory_order_relaxed) != 0) return;
  nap_epoch_.fetch_add(1);
  // Long jobs for more than one more worker: one system call wakes them
  // all (those not needed nap again) rather than one wake per hop.
  if (left - batch.quick > Batch::kShare && nappers > 1) {
    nap_epoch_.notify_all();
  } else {
    nap_epoch_.notify_one();
  }
}

void ThreadPool::wake_nappers_() {
  nap_epoch_.fetch_add(1);
  nap_epoch_.notify_all();
}

}  // namespace vimo::v3denc::v1::async
