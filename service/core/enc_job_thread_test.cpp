#include "service/core/enc_job_thread.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace service_core_enc_job_thread_test {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Polls without sleeping longer than a fraction of a millisecond; the limit
// is reached only by a hang, not by a loaded machine.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 60000ms) {
  const auto end = clock_type::now() + limit;
  while (!condition()) {
    if (clock_type::now() > end) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// Threads of this process now.
std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The kernel's id of the calling thread, and whether a thread of that id
// still runs in this process.
long threadId() { return ::syscall(SYS_gettid); }
bool threadRuns(long id) { return std::filesystem::exists("/proc/self/task/" + std::to_string(id)); }

// A job that runs until its cancel counter moves or `release` is set.
struct looping_job {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::atomic<long> thread{0};  // the kernel's id of the thread it ran on
  bool honoursCancel = true;

  enc_job_thread::job make() {
    return [this](const std::atomic<std::int32_t>* cancel) {
      const std::int32_t first = cancel->load();
      thread = threadId();
      started = true;
      while (!release && !(honoursCancel && cancel->load() != first)) std::this_thread::sleep_for(50us);
      finished = true;
    };
  }
};

TEST(enc_job_thread, PostWhileRunningIsRefusedAndLeavesTheJobAlone) {
  enc_job_thread worker;
  looping_job running;
  ASSERT_EQ(worker.post(running.make()), 0);
  ASSERT_TRUE(eventually([&] { return running.started.load(); }));

  bool secondRan = false;
  EXPECT_EQ(worker.post([&](const std::atomic<std::int32_t>*) { secondRan = true; }), -1);
  EXPECT_TRUE(worker.isBusy());
  EXPECT_FALSE(running.finished);

  running.release = true;
  ASSERT_TRUE(eventually([&] { return !worker.isBusy(); }));
  EXPECT_TRUE(running.finished);
  EXPECT_FALSE(secondRan);
}

TEST(enc_job_thread, CancelEndsAJobThatWatchesTheCounter) {
  enc_job_thread worker;
  looping_job running;
  ASSERT_EQ(worker.post(running.make()), 0);
  ASSERT_TRUE(eventually([&] { return running.started.load(); }));

  worker.cancelAndWait(200);  // up to 2 s; returns as soon as the worker is idle
  EXPECT_TRUE(running.finished);
  EXPECT_FALSE(worker.isBusy());
}

TEST(enc_job_thread, CancelWithZeroUnitsDoesNotWait) {
  enc_job_thread worker;
  looping_job running;
  running.honoursCancel = false;
  ASSERT_EQ(worker.post(running.make()), 0);
  ASSERT_TRUE(eventually([&] { return running.started.load(); }));

  const std::int32_t before = worker.cancelCounter();
  worker.cancelAndWait(0);
  EXPECT_EQ(worker.cancelCounter(), before + 1);
  EXPECT_TRUE(worker.isBusy());

  // One unit is at most 10 ms of polling: the call gives up on a job that
  // ignores the counter and leaves it running.
  const auto start = clock_type::now();
  worker.cancelAndWait(1);
  EXPECT_GE(clock_type::now() - start, 9ms);
  EXPECT_TRUE(worker.isBusy());
  EXPECT_FALSE(running.finished);

  running.release = true;
  ASSERT_TRUE(eventually([&] { return !worker.isBusy(); }));
}

TEST(enc_job_thread, JobsPostedOneAfterTheOtherRunInOrderWithAFreshCancelCounter) {
  enc_job_thread worker;
  std::vector<int> order;
  std::vector<std::int32_t> countersSeen;
  worker.cancelAndWait(0);  // a raised counter is reset by the next post
  for (int n = 1; n <= 2; ++n) {
    ASSERT_EQ(worker.post([&, n](const std::atomic<std::int32_t>* cancel) {
      order.push_back(n);
      countersSeen.push_back(cancel->load());
    }),
              0);
    ASSERT_TRUE(eventually([&] { return !worker.isBusy(); }));
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(countersSeen, (std::vector<std::int32_t>{0, 0}));
}

TEST(enc_job_thread, StopAndJoinOnAnIdleWorkerReturnsPromptly) {
  enc_job_thread worker;
  const auto start = clock_type::now();
  worker.stopAndJoin();
  EXPECT_LT(clock_type::now() - start, 250ms);
  EXPECT_FALSE(worker.isBusy());
  std::atomic<bool> ran{false};
  EXPECT_EQ(worker.post([&](const std::atomic<std::int32_t>*) { ran = true; }), 0);  // stored, never run
  EXPECT_TRUE(worker.isBusy());
  worker.stopAndJoin();  // and discarded
  EXPECT_FALSE(worker.isBusy());
  EXPECT_FALSE(ran);
}

TEST(enc_job_thread, StopAndJoinFromTheJobItselfIsAThreadError) {
  enc_job_thread worker;
  std::atomic<int> caught{0};
  ASSERT_EQ(worker.post([&](const std::atomic<std::int32_t>*) {
    try {
      worker.stopAndJoin();
    } catch (const std::system_error& error) {
      caught = error.code() == std::errc::resource_deadlock_would_occur ? 1 : 2;
    }
  }),
            0);
  ASSERT_TRUE(eventually([&] { return caught.load() != 0; }));
  EXPECT_EQ(caught.load(), 1);
}

TEST(enc_job_thread, AJobHoldingTheLastReferenceToItsWorkerMayReleaseIt) {
  // A media element's job keeps the element alive; when the job's end drops
  // the last reference, the worker is destroyed on its own thread.
  auto worker = std::make_shared<enc_job_thread>();
  std::weak_ptr<enc_job_thread> watch = worker;
  std::atomic<bool> ran{false};
  ASSERT_EQ(worker->post([keep = worker, &ran](const std::atomic<std::int32_t>*) { ran = true; }), 0);
  worker.reset();
  ASSERT_TRUE(eventually([&] { return watch.expired(); }));
  EXPECT_TRUE(ran);
}

// What a job holds goes before its worker counts as idle: a caller that
// sees the worker idle (and posts the next job, or lets go of what the job
// used) never meets the last job's captures still being torn down. A plain
// counter the captures' destructor and the next job both change shows it
// under ThreadSanitizer as well.
TEST(enc_job_thread, AJobsCapturesAreReleasedBeforeItsWorkerIsIdle) {
  enc_job_thread worker;
  struct capture {
    capture(enc_job_thread* w, std::atomic<int>* busy, int* counter)
        : worker(w), busyAtRelease(busy), shared(counter) {}
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;
    enc_job_thread* worker;
    std::atomic<int>* busyAtRelease;
    int* shared;
    ~capture() {
      busyAtRelease->store(worker->isBusy() ? 1 : 0);
      ++*shared;
    }
  };
  int shared = 0;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> busyAtRelease{-1};
    auto held = std::make_shared<capture>(&worker, &busyAtRelease, &shared);
    std::weak_ptr<capture> watch = held;
    ASSERT_EQ(worker.post([keep = std::move(held)](const std::atomic<std::int32_t>*) {}), 0);
    ASSERT_TRUE(eventually([&] { return !worker.isBusy(); }));
    EXPECT_TRUE(watch.expired()) << round;
    EXPECT_EQ(busyAtRelease.load(), 1) << round;
    ASSERT_EQ(worker.post([&shared](const std::atomic<std::int32_t>*) { ++shared; }), 0);
    ASSERT_TRUE(eventually([&] { return !worker.isBusy(); }));
  }
  worker.stopAndJoin();
  EXPECT_EQ(shared, 40);
}

TEST(enc_job_thread, RacingPostsAcceptExactlyOneJob) {
  for (int round = 0; round < 20; ++round) {
    enc_job_thread worker;
    looping_job blocker;
    std::atomic<int> accepted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (worker.post(blocker.make()) == 0) ++accepted;
      });
    go = true;
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(accepted.load(), 1);
    blocker.release = true;
    ASSERT_TRUE(eventually([&] { return !worker.isBusy(); }));
  }
}

// A worker holds a thread only while it has a job: many idle workers add
// none, each running job runs on a thread of its own, and that thread ends
// with its job. (Threads an earlier test left to end on their own may end
// meanwhile: the count may fall, never grow, while the workers are idle,
// and each job's own thread is followed by its id.)
TEST(enc_job_thread, AnIdleWorkerHoldsNoThreadAndAJobsThreadEndsWithIt) {
  constexpr std::size_t kWorkers = 64;
  const std::size_t before = threadCount();
  std::vector<std::unique_ptr<enc_job_thread>> workers;
  for (std::size_t i = 0; i < kWorkers; ++i) workers.push_back(std::make_unique<enc_job_thread>());
  EXPECT_LE(threadCount(), before);

  std::vector<std::unique_ptr<looping_job>> jobs;
  for (auto& worker : workers) {
    jobs.push_back(std::make_unique<looping_job>());
    ASSERT_EQ(worker->post(jobs.back()->make()), 0);
  }
  for (const auto& job : jobs) ASSERT_TRUE(eventually([&] { return job->started.load(); }));
  std::set<long> threads;
  for (const auto& job : jobs) {
    EXPECT_NE(job->thread.load(), threadId());
    EXPECT_TRUE(threadRuns(job->thread.load()));
    threads.insert(job->thread.load());
  }
  EXPECT_EQ(threads.size(), kWorkers);
  EXPECT_GE(threadCount(), kWorkers + 1);
  for (const auto& job : jobs) job->release = true;
  for (auto& worker : workers) ASSERT_TRUE(eventually([&] { return !worker->isBusy(); }));
  for (const long thread : threads) EXPECT_TRUE(eventually([&] { return !threadRuns(thread); })) << thread;
  // An idle worker takes the next job on a new thread.
  std::atomic<bool> ran{false};
  ASSERT_EQ(workers.front()->post([&](const std::atomic<std::int32_t>*) { ran = true; }), 0);
  ASSERT_TRUE(eventually([&] { return !workers.front()->isBusy(); }));
  EXPECT_TRUE(ran);
}

// A stop waits for the end of the job that is running, and a worker
// destroyed while its job runs leaves the job to end on its own.
TEST(enc_job_thread, StopAndJoinWaitsForTheRunningJob) {
  enc_job_thread worker;
  looping_job running;
  running.honoursCancel = false;
  ASSERT_EQ(worker.post(running.make()), 0);
  ASSERT_TRUE(eventually([&] { return running.started.load(); }));
  std::thread releaser([&] {
    std::this_thread::yield();
    running.release = true;
  });
  worker.stopAndJoin();
  EXPECT_TRUE(running.finished);
  EXPECT_FALSE(worker.isBusy());
  releaser.join();

  looping_job left;
  left.honoursCancel = false;
  {
    enc_job_thread destroyed;
    ASSERT_EQ(destroyed.post(left.make()), 0);
    ASSERT_TRUE(eventually([&] { return left.started.load(); }));
  }
  EXPECT_FALSE(left.finished);
  left.release = true;
  EXPECT_TRUE(eventually([&] { return left.finished.load(); }));
}

}  // namespace service_core_enc_job_thread_test
