#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The one-job worker of a media element: runs one long job at a time
// (loudness passes, intake steps) off the request thread that asked for it,
// on a thread started for that job and ended with it, so that an idle
// worker holds no thread (a service keeps thousands of media). There is no
// queue: a post while a job is pending or running is refused. Jobs are never
// interrupted; a job that wants to end early watches the cancel counter it
// is handed.
class enc_job_thread {
 public:
  // A job receives the worker's cancel counter; a change of its value asks
  // the job to stop.
  using job = std::function<void(const std::atomic<std::int32_t>* cancelCounter)>;

  // An idle worker; no thread is started before the first post.
  enc_job_thread();
  // Stops the worker. A worker still busy with a job, or a destructor run by
  // the worker's own job, lets the job's thread finish on its own instead
  // of waiting for it.
  ~enc_job_thread();

  enc_job_thread(const enc_job_thread&) = delete;
  enc_job_thread& operator=(const enc_job_thread&) = delete;

  // 0 when the job was taken, -1 when the worker is busy, -2 when no thread
  // could be started for it (the job is dropped in both). After
  // stopAndJoin a job is taken and kept, never run, until the next
  // stopAndJoin discards it.
  int post(job work);

  // Raises the cancel counter; with units above 0 then waits while the
  // worker is busy, polling every 0.1 ms, at most units x 10 ms.
  void cancelAndWait(int units);

  // Raises the stop counter, waits for the end of a running job's thread
  // and discards a stored job. From the worker's own job this throws
  // std::system_error (resource_deadlock_would_occur), as joining itself
  // would.
  void stopAndJoin();

  bool isBusy() const { return state_->busy.load() != 0; }
  std::int32_t cancelCounter() const { return state_->cancel.load(); }

 private:
  // Shared with the job's thread, so that a thread left to finish on its
  // own never reaches into a destroyed worker object.
  struct state {
    std::atomic<std::int32_t> stop{0};
    std::atomic<std::int32_t> cancel{0};
    std::atomic<std::int32_t> busy{0};  // 1 from a post until its job has ended
    // Guarded by lock: a job's thread is running (its id), and the job taken
    // after a stop, never run.
    bool running = false;
    std::thread::id runner;
    job pending;
    std::condition_variable ended;  // a job's thread is done with the job
    std::mutex lock;
  };

  // The body of a job's thread: the job, then the worker is idle again.
  static void run(const std::shared_ptr<state>& shared, job work);

  std::shared_ptr<state> state_;
};
