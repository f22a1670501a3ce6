#pragma once

#include <sys/socket.h>

#include <chrono>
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

// Where idle workers take new connections from themselves: a worker that
// accepts one serves it from start to end, with no other thread in between.
// Only the first `acceptors` workers accept (about one for each CPU): with
// many more, every worker would be running at once when the CPUs are the
// limit, and a request whose worker lost its CPU would wait for all the
// others' time slices.
struct connection_source {
  int listener = -1;  // listening, non-blocking; the caller's, open while the pool runs
  std::size_t acceptors = 1;
  // Serves a connection an idle worker accepted (blocking, close-on-exec).
  std::function<void(int fd, const sockaddr_storage& peer)> serve;
  // Called when the last free accepting worker takes work: new connections
  // wait until one of them is free again, or for someone else to accept them.
  std::function<void()> allBusy;
  // The listener fails: no worker accepts from it any more.
  std::function<void()> failed;
};

// The HTTP service's workers: a fixed number of threads running complete
// requests, and a bounded queue of requests waiting for one. While a worker
// is free every request is taken. Otherwise a request waits unless the queue
// is full, or half full while its client address already has its share of
// waiting requests: then it is refused, so that one busy client cannot fill
// the queue that every other client waits in. A request that has waited
// `longestWait` without a worker is refused too (its `refuse` runs instead of
// its task) at that moment, by a thread of the pool that keeps the time;
// one a worker has taken is run, however long it waited. Idle accepting
// workers also accept connections of the source themselves.
class worker_pool {
 public:
  worker_pool(std::size_t workers, std::size_t maxQueued, std::size_t waitingPerAddress, connection_source source = {},
              std::chrono::steady_clock::duration longestWait = std::chrono::steady_clock::duration::max());
  ~worker_pool();

  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  // Queues `task` for a request of `address`, with `refuse` to run instead
  // when it waits too long; false (and both untouched) when refused as
  // above, or when the pool is stopping.
  bool submit(const std::string& address, std::function<void()>& task, std::function<void()>& refuse);
  // Runs what is queued, then joins the workers; no connection is accepted
  // from then on.
  void shutdown();

  // Workers not running a task right now.
  std::size_t idleWorkers() const;
  // Whether an accepting worker waits for a connection right now.
  bool acceptorFree() const;
  // How long the accepting worker longest at its current request or task
  // has been at it (zero when none is busy).
  std::chrono::steady_clock::duration longestAcceptorTask() const;

 private:
  struct queued_task {
    std::string address;
    std::function<void()> task;
    std::function<void()> refuse;
    std::chrono::steady_clock::time_point queued;
  };
  // Takes the first queued task (the lock held).
  queued_task takeFirst();
  // Refuses each task at the moment it has waited too long for a worker.
  void keepTime();
  // `worker`: its number; the first `acceptors_` accept connections.
  void work(int poller, std::size_t worker);
  // Marks `worker` busy (the lock held); true when it was the last free
  // accepting one.
  bool takeWorker(std::size_t worker);
  // Marks it free again (the lock held).
  void freeWorker(std::size_t worker);
  void acceptOne(std::size_t worker);

  const std::size_t maxQueued_;
  const std::chrono::steady_clock::duration longestWait_;
  const std::size_t waitingPerAddress_;
  const connection_source source_;
  // Idle workers wait on these: a count of queued tasks to take (each
  // wakes one worker), and the end of the pool (wakes all).
  int taskEvent_ = -1;
  int stopEvent_ = -1;
  mutable std::mutex lock_;
  std::deque<queued_task> tasks_;
  std::condition_variable queuedMore_;          // wakes the time keeper: a task waits
  std::map<std::string, std::size_t> waiting_;  // only addresses with waiting tasks
  std::size_t idleWorkers_;                     // workers not running a task (waiting or not yet started)
  const std::size_t acceptors_;                 // workers that accept connections
  std::size_t idleAcceptors_;                   // the same as idleWorkers_ among them
  // When each accepting worker took its current request or task; max() while free.
  std::vector<std::chrono::steady_clock::time_point> acceptorBusySince_;
  bool stopping_ = false;
  bool listenerFailed_ = false;
  std::vector<std::thread> threads_;
  std::thread timeKeeper_;
};

}  // namespace io::swagger::server::api
