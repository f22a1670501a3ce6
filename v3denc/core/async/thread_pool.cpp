#include "v3denc/core/async/thread_pool.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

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
  active_.store(static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)), std::memory_order_relaxed);
  running_ = true;
  try {
    threads_.reserve(n);
    for (uint64_t i = 0; i < n; ++i) threads_.emplace_back(&ThreadPool::worker_main_, this, i);
  } catch (const std::system_error&) {
    stop();
    return false;
  } catch (const std::bad_alloc&) {
    stop();
    return false;
  }
  return true;
}

bool ThreadPool::start_here() {
  if (running_.load() || !threads_.empty()) return false;
  thread_count_ = 1;
  runs_here_ = true;
  active_.store(1, std::memory_order_relaxed);
  running_ = true;
  return true;
}

void ThreadPool::stop() {
  halt_();
  caller_runs_one_.store(false, std::memory_order_release);
  for (auto it = threads_.rbegin(); it != threads_.rend(); ++it)
    if (it->joinable()) it->join();
  threads_.clear();
  // Workers read it as they run jobs: written once none runs.
  runs_here_ = false;
  schedulers_.clear();
  std::lock_guard<SpinLock> guard(ready_lock_);
  ready_.clear();
}

void ThreadPool::halt_() {
  running_ = false;
  signal_.announce();
  // Parked workers see the stop too.
  park_epoch_.fetch_add(1, std::memory_order_release);
  park_epoch_.notify_all();
}

void ThreadPool::set_active(uint64_t n) {
  const auto count = static_cast<uint32_t>(std::clamp<uint64_t>(n, 1, std::max<uint64_t>(thread_count_, 1)));
  if (active_.exchange(count, std::memory_order_acq_rel) == count) return;
  // Workers joining go looking at once; those leaving park at their next
  // look for work, after the batch in hand.
  park_epoch_.fetch_add(1, std::memory_order_release);
  park_epoch_.notify_all();
  signal_.announce();
}

void ThreadPool::set_caller_runs_one(bool on) {
  if (threads_.empty() || caller_runs_one_.exchange(on, std::memory_order_acq_rel) == on) return;
  // As a change of the active count: a worker leaving parks at its next
  // look for work, one coming back goes looking at once.
  park_epoch_.fetch_add(1, std::memory_order_release);
  park_epoch_.notify_all();
  signal_.announce();
}

bool ThreadPool::parked_(uint64_t index) const {
  const uint32_t active = active_.load(std::memory_order_acquire);
  return index >= active || (active == 1 && caller_runs_one_.load(std::memory_order_acquire));
}

void ThreadPool::park_(uint64_t index) {
  // The epoch is read before the count, the caller's turn and the stop are
  // looked at: a change of any after that moves it, so the wait cannot
  // sleep through one.
  for (;;) {
    const uint32_t seen = park_epoch_.load(std::memory_order_acquire);
    if (!parked_(index) || !running_.load()) return;
    park_epoch_.wait(seen, std::memory_order_acquire);
  }
}

void ThreadPool::wake() {
  wake_owed_.store(false, std::memory_order_relaxed);
  // New input needs one poller; the jobs it finds wake the rest when they
  // are worth it. Waking everyone would cost this caller a system call per
  // sleeper and send all of them round for one poll.
  signal_.announce(false);
}

void ThreadPool::wake_later() {
  if (signal_.announce_quietly()) wake_owed_.store(true, std::memory_order_release);
}

void ThreadPool::settle_wake() {
  if (wake_owed_.load(std::memory_order_acquire) && wake_owed_.exchange(false, std::memory_order_acq_rel))
    signal_.wake_sleepers(false);
}

void ThreadPool::record_error_(vimo_ReturnCode_t code) {
  std::lock_guard<std::mutex> guard(error_lock_);
  errors_.push_back(code);
  has_errors_.store(true, std::memory_order_release);
}

vimo_ReturnCode_t ThreadPool::report_errors() {
  // A waiting reader asks on every look at its output: with nothing
  // recorded there is nothing to copy, print or flush.
  if (!has_errors_.load(std::memory_order_acquire)) return VIMO_RC_OK;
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
thread_local bool* t_poll_wanted = nullptr;
}  // namespace

JobQueue* ThreadPool::handoff_queue() { return t_handoff; }

void ThreadPool::request_poll() {
  if (t_poll_wanted != nullptr) *t_poll_wanted = true;
}

void ThreadPool::worker_main_(uint64_t index) {
  Batch batch;  // one per worker, its records reused for every job it runs
  t_handoff = &batch.handoff;
  t_poll_wanted = &batch.poll_wanted;
  while (running_.load()) {
    if (parked_(index)) {
      // A wake-up meant for the workers that stay may have reached this
      // one instead (it slept on the signal when the count fell): it is
      // passed on to all of them before this worker parks.
      signal_.announce();
      park_(index);
      continue;
    }
    Result result;
    const Step step = run_one_(result, batch);
    if (result.set) record_error_(result.code);
    if (step == Step::kStop) {
      halt_();
      break;
    }
  }
  t_handoff = nullptr;
  t_poll_wanted = nullptr;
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
  const uint64_t workers = active();
  const uint64_t share = workers == 1 ? 1 : std::clamp<uint64_t>(surplus / workers, 1, Batch::kShare);
  const auto n = static_cast<std::size_t>(std::max<uint64_t>(share, std::min<uint64_t>(batch.quick, ready_.size())));
  // The keys are kept for every batch: a quick one may give jobs back,
  // and so may any batch cut short for a poll.
  batch.quick_taken = n > share;
  while (batch.count < n && ready_.take_newest(batch.jobs[batch.count], batch.keys[batch.count])) ++batch.count;
}

ThreadPool::Step ThreadPool::run_one_(Result& result, Batch& batch) {
  // Read before the look for work: whatever becomes available after the
  // look moves it on, so a fruitless look never sleeps through new work.
  const uint32_t seen = signal_.epoch();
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
    const uint64_t workers = active();
    const uint64_t threshold = workers != 1 ? workers : 0;
    if (batch.poll_wanted && workers != 1 && !polling_.load(std::memory_order_relaxed) && schedule.try_lock()) {
      // Polled below, before any ready job: what this worker's last job
      // finished is what the caller waits for. A single worker polls in
      // its turn: polling early would take in the caller's next input on
      // the one core that runs every job, work the caller's own poll would
      // otherwise do beside it.
    } else if (ready_.size() > threshold) {
      take_(batch, threshold);
    } else if (!polling_.load(std::memory_order_relaxed) && schedule.try_lock()) {
      // While a poll is under way the schedule lock is taken: trying it
      // anyway only bounces its cache line between the waiting workers.
      if (pending_.has_chunks()) {
        ready_.merge_from(pending_);
        merged = true;
        if (ready_.size() > threshold) take_(batch, threshold);
      } else if ((!batch.poll_early || signal_.sleepers() + 1 >= workers) && ready_.has_chunks() &&
                 ready_.take_newest(batch.jobs[0], batch.keys[0])) {
        batch.count = 1;
      }
      // Otherwise this worker polls while the others run the few jobs
      // left, so that the next jobs are ready when those run out; a poll
      // that found nothing, or others all asleep, make the worker run the
      // jobs left first. One worker has no one to overlap with: it polls
      // only when every ready job ran.
    } else if (ready_.has_chunks() && ready_.take_newest(batch.jobs[0], batch.keys[0])) {
      batch.count = 1;
    }
    left = ready_.size();
  }
  if (merged) {
    offer_(left, batch);
  } else if (batch.count != 0 && left != 0 && signal_.sleepers() != 0 &&
             left * batch.ns_per_job > static_cast<uint64_t>(kWakeUp.count())) {
    // Jobs left asleep when they became ready, as they looked quick, turn
    // out to be worth a wake-up now that this worker timed its last ones.
    signal_.announce();
  }
  if (batch.count != 0) {
    if (schedule.owns_lock()) schedule.unlock();
    return run_batch_(batch, result);
  }
  if (schedule.owns_lock()) return poll_(schedule, result, batch, seen);
  // Nothing ready, and another worker polls or holds the schedule lock: its
  // jobs, or the end of what it runs, move the signal.
  idle_(seen, batch);
  return Step::kContinue;
}

ThreadPool::Step ThreadPool::ask_schedulers_(Result& result, uint64_t& progress, int rounds) {
  // A scheduler's progress is often what an earlier one in the list waits
  // for (a completed block is output the first one collects, input taken
  // in is what the next one cuts into blocks): the round is asked again at
  // once, not after this worker ran a batch of jobs first.
  for (int pass = 0; pass < rounds; ++pass) {
    const uint64_t before = progress;
    for (Scheduler*& scheduler : schedulers_) {
      if (scheduler == nullptr) continue;
      const vimo_ReturnCode_t rc = scheduler->schedule(pending_, progress);
      if (rc == VIMO_RC_OK) continue;
      if (rc == VIMO_RC_OUT_OF_DATA) {
        scheduler = nullptr;
        continue;
      }
      result = {rc, true};
      return Step::kStop;
    }
    if (progress == before) break;
  }
  return Step::kContinue;
}

void ThreadPool::poll_here() {
  // A worker spinning for work takes the input at once itself, on the core
  // where its first jobs then run; the poll here is for the workers that
  // are busy or asleep (one of those would first have to wake for it).
  std::unique_lock<std::mutex> schedule(schedule_lock_, std::defer_lock);
  if (!running_.load() || signal_.spinners() != 0 || polling_.load(std::memory_order_relaxed) || !schedule.try_lock()) {
    wake();
    return;
  }
  wake_owed_.store(false, std::memory_order_relaxed);
  bool merged = false;
  bool fruitful = false;
  for (int i = 0; i < kCallerPolls && !merged; ++i) {
    polling_.store(true, std::memory_order_release);
    Result result;
    uint64_t progress = 0;
    // The caller's polls go round again themselves (kCallerPolls).
    if (ask_schedulers_(result, progress, 1) == Step::kStop) {
      polling_.store(false, std::memory_order_release);
      schedule.unlock();
      record_error_(result.code);
      halt_();
      return;
    }
    fruitful = pending_.has_chunks() || progress != 0;
    if (pending_.has_chunks()) {
      std::lock_guard<SpinLock> ready(ready_lock_);
      ready_.merge_from(pending_);
      merged = true;
    }
    polling_.store(false, std::memory_order_release);
    if (!fruitful) break;
  }
  schedule.unlock();
  // The jobs are all for the workers: one of them wakes for them, as it
  // does when the polls here ran out while still making progress (the next
  // poll may find jobs). Otherwise the signal still moves, as a poll may
  // have made work only a worker's next poll finds.
  if (merged || fruitful) {
    signal_.announce(false);
  } else {
    (void)signal_.announce_quietly();
  }
}

bool ThreadPool::run_here_() {
  if (!running_.load(std::memory_order_relaxed)) return false;
  if (!helper_) helper_ = std::make_unique<Batch>();
  Batch& batch = *helper_;
  batch.count = 0;
  batch.quick_taken = false;
  batch.poll_wanted = false;
  {
    std::lock_guard<SpinLock> ready(ready_lock_);
    if (ready_.has_chunks() && ready_.take_newest(batch.jobs[0], batch.keys[0])) batch.count = 1;
  }
  Result result;
  Step step = Step::kContinue;
  bool worked = false;
  t_handoff = &batch.handoff;
  t_poll_wanted = &batch.poll_wanted;
  if (batch.count != 0) {
    // As a single worker runs them: every ready job before the next poll,
    // what a job hands off ahead of the older jobs of its range.
    step = run_batch_(batch, result);
    worked = true;
  } else {
    std::unique_lock<std::mutex> schedule(schedule_lock_);
    polling_.store(true, std::memory_order_release);
    uint64_t progress = 0;
    step = ask_schedulers_(result, progress, 1);
    worked = pending_.has_chunks() || progress != 0;
    if (pending_.has_chunks()) {
      std::lock_guard<SpinLock> ready(ready_lock_);
      ready_.merge_from(pending_);
    }
    polling_.store(false, std::memory_order_release);
  }
  t_handoff = nullptr;
  t_poll_wanted = nullptr;
  batch.count = 0;
  if (step == Step::kStop) {
    if (result.set) record_error_(result.code);
    halt_();
    return true;
  }
  return worked;
}

bool ThreadPool::help() {
  if (runs_here()) return run_here_();
  if (t_handoff != nullptr || active() == 1 || !running_.load(std::memory_order_relaxed) || signal_.spinners() != 0)
    return false;
  if (!helper_) helper_ = std::make_unique<Batch>();
  Batch& batch = *helper_;
  {
    // The waiter calls this in its watch loop: a lock that a worker holds
    // means the queue is being worked on, and the next look comes soon,
    // without the waiter's spinning on the lock slowing that worker.
    std::unique_lock<SpinLock> ready(ready_lock_, std::try_to_lock);
    if (!ready.owns_lock() || !ready_.take_newest(batch.jobs[0], batch.keys[0])) return false;
  }
  batch.count = 1;
  batch.poll_wanted = false;
  t_handoff = &batch.handoff;
  t_poll_wanted = &batch.poll_wanted;
  const bool ok = batch.jobs[0].execute() == VIMO_RC_OK;
  t_handoff = nullptr;
  t_poll_wanted = nullptr;
  batch.count = 0;
  if (!ok) {
    batch.handoff.clear();
    record_error_(VIMO_V3DENC_V1_RC_JOB_FAILURE);
    halt_();
    return true;
  }
  if (batch.handoff.has_chunks()) hand_off_(batch);
  // A completed block's output is what this thread waits for: it is
  // collected here at once, unless a worker is about to poll anyway.
  if (batch.poll_wanted) {
    batch.poll_wanted = false;
    poll_here();
  } else {
    (void)signal_.announce_quietly();
  }
  return true;
}

ThreadPool::Step ThreadPool::poll_(std::unique_lock<std::mutex>& schedule, Result& result, Batch& batch,
                                   uint32_t seen) {
  polling_.store(true, std::memory_order_release);
  batch.poll_wanted = false;
  uint64_t progress = 0;
  if (ask_schedulers_(result, progress, active() != 1 ? kPollPasses : 1) == Step::kStop) {
    polling_.store(false, std::memory_order_release);
    schedule.unlock();
    return Step::kStop;
  }
  const bool fruitful = pending_.has_chunks() || progress != 0;
  batch.poll_early = pending_.has_chunks();
  // With several workers the poller runs the first of the jobs it made, at
  // once, as a worker runs the first it hands off: they mostly start a
  // block's chain (its first tasks, taken in with its input), which every
  // later job of that block waits for, while the ready jobs of earlier
  // blocks have other workers to take them. A single worker keeps to range
  // order: the earliest block is the one the caller waits for.
  const bool kept = active() != 1 && pending_.has_chunks() && pending_.take_newest(batch.jobs[0], batch.keys[0]);
  bool merged = false;
  std::size_t left = 0;
  {
    // The poller hands its jobs out at once: the workers waiting for work
    // see them without waiting for someone to take the schedule lock again.
    std::lock_guard<SpinLock> ready(ready_lock_);
    if (pending_.has_chunks()) {
      ready_.merge_from(pending_);
      merged = true;
    }
    left = ready_.size();
  }
  polling_.store(false, std::memory_order_release);
  schedule.unlock();
  if (merged) offer_(left, batch);
  if (kept) {
    batch.count = 1;
    return run_batch_(batch, result);
  }
  // A poll that brought progress alone (input taken in, output collected)
  // may have made the next one fruitful: this worker polls again itself.
  // An early poll leaves jobs ready: never wait on them.
  if (fruitful || left != 0) return Step::kContinue;
  // Nothing anywhere since the signal stood at `seen`: what makes new work
  // (the caller's input, another worker's finished jobs) moves it on.
  idle_(seen, batch);
  return Step::kContinue;
}

ThreadPool::Step ThreadPool::run_batch_(Batch& batch, Result& result) {
  using Clock = std::chrono::steady_clock;
  // A single worker has nobody to hand jobs to, so whether they are quick
  // does not matter, and it spares itself the clock.
  const bool several = active() != 1;
  const auto start = several ? Clock::now() : Clock::time_point{};
  // A batch taken as quick whose jobs turn out long gives the rest back
  // rather than keep them from the other workers; looked at every few jobs
  // when the jobs are so short that reading the clock would cost as much,
  // and at least once, halfway.
  const bool quick = several && batch.quick_taken;
  const std::size_t look_every =
      std::min(std::clamp<std::size_t>(batch.quick / 8, 1, 8), std::max<std::size_t>(batch.count / 2, 1));
  std::size_t ran = 0;
  while (ran < batch.count) {
    // The batch may grow as it runs (a hand-off kept whole): the bound is
    // looked at after every job.
    const std::size_t end = quick ? ran + look_every : SIZE_MAX;
    for (; ran < end && ran < batch.count; ++ran) {
      // After a failure elsewhere the rest of the batch is dropped, as the
      // ready queue is at a stop.
      if (ran != 0 && !running_.load(std::memory_order_relaxed)) return Step::kContinue;
      // With several workers, what a job hands off runs next on this
      // worker (one job of it; the rest goes to everyone), ahead of the
      // ready jobs of earlier blocks: a block's chain goes on on the core
      // that holds its data. A single worker puts it in the ready queue,
      // ahead of the older jobs of its range only (the earliest block is
      // the one the caller waits for).
      do {
        if (batch.jobs[ran].execute() != VIMO_RC_OK) {
          batch.handoff.clear();
          result = {VIMO_V3DENC_V1_RC_JOB_FAILURE, true};
          return Step::kStop;
        }
      } while (several && batch.handoff.has_chunks() && keep_handoff_(batch, ran));
      if (batch.handoff.has_chunks()) hand_off_(batch);
      if (several && batch.poll_wanted && ran + 1 < batch.count) {
        // The rest of the batch goes back for everyone.
        time_jobs_(batch, Clock::now() - start, ran + 1);
        give_back_(batch, ran + 1);
        return Step::kContinue;
      }
    }
    if (ran == batch.count) break;
    const auto elapsed = Clock::now() - start;
    if (elapsed > 2 * kQuickBatch) {
      time_jobs_(batch, elapsed, ran);
      give_back_(batch, ran);
      return Step::kContinue;
    }
  }
  if (several) time_jobs_(batch, Clock::now() - start, ran);
  // Finished jobs may have made new work that only a poll finds (a block
  // completed, output to collect): a worker that polled in vain meanwhile
  // must look again, or that work could wait for a wake that never comes.
  // Sleepers may sleep on: this worker looks for that work itself next
  // (or leaves it to the poller that the signal sends round again), and
  // the jobs either finds wake them. A pool without workers has no one to
  // tell, and the count's locked add would cost every job run here.
  if (!runs_here_) (void)signal_.announce_quietly();
  return Step::kContinue;
}

void ThreadPool::time_jobs_(Batch& batch, std::chrono::nanoseconds elapsed, std::size_t ran) {
  const uint64_t per_job = static_cast<uint64_t>(elapsed.count()) / ran;
  batch.ns_per_job = (3 * batch.ns_per_job + per_job) / 4;
  batch.quick = static_cast<std::size_t>(
      std::min<uint64_t>(kQuickBatch.count() / std::max<uint64_t>(batch.ns_per_job, 1), Batch::kCapacity));
}

void ThreadPool::give_back_(Batch& batch, std::size_t next) {
  {
    std::lock_guard<SpinLock> ready(ready_lock_);
    for (std::size_t first = next; first < batch.count;) {
      std::size_t last = first + 1;
      while (last < batch.count && !key_less(batch.keys[first], batch.keys[last])) ++last;
      ready_.put_back(batch.keys[first], &batch.jobs[first], last - first);
      first = last;
    }
  }
  batch.count = 0;
  // The jobs are for the others: this worker's quick batch ran long.
  signal_.announce();
}

bool ThreadPool::keep_handoff_(Batch& batch, std::size_t at) {
  if (!running_.load(std::memory_order_relaxed)) {
    batch.handoff.clear();
    return false;
  }
  (void)batch.handoff.take_newest(batch.jobs[at], batch.keys[at]);
  // With every other worker busy, the rest of the block's hand-off would
  // wait behind the ready jobs of earlier blocks, and so would the block's
  // chain behind it: this worker keeps it too, next in its batch.
  if (batch.handoff.has_chunks() && signal_.sleepers() == 0 && signal_.spinners() == 0) {
    const time::Range key = batch.keys[at];
    std::size_t kept = 0;
    while (batch.count + kept < Batch::kCapacity && batch.handoff.has_chunks() &&
           !key_less(key, batch.handoff.used().front().key) && !key_less(batch.handoff.used().front().key, key)) {
      // Behind the jobs of the batch after `at`, moved up one by one.
      for (std::size_t i = batch.count + kept; i > at + 1 + kept; --i) {
        batch.jobs[i] = batch.jobs[i - 1];
        batch.keys[i] = batch.keys[i - 1];
      }
      (void)batch.handoff.take_newest(batch.jobs[at + 1 + kept], batch.keys[at + 1 + kept]);
      ++kept;
    }
    batch.count += kept;
  }
  if (batch.handoff.has_chunks()) hand_off_(batch);
  return true;
}

void ThreadPool::hand_off_(Batch& batch) {
  std::size_t left = 0;
  {
    // Ahead of the older jobs of their range: the successors of a finished
    // task read what it just wrote, so the block's tasks are followed
    // through depth first while their data is in this worker's cache.
    std::lock_guard<SpinLock> ready(ready_lock_);
    ready_.merge_in_front_from(batch.handoff);
    left = ready_.size();
  }
  offer_(left, batch);
}

void ThreadPool::offer_(std::size_t left, const Batch& batch) {
  // Without workers (start_here) nobody waits on the signal.
  if (runs_here_) return;
  // Jobs the caller takes itself, next, need nobody else, and neither do
  // jobs it runs through before a sleeper could wake and take one: waking
  // then only costs the caller a system call and moves the jobs' data to
  // another core. The signal moves anyway (a worker that looked in vain
  // meanwhile looks again, a spinning one takes what it finds). Jobs worth
  // more wake the sleepers, all with one system call.
  const std::size_t own = std::max<std::size_t>(batch.quick, 1);
  const uint64_t others = left > own ? left - own : 0;
  if (others != 0 && others * batch.ns_per_job > static_cast<uint64_t>(kWakeUp.count())) {
    signal_.announce();
  } else {
    (void)signal_.announce_quietly();
  }
}

void ThreadPool::idle_(uint32_t seen, Batch& batch) {
  if (!park_when_idle_) {
    std::this_thread::yield();
    return;
  }
  // A single worker keeps the whole spin: whatever it sleeps through, the
  // caller has to wake it for, a system call on the path of every block.
  if (signal_.wait(seen, batch.idle_spin) || active() == 1) {
    batch.idle_spin = kIdleSpin;
  } else {
    batch.idle_spin = std::max(batch.idle_spin / 2, kMinIdleSpin);
  }
}

}  // namespace vimo::v3denc::v1::async
