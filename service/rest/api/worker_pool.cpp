/*
 * Passes tasks from submit to a fixed set of threads through one queue. The queue, the per-address
 * counts and the idle count change only under lock_, while the tasks themselves run outside it.
 * Setting stopping_ makes submit refuse new work, but the workers still empty the queue before
 * they return.
 */
#include "service/rest/api/worker_pool.h"

namespace io::swagger::server::api {

worker_pool::worker_pool(std::size_t workers, std::size_t maxQueued, std::size_t waitingPerAddress)
    : maxQueued_(maxQueued), waitingPerAddress_(waitingPerAddress), idleWorkers_(workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

worker_pool::~worker_pool() { shutdown(); }

std::size_t worker_pool::idleWorkers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return idleWorkers_;
}

bool worker_pool::submit(const std::string& address, std::function<void()>& task) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopping_) return false;
  // Idle workers take what is queued at once: only tasks beyond them wait.
  const bool workerFree = tasks_.size() < idleWorkers_;
  if (!workerFree) {
    // Cannot wrap below zero, because this branch has tasks_.size() >= idleWorkers_. With 5 queued
    // tasks and 2 idle workers, 3 are waiting.
    const std::size_t waiting = tasks_.size() - idleWorkers_;
    if (waiting >= maxQueued_) return false;
    // Under pressure (the queue half full) an address keeps to its share.
    const auto found = waiting_.find(address);
    // With maxQueued_ 8 and waitingPerAddress_ 2, the share applies from 4 waiting tasks on: an
    // address that already has 2 queued is refused.
    if (2 * waiting >= maxQueued_ && found != waiting_.end() && found->second >= waitingPerAddress_) return false;
  }
  ++waiting_[address];
  tasks_.push_back({address, std::move(task)});
  wake_.notify_one();
  return true;
}

void worker_pool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and nothing left to run
      queued_task next = std::move(tasks_.front());
      tasks_.pop_front();
      const auto found = waiting_.find(next.address);
      if (found != waiting_.end() && --found->second == 0) waiting_.erase(found);
      task = std::move(next.task);
      // Lowered under the same lock as the pop, so submit never sees the task gone while its
      // worker still counts as idle.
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
  // Joined without holding lock_, which the workers need to finish. A second call finds threads_
  // empty, so the destructor can follow an explicit shutdown.
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

}  // namespace io::swagger::server::api
