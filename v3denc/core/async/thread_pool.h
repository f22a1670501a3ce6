#pragma once
// The encoder's worker pool. Work is pulled, not pushed: whenever the ready
// jobs run short, exactly one thread at a time (the poller, holder of the
// schedule lock: a worker, or the thread that feeds the pool, through
// poll_here) asks every registered scheduler for jobs; jobs run earliest
// time range first, newest job of that range first. A job may also leave
// new jobs in its worker's hand-off queue, which reach the ready queue as
// soon as it returns, ahead of the older jobs of their range; with several
// workers the first of them runs next on the same worker, and a poller
// runs the first job of its poll, whatever their range. A worker that
// finds nothing to do spins for a few microseconds, then sleeps on the work
// signal until new work may exist. The thread that waits for the pool's
// output may run ready jobs meanwhile (help), and runs all of them while
// the pool runs on its thread (start_here, or a count of one left to it by
// set_caller_runs_one). The first failure of a job or
// of a scheduler stops the whole pool; report_errors prints what was
// collected.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/std/return_code.h"
#include "v3denc/core/async/job_queue.h"
#include "v3denc/core/async/scheduler.h"
#include "v3denc/core/async/spin_lock.h"
#include "v3denc/core/async/work_signal.h"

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
  // Starts the pool with no worker thread: the one thread that feeds it and
  // waits for its output runs every job itself, through help. One worker
  // thread beside a caller that only waits for it would cost a hand-over
  // (a wake-up, a watch, a cache's worth of data moved) on every block,
  // as much as the jobs of a block of stereo take. False when running.
  bool start_here();
  // Whether the pool runs its jobs on the caller's thread (start_here, or
  // an active count of one with set_caller_runs_one).
  bool runs_here() const { return runs_here_ || (caller_runs_one_.load(std::memory_order_acquire) && active() == 1); }
  // For a pool started with workers whose output is waited for by a thread
  // that calls help in its waits (never a worker): while set, an active
  // count of one parks every worker and that thread runs every job itself,
  // as after start_here. One worker thread beside a waiter that only waits
  // for it costs a hand-over per block for nothing (see start_here).
  // Workers finish the batch in hand first, beside the waiter's jobs.
  void set_caller_runs_one(bool on);
  // Stops and joins the workers, forgets the schedulers and empties the ready
  // queue. Must not be called from a worker.
  void stop();
  // New work may exist: let the workers poll again.
  void wake();
  // As wake, for a caller that must not wait for a system call: workers
  // that are awake (running or spinning) see the new work at once; waking
  // workers asleep in the kernel is left owed until the next wake or
  // settle_wake. Nothing can sleep for good behind it: whoever goes to
  // sleep after it finds the signal moved.
  void wake_later();
  // Pays an owed wake-up, if any.
  void settle_wake();
  // For the thread that feeds the pool, never a worker: polls here when no
  // one else polls and no worker spins for work, so that the input it just
  // queued is taken in and the first jobs of it made on this thread, on
  // data still in its cache, with no worker woken just to poll; then wakes
  // one worker when jobs were made (it wakes the others as their share
  // becomes worth it). Otherwise, or when the pool is not running, it only
  // wakes (wake). Never runs a job.
  void poll_here();
  // For the thread that waits for the pool's output, never a worker, and
  // one such thread at a time: with several active workers, runs one ready
  // job here when one is ready, no worker spins for it and none holds the
  // ready queue (the jobs of a busy pool then run on the waiter's core
  // instead of waiting for a worker to finish or to wake), with its
  // hand-off and the poll it asks for done as a worker does them. False
  // when it ran none: the waiter looks again soon. A single
  // worker keeps the jobs to itself: one worker is one thread running jobs.
  bool help();
  // Prints "threads encountered error <text>" per recorded code, in order;
  // 1 when the first code is non-zero, 0 when nothing was recorded. The
  // record is kept, so a later report prints the same codes again.
  vimo_ReturnCode_t report_errors();

  // Where a job running on a pool worker leaves the jobs it makes ready (a
  // finished task freeing the tasks that wait for it): the worker hands them
  // to everyone as soon as the job returns, instead of leaving them to the
  // next poll. Null on any other thread.
  static JobQueue* handoff_queue();
  // For a job on a pool worker whose end made work that only a poll finds
  // and that others wait for (a completed block, whose output the caller
  // waits on): with several workers, its worker polls as soon as the job
  // returns, ahead of the jobs ready and the rest of its batch. Nothing on
  // any other thread.
  static void request_poll();

  uint64_t thread_count() const { return thread_count_; }
  // How many of the workers take part, 1 to thread_count (all of them from
  // start): the others park, holding no job, until the count takes them in
  // again. Workers beyond the count finish the batch in hand first.
  void set_active(uint64_t n);
  uint64_t active() const { return active_.load(std::memory_order_relaxed); }
  // Workers asleep on the work signal or about to sleep (tests).
  uint32_t sleepers() const { return signal_.sleepers(); }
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
    // Set by request_poll; cleared by this worker's next poll.
    bool poll_wanted = false;
    // How long this worker spins when idle before it sleeps: kIdleSpin
    // after a wait that work ended while it spun, halved (down to
    // kMinIdleSpin) after each wait that slept with several workers, as
    // then the spin was CPU taken from the threads that make the work.
    std::chrono::nanoseconds idle_spin = kIdleSpin;
  };
  void worker_main_(uint64_t index);
  // help for a pool without workers: runs one ready job, or polls when none
  // is ready; false when neither ran a job nor made progress.
  bool run_here_();
  // Whether the worker of this index takes no part (beyond the active
  // count, or the count of one is the waiter's).
  bool parked_(uint64_t index) const;
  // Waits while the worker of this index is parked (parked_).
  void park_(uint64_t index);
  Step run_one_(Result& result, Batch& batch);
  // Under the ready lock: takes a share of the jobs beyond the threshold
  // (at least one, at most a batch) so that every worker finds some.
  void take_(Batch& batch, uint64_t threshold);
  // Under the schedule lock, with polling_ set: asks every scheduler for
  // jobs (into pending_), up to `rounds` times while a round makes
  // progress; kStop with the result set when one failed.
  Step ask_schedulers_(Result& result, uint64_t& progress, int rounds);
  // `seen`: the work signal's count before the worker looked for work.
  Step poll_(std::unique_lock<std::mutex>& schedule, Result& result, Batch& batch, uint32_t seen);
  Step run_batch_(Batch& batch, Result& result);
  // Moves the jobs a job left in the hand-off queue to the ready queue.
  void hand_off_(Batch& batch);
  // Puts the first job of the hand-off queue in the batch at `at` (the slot
  // of the job that just ran) and the rest in the ready queue; false, with
  // the hand-off dropped, when the pool stops.
  bool keep_handoff_(Batch& batch, std::size_t at);
  // Updates the worker's job time from a batch's first `ran` jobs.
  static void time_jobs_(Batch& batch, std::chrono::nanoseconds elapsed, std::size_t ran);
  // Puts the jobs of the batch from `next` on back where they came from,
  // for everyone: the batch was taken as quick but is running long.
  void give_back_(Batch& batch, std::size_t next);
  // After `left` jobs became ready: moves the work signal, waking sleepers
  // when the jobs the caller does not take itself outlast a wake-up.
  void offer_(std::size_t left, const Batch& batch);
  // Nothing to do since the signal stood at `seen`: waits until it moves,
  // spinning first for the worker's current spin (see Batch::idle_spin).
  void idle_(uint32_t seen, Batch& batch);
  // Stops the pool and wakes every worker.
  void halt_();
  void record_error_(vimo_ReturnCode_t code);
  // How long a batch of short jobs may run on one worker: about what handing
  // jobs to another core costs (lock, cache lines, a wake-up).
  static constexpr std::chrono::nanoseconds kQuickBatch{2000};
  // How long an idle worker spins before it sleeps: about as long as a poll
  // and a merge take, so that the jobs of a poll under way find it awake,
  // and no longer, as a spinning worker takes a core from the threads that
  // make its work.
  static constexpr std::chrono::nanoseconds kIdleSpin{3000};
  static constexpr std::chrono::nanoseconds kMinIdleSpin{500};
  // About how long a worker asleep in the kernel takes to wake and reach
  // the ready queue.
  static constexpr std::chrono::nanoseconds kWakeUp{25000};
  // How many polls poll_here makes at most while each one makes progress
  // without jobs (input taken in, its preparation finished, the back-ends
  // fed): the jobs of new input take a few.
  static constexpr int kCallerPolls = 6;
  // How many rounds over the schedulers a worker's poll makes at most
  // while each round makes progress, with several workers (a single one
  // has nobody waiting on its poll: it runs the jobs ready first, then
  // polls again).
  static constexpr int kPollPasses = 3;

  uint64_t thread_count_ = 0;
  // Set by start_here (when no worker exists), cleared by stop once every
  // worker is joined: the workers read it without a lock.
  bool runs_here_ = false;
  const bool park_when_idle_;
  std::vector<Scheduler*> schedulers_;
  // The members every worker touches on every step sit on cache lines of
  // their own, so that writing one does not slow the reads of another.
  alignas(64) std::atomic<bool> running_{false};
  // Workers with an index at or above it park (set_active).
  alignas(64) std::atomic<uint32_t> active_{0};
  // While set, a count of one is the waiter's (set_caller_runs_one).
  std::atomic<bool> caller_runs_one_{false};
  // What parked workers sleep on: it moves on every change of the active
  // count and at the stop. The count itself cannot serve, as it may come
  // back to a value a parked worker read before it slept.
  std::atomic<uint32_t> park_epoch_{0};
  std::vector<vimo_ReturnCode_t> error_snapshot_;
  alignas(64) JobQueue ready_;
  SpinLock ready_lock_;  // guards ready_
  // Whether a poll is under way (set by the poller under the schedule
  // lock): workers then leave the lock alone. Changes twice per poll.
  alignas(64) std::atomic<bool> polling_{false};
  alignas(64) JobQueue pending_;
  // Guards pending_ and the scheduler slots during a poll; workers only ever
  // try-lock it, so a worker holding the ready lock never blocks on it.
  std::mutex schedule_lock_;
  // Moved after every change that may give work (jobs made ready, new
  // input, finished jobs, a stop); idle workers sleep on it.
  WorkSignal signal_;
  // Set by wake_later when sleepers slept through its announcement.
  alignas(64) std::atomic<bool> wake_owed_{false};
  alignas(64) std::vector<vimo_ReturnCode_t> errors_;
  std::mutex error_lock_;  // guards errors_
  // Set once errors_ holds a code.
  std::atomic<bool> has_errors_{false};
  std::vector<std::thread> threads_;
  // The waiter's records for the jobs it runs (help).
  std::unique_ptr<Batch> helper_;
};

}  // namespace vimo::v3denc::v1::async
