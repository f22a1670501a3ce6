#include "service/rest/api/worker_pool.h"

namespace io::swagger::server::api {

namespace {
thread_local bool overflowTask = false;
}

worker_pool::worker_pool(std::size_t workers, std::size_t maxQueued) : maxQueued_(maxQueued), idleWorkers_(workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

worker_pool::~worker_pool() { shutdown(); }

bool worker_pool::runningAsOverflow() { return overflowTask; }

std::size_t worker_pool::idleWorkers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return idleWorkers_;
}

void worker_pool::enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Idle workers take what is queued at once: only tasks beyond them wait.
    if (!stopping_ && tasks_.size() < maxQueued_ + idleWorkers_) {
      tasks_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  overflowTask = true;
  task();
  overflowTask = false;
}

void worker_pool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and nothing left to run
      task = std::move(tasks_.front());
      tasks_.pop_front();
      --idleWorkers_;
    }
    task();
    std::lock_guard<std::mutex> guard(lock_);
    ++idleWorkers_;
  }
}

void worker_pool::shutdown() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

}  // namespace io::swagger::server::api
