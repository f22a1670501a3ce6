#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace io::swagger::server::api {

// The HTTP server's workers: a fixed number of threads and a bounded queue
// of accepted connections. A connection that finds the queue full is not
// kept waiting: its task runs at once on the accepting thread, marked as
// overflow, and the server answers it "busy" without reading it.
class worker_pool : public httplib::TaskQueue {
 public:
  worker_pool(std::size_t workers, std::size_t maxQueued);
  ~worker_pool() override;

  void enqueue(std::function<void()> task) override;
  // Runs what is queued, then joins the workers.
  void shutdown() override;

  // Whether the task running on this thread was turned away by a full queue.
  static bool runningAsOverflow();

  // Workers not running a task right now.
  std::size_t idleWorkers() const;

 private:
  void work();

  const std::size_t maxQueued_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idleWorkers_;  // workers not running a task (waiting or not yet started)
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace io::swagger::server::api
