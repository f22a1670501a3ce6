#include "service/api/worker_pool.h"

#include "service/api/socket_stream.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

namespace io::swagger::server::api {

namespace {

void watch(int poller, int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  if (::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event) != 0)
    throw std::system_error(errno, std::generic_category(), "epoll_ctl");
}

}  // namespace

worker_pool::worker_pool(std::size_t workers, std::size_t maxQueued, std::size_t waitingPerAddress,
                         connection_source source, std::chrono::steady_clock::duration longestWait)
    : maxQueued_(maxQueued),
      longestWait_(longestWait),
      waitingPerAddress_(waitingPerAddress),
      source_(std::move(source)),
      idleWorkers_(workers),
      acceptors_(source_.listener >= 0 ? std::min(workers, std::max<std::size_t>(source_.acceptors, 1)) : 0),
      idleAcceptors_(acceptors_),
      acceptorBusySince_(acceptors_, std::chrono::steady_clock::time_point::max()) {
  taskEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::vector<int> pollers;
  try {
    if (taskEvent_ < 0 || stopEvent_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    // Each worker waits on a poller of its own; a queued task or a new
    // connection (for the accepting ones) wakes one of them (exclusive),
    // the end of the pool all.
    for (std::size_t i = 0; i < workers; ++i) {
      const int poller = ::epoll_create1(EPOLL_CLOEXEC);
      if (poller < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
      pollers.push_back(poller);
      watch(poller, stopEvent_, EPOLLIN);
      watch(poller, taskEvent_, EPOLLIN | EPOLLEXCLUSIVE);
      if (i < acceptors_) watch(poller, source_.listener, EPOLLIN | EPOLLEXCLUSIVE);
    }
  } catch (...) {
    for (const int poller : pollers) ::close(poller);
    if (taskEvent_ >= 0) ::close(taskEvent_);
    if (stopEvent_ >= 0) ::close(stopEvent_);
    throw;
  }
  if (longestWait_ != std::chrono::steady_clock::duration::max()) timeKeeper_ = std::thread([this] { keepTime(); });
  threads_.reserve(workers);
  for (std::size_t i = 0; i < pollers.size(); ++i)
    threads_.emplace_back([this, poller = pollers[i], i] {
      work(poller, i);
      ::close(poller);
    });
}

worker_pool::~worker_pool() {
  shutdown();
  ::close(taskEvent_);
  ::close(stopEvent_);
}

std::size_t worker_pool::idleWorkers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return idleWorkers_;
}

bool worker_pool::acceptorFree() const {
  std::lock_guard<std::mutex> guard(lock_);
  return idleAcceptors_ > 0;
}

std::chrono::steady_clock::duration worker_pool::longestAcceptorTask() const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto since = std::min_element(acceptorBusySince_.begin(), acceptorBusySince_.end());
  if (since == acceptorBusySince_.end() || *since == std::chrono::steady_clock::time_point::max()) return {};
  return std::chrono::steady_clock::now() - *since;
}

worker_pool::queued_task worker_pool::takeFirst() {
  queued_task first = std::move(tasks_.front());
  tasks_.pop_front();
  const auto found = waiting_.find(first.address);
  if (found != waiting_.end() && --found->second == 0) waiting_.erase(found);
  return first;
}

void worker_pool::keepTime() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    // Tasks up to the number of idle workers are about to be taken; only
    // those beyond wait. The first is the oldest: its time comes first.
    if (tasks_.size() <= idleWorkers_) {
      queuedMore_.wait(guard);
      continue;
    }
    const auto due = tasks_.front().queued + longestWait_;
    if (std::chrono::steady_clock::now() < due) {
      queuedMore_.wait_until(guard, due);
      continue;
    }
    queued_task late = takeFirst();
    guard.unlock();
    late.refuse();
    late = {};
    guard.lock();
  }
}

bool worker_pool::submit(const std::string& address, std::function<void()>& task, std::function<void()>& refuse) {
  std::unique_lock<std::mutex> guard(lock_);
  if (stopping_) return false;
  // Idle workers take what is queued at once: only tasks beyond them wait.
  const bool workerFree = tasks_.size() < idleWorkers_;
  if (!workerFree) {
    const std::size_t waiting = tasks_.size() - idleWorkers_;
    if (waiting >= maxQueued_) return false;
    // Under pressure (the queue half full) an address keeps to its share.
    const auto found = waiting_.find(address);
    if (2 * waiting >= maxQueued_ && found != waiting_.end() && found->second >= waitingPerAddress_) return false;
  }
  ++waiting_[address];
  tasks_.push_back({address, std::move(task), std::move(refuse), std::chrono::steady_clock::now()});
  // A busy worker looks at the queue before it waits again: only a free one
  // is woken. A task that waits starts the time keeper's watch.
  if (workerFree)
    ::eventfd_write(taskEvent_, 1);
  else
    queuedMore_.notify_one();
  return true;
}

bool worker_pool::takeWorker(std::size_t worker) {
  --idleWorkers_;
  // A task queued for this worker (which took a connection instead) waits now.
  if (tasks_.size() > idleWorkers_) queuedMore_.notify_one();
  if (worker >= acceptors_) return false;
  acceptorBusySince_[worker] = std::chrono::steady_clock::now();
  return --idleAcceptors_ == 0;
}

void worker_pool::freeWorker(std::size_t worker) {
  ++idleWorkers_;
  if (worker >= acceptors_) return;
  acceptorBusySince_[worker] = std::chrono::steady_clock::time_point::max();
  ++idleAcceptors_;
}

void worker_pool::work(int poller, std::size_t worker) {
  bool watchingListener = worker < acceptors_;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!tasks_.empty()) {
      // Taken in time (the time keeper refuses what waits too long): run.
      queued_task next = takeFirst();
      const bool last = takeWorker(worker);
      guard.unlock();
      if (last && source_.allBusy) source_.allBusy();
      next.task();
      next = {};  // what the task held goes before the worker counts as free
      guard.lock();
      freeWorker(worker);
      continue;
    }
    if (stopping_) return;
    guard.unlock();
    epoll_event ready[3];
    const int count = ::epoll_wait(poller, ready, 3, -1);
    bool connection = false;
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.fd == taskEvent_) {
        eventfd_t taken;
        ::eventfd_read(taskEvent_, &taken);
      } else if (ready[i].data.fd == source_.listener) {
        connection = true;
      }
    }
    if (connection) acceptOne(worker);
    guard.lock();
    // A failing listener stays ready: nobody waits on it any more.
    if (listenerFailed_ && watchingListener) {
      ::epoll_ctl(poller, EPOLL_CTL_DEL, source_.listener, nullptr);
      watchingListener = false;
    }
  }
}

void worker_pool::acceptOne(std::size_t worker) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_ || listenerFailed_) return;
  }
  sockaddr_storage peer{};
  int fd;
  const accept_outcome outcome = acceptConnection(source_.listener, fd, peer);
  if (outcome == accept_outcome::shortOf) {
    // The connections being served free what is missing; meanwhile the
    // worker waits a little instead of trying again at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  }
  if (outcome == accept_outcome::failed) {
    bool first;
    {
      std::lock_guard<std::mutex> guard(lock_);
      first = !std::exchange(listenerFailed_, true);
    }
    if (first && source_.failed) source_.failed();
    return;
  }
  if (outcome != accept_outcome::accepted) return;
  bool last;
  {
    std::lock_guard<std::mutex> guard(lock_);
    last = takeWorker(worker);
  }
  if (last && source_.allBusy) source_.allBusy();
  source_.serve(fd, peer);
  std::lock_guard<std::mutex> guard(lock_);
  freeWorker(worker);
}

void worker_pool::shutdown() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  queuedMore_.notify_all();
  ::eventfd_write(stopEvent_, 1);
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
  if (timeKeeper_.joinable()) timeKeeper_.join();
}

}  // namespace io::swagger::server::api
