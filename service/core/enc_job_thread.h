#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The one-job worker of a media element: a thread of its own that runs one
// long job at a time (loudness passes, intake steps) off the request thread
// that asked for it. There is no queue: a post while a job is pending or
// running is refused. Jobs are never interrupted; a job that wants to end
// early watches the cancel counter it is handed.
class enc_job_thread {
 public:
  // A job receives the worker's cancel counter; a change of its value asks
  // the job to stop.
  using job = std::function<void(const std::atomic<std::int32_t>* cancelCounter)>;

  // Starts the worker thread; throws std::system_error
  // (resource_unavailable_try_again) when no thread can be started.
  enc_job_thread();
  // Stops the worker. A worker still busy with a job, or a destructor run by
  // the worker's own job, lets the thread finish on its own instead of
  // waiting for it.
  ~enc_job_thread();

  enc_job_thread(const enc_job_thread&) = delete;
  enc_job_thread& operator=(const enc_job_thread&) = delete;

  // 0 when the job was taken, -1 when the worker is busy (the job is dropped).
  int post(job work);

  // Raises the cancel counter; with units above 0 then waits while the
  // worker is busy, polling every 0.1 ms, at most units x 10 ms.
  void cancelAndWait(int units);

  // Raises the stop counter, joins the worker and discards a stored job.
  // From the worker's own job this throws std::system_error
  // (resource_deadlock_would_occur), as joining itself would.
  void stopAndJoin();

  bool isBusy() const { return state_->busy.load() != 0; }
  std::int32_t cancelCounter() const { return state_->cancel.load(); }

 private:
  // Shared with the thread, so that a thread left to finish on its own never
  // reaches into a destroyed worker object.
  struct state {
    std::atomic<std::int32_t> stop{0};
    std::atomic<std::int32_t> cancel{0};
    std::atomic<std::int32_t> busy{0};  // 1 from a post until the worker waits again
    job pending;                        // guarded by lock
    std::condition_variable wake;
    std::mutex lock;
  };

  static void run(const std::shared_ptr<state>& shared);
  void requestStop();

  std::shared_ptr<state> state_;
  std::thread thread_;
};
