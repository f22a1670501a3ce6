#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace io::swagger::server::api {

// The HTTP service's workers: a fixed number of threads running complete
// requests, and a bounded queue of requests waiting for one. While a worker
// is free every request is taken. Otherwise a request waits unless the queue
// is full, or half full while its client address already has its share of
// waiting requests: then it is refused, so that one busy client cannot fill
// the queue that every other client waits in.
class worker_pool {
 public:
  worker_pool(std::size_t workers, std::size_t maxQueued, std::size_t waitingPerAddress);
  ~worker_pool();

  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  // Queues `task` for a request of `address`; false (and `task` untouched)
  // when refused as above, or when the pool is stopping.
  bool submit(const std::string& address, std::function<void()>& task);
  // Runs what is queued, then joins the workers.
  void shutdown();

  // Workers not running a task right now.
  std::size_t idleWorkers() const;

 private:
  struct queued_task {
    std::string address;
    std::function<void()> task;
  };
  void work();

  const std::size_t maxQueued_;
  const std::size_t waitingPerAddress_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<queued_task> tasks_;
  std::map<std::string, std::size_t> waiting_;  // only addresses with waiting tasks
  std::size_t idleWorkers_;                     // workers not running a task (waiting or not yet started)
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace io::swagger::server::api
