#pragma once
// The encoder's worker pool. Work is pulled, not pushed: whenever the ready
// jobs run short, exactly one worker at a time (the poller, holder of the
// schedule lock) asks every registered scheduler for jobs; jobs run earliest
// time range first, newest job of that range first. A job may also leave
// new jobs in its worker's hand-off queue, which reach the ready queue as
// soon as it returns, ahead of the older jobs of their range. Idle workers park at the idle gate until new work may
// exist. The first failure of a job or of a
// scheduler stops the whole pool; report_errors prints what was collected.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/std/return_code.h"
#include "v3denc/core/async/idle_gate.h"
#include "v3denc/core/async/job_queue.h"
#include "v3denc/core/async/scheduler.h"
#include "v3denc/core/async/spin_lock.h"

namespace vimo::v3denc::v1::async {

class ThreadPool {
 public:
  explicit ThreadPool(bool park_when_idle);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Registers a scheduler; false for null or once worker threads exist.
  bool add(Scheduler* scheduler);
  // Starts n workers. False when already running, when threads exist, when
  // n is 0, or when the platform refuses to create a thread (the workers
  // already started are stopped again).
  bool start(uint64_t n);
  // Stops and joins the workers, forgets the schedulers and empties the ready
  // queue. Must not be called from a worker.
  void stop();
  // New work may exist: let the workers poll again.
  void wake();
  // As wake, for a caller that must not wait for a system call: workers
  // that are awake (running or spinning at the gate) see the new work at
  // once; waking workers asleep in the kernel is left owed until the next
  // wake or settle_wake. Nothing can park for good behind it: whoever
  // parks after it finds the gate open.
  void wake_later();
  // Pays an owed wake-up, if any.
  void settle_wake();
  // Prints "threads encountered error <text>" per recorded code, in order;
  // 1 when the first code is non-zero, 0 when nothing was recorded. The
  // record is kept, so a later report prints the same codes again.
  vimo_ReturnCode_t report_errors();

  // Where a job running on a pool worker leaves the jobs it makes ready (a
  // finished task freeing the tasks that wait for it): the worker hands them
  // to everyone as soon as the job returns, instead of leaving them to the
  // next poll. Null on any other thread.
  static JobQueue* handoff_queue();

  uint64_t thread_count() const { return thread_count_; }
  bool running() const { return running_.load(); }

 private:
  enum class Step { kContinue, kStop };
  struct Result {
    vimo_ReturnCode_t code = VIMO_RC_OK;
    bool set = false;
  };
  // The jobs a worker took under one hold of the ready lock, run in the
  // order taken: newest of the earliest range first, as one at a time would.
  struct Batch {
    // A fair share of long jobs is at most kShare; jobs far shorter than
    // handing them to another core costs are taken up to kCapacity at once.
    static constexpr std::size_t kShare = 8;
    static constexpr std::size_t kCapacity = 64;
    std::array<Job, kCapacity> jobs;
    std::array<time::Range, kCapacity> keys;  // of the jobs' chunks
    std::size_t count = 0;
    // Whether more than a fair share was taken because the jobs are quick.
    bool quick_taken = false;
    // How long this worker's jobs took, in ns per job (a running mean),
    // and how many of them fit in kQuickBatch.
    uint64_t ns_per_job = 1'000'000;
    std::size_t quick = 0;
    JobQueue handoff;  // the worker's handoff_queue
    // Whether this worker's last poll found jobs: only then does it poll
    // again before the ready queue runs dry.
    bool poll_early = true;
  };
  // Per worker: since when it has found nothing to do (spinning for work
  // before it parks); reset whenever it runs a job or sees jobs arrive.
  struct Idle {
    bool active = false;
    std::chrono::steady_clock::time_point since{};
  };

  void worker_main_();
  Step run_one_(Result& result, Batch& batch, Idle& idle);
  // Under the ready lock: takes a share of the jobs beyond the threshold
  // (at least one, at most a batch) so that every worker finds some.
  void take_(Batch& batch, uint64_t threshold);
  // Under the ready lock: ready_filled_ follows the ready queue.
  void publish_ready_();
  Step poll_(std::unique_lock<std::mutex>& schedule, Result& result, Batch& batch);
  Step run_batch_(Batch& batch, Result& result, Idle& idle);
  // Moves the jobs a job left in the hand-off queue to the ready queue.
  void hand_off_(Batch& batch);
  // After jobs joined the ready queue outside a poll (`left` now ready):
  // lets parked and napping workers at them.
  void share_ready_(std::size_t left, const Batch& batch);
  // Updates the worker's job time from a batch's first `ran` jobs.
  static void time_jobs_(Batch& batch, std::chrono::nanoseconds elapsed, std::size_t ran);
  // Puts the jobs of the batch from `next` on back where they came from,
  // for everyone: the batch was taken as quick but is running long.
  void give_back_(Batch& batch, std::size_t next);
  Step idle_(Idle& idle, const Batch& batch);
  // Sleeps while enough other workers already spin for work; true when it
  // slept (or found that it need not), false when it should spin itself.
  bool nap_();
  // Under no lock, after `left` jobs were left ready: when nobody spins for
  // them and they are more than the caller's next quick batch, a napping
  // worker is woken to take them.
  void call_napper_(std::size_t left, const Batch& batch);
  // Wakes every napping worker (the pool stops).
  void wake_nappers_();
  // Workers neither parked at the gate nor napping.
  uint64_t awake_count_() const;
  // How long a batch of short jobs may run on one worker: about what handing
  // jobs to another core costs (lock, cache lines, a wake-up).
  static constexpr std::chrono::nanoseconds kQuickBatch{2000};
  // Workers that may spin for work at once; the rest nap.
  static constexpr uint32_t kSpinners = 1;
  // Waits without locks while a poll is under way and nothing is ready;
  // true when that changed (or the pool stopped) before the worker's idle
  // time ran out.
  bool spin_for_work_(Idle& idle) const;
  void reopen_();
  // poll_credit_ = 2, written only when it differs: every finished job
  // renews the credit, and a store each time would bounce its cache line
  // between all workers.
  void renew_credit_();

  uint64_t thread_count_ = 0;
  const bool park_when_idle_;
  std::vector<Scheduler*> schedulers_;
  // The members every worker touches on every step sit on cache lines of
  // their own, so that writing one does not slow the reads of another.
  alignas(64) std::atomic<bool> running_{false};
  std::vector<vimo_ReturnCode_t> error_snapshot_;
  alignas(64) JobQueue ready_;
  SpinLock ready_lock_;  // guards ready_
  // What idle workers watch while they spin: whether jobs are ready, and
  // whether a poll is under way (set by the poller under the schedule lock).
  // Both change a few times per poll, not per job.
  alignas(64) std::atomic<bool> ready_filled_{false};
  std::atomic<bool> polling_{false};
  alignas(64) JobQueue pending_;
  // Guards pending_ and the scheduler slots during a poll; workers only ever
  // try-lock it, so a worker holding the ready lock never blocks on it.
  std::mutex schedule_lock_;
  alignas(64) IdleGate gate_;
  // Set by wake_later when sleepers stayed asleep behind the opened gate.
  std::atomic<bool> wake_owed_{false};
  // Workers of quick jobs spinning for work, and workers napping because
  // enough of those spin: more spinners only contend for the lines the
  // poller and the takers need. nap_epoch_ is what nappers sleep on.
  alignas(64) std::atomic<uint32_t> spinners_{0};
  std::atomic<uint32_t> nappers_{0};
  std::atomic<uint32_t> nap_epoch_{0};
  // Fruitless polls the last busy worker may still make before it parks.
  alignas(64) std::atomic<int32_t> poll_credit_{0};
  alignas(64) std::vector<vimo_ReturnCode_t> errors_;
  std::mutex error_lock_;  // guards errors_
  std::vector<std::thread> threads_;
};

}  // namespace vimo::v3denc::v1::async
