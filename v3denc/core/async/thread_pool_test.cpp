#include "v3denc/core/async/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "v3denc/core/async/spin_lock.h"
#include "v3denc/core/async/thread_count.h"
#include "v3denc/core/async/work_signal.h"

namespace vimo::v3denc::v1::async {
namespace v3denc_core_async_thread_pool_test {

// A scheduler whose behaviour the test scripts; it counts its polls.
class Scripted : public Scheduler {
 public:
  explicit Scripted(std::function<vimo_ReturnCode_t(JobQueue&, uint64_t&)> fn) : fn_(std::move(fn)) {}
  vimo_ReturnCode_t schedule(JobQueue& queue, uint64_t& progress) override {
    ++calls;
    return fn_(queue, progress);
  }
  std::atomic<int> calls{0};

 private:
  std::function<vimo_ReturnCode_t(JobQueue&, uint64_t&)> fn_;
};

struct Call {
  std::function<bool()>* body;
};
bool call_body(const Call& c) { return (*c.body)(); }

Job job_of(std::function<bool()>* body) { return make_job<Call, &call_body>("test.Job", Call{body}); }

void wait_until_stopped(const ThreadPool& pool) {
  while (pool.running()) std::this_thread::yield();
}

// Runs one worker until a failure stops the pool; what the report prints.
std::string report_after_failure(Scheduler& scheduler) {
  ThreadPool pool(true);
  EXPECT_TRUE(pool.add(&scheduler));
  EXPECT_TRUE(pool.start(1));
  wait_until_stopped(pool);
  pool.stop();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_ERROR);
  return ::testing::internal::GetCapturedStdout();
}

TEST(ThreadPool, LifecycleRefusals) {
  ThreadPool pool(true);
  Scripted idle([](JobQueue&, uint64_t&) { return VIMO_RC_OUT_OF_DATA; });
  EXPECT_FALSE(pool.add(nullptr));
  EXPECT_TRUE(pool.add(&idle));
  EXPECT_FALSE(pool.start(0));
  EXPECT_EQ(pool.thread_count(), 0u);
  ASSERT_TRUE(pool.start(2));
  EXPECT_EQ(pool.thread_count(), 2u);
  EXPECT_FALSE(pool.start(2));  // already running
  Scripted late([](JobQueue&, uint64_t&) { return VIMO_RC_OK; });
  EXPECT_FALSE(pool.add(&late));
  pool.stop();
  EXPECT_EQ(late.calls, 0);
  // After a stop there are no threads and no schedulers: the pool starts again.
  EXPECT_TRUE(pool.add(&late));
  EXPECT_TRUE(pool.start(1));
  pool.stop();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
}

TEST(ThreadPool, SingleWorkerRunsEveryReadyJobEarliestRangeFirstBeforePolling) {
  std::vector<std::string> order;
  std::function<bool()> bodies[4];
  const char* names[4] = {"m0", "j0", "j1", "k0"};
  for (int i = 0; i < 4; ++i)
    bodies[i] = [&order, name = names[i]] {
      order.push_back(name);
      return true;
    };

  std::promise<std::size_t> second_poll;
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    if (order.empty()) {
      Job m0 = job_of(&bodies[0]);
      queue.append({512, 768, 48000}, &m0, 1);
      Job j[2] = {job_of(&bodies[1]), job_of(&bodies[2])};
      queue.append({0, 256, 48000}, j, 2);
      Job k0 = job_of(&bodies[3]);
      queue.append({256, 512, 48000}, &k0, 1);
      return VIMO_RC_OK;
    }
    second_poll.set_value(order.size());
    return VIMO_RC_OUT_OF_DATA;
  });
  ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&scheduler));
  ASSERT_TRUE(pool.start(1));
  // With one worker the next poll comes only after all four jobs ran.
  EXPECT_EQ(second_poll.get_future().get(), 4u);
  pool.stop();
  EXPECT_EQ(order, (std::vector<std::string>{"j1", "j0", "k0", "m0"}));
  EXPECT_EQ(scheduler.calls, 2);
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
}

// What a job hands off runs before the older jobs of its range, also those
// of the same poll: a single worker follows each job's successors through
// while their data is fresh, rather than running every first step first.
struct Step {
  std::vector<std::string>* order;
  const char* name;
  const char* child;
};

bool step(const Step& s) {
  s.order->push_back(s.name);
  if (s.child == nullptr) return true;
  JobQueue* queue = ThreadPool::handoff_queue();
  if (queue == nullptr) return false;
  const Job next = make_job<Step, &step>("test.Step", Step{s.order, s.child, nullptr});
  queue->append({0, 256, 48000}, &next, 1);
  return true;
}

TEST(ThreadPool, SingleWorkerRunsHandedOffJobsBeforeOlderOnesOfTheirRange) {
  std::vector<std::string> order;
  std::promise<void> second_poll;
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    if (!order.empty()) {
      second_poll.set_value();
      return VIMO_RC_OUT_OF_DATA;
    }
    // Two tasks of one block, each a job whose successor it hands off.
    for (const auto& [name, child] : {std::pair{"b", "b2"}, std::pair{"a", "a2"}}) {
      const Job job = make_job<Step, &step>("test.Step", Step{&order, name, child});
      queue.append({0, 256, 48000}, &job, 1);
    }
    return VIMO_RC_OK;
  });
  ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&scheduler));
  ASSERT_TRUE(pool.start(1));
  second_poll.get_future().get();
  pool.stop();
  EXPECT_EQ(order, (std::vector<std::string>{"b", "b2", "a", "a2"}));
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
}

// A pool without workers runs its jobs on the thread that helps, in the
// order a single worker runs them, polls only when no job is ready, says
// when there was nothing to do, and stops at a failure.
TEST(ThreadPool, APoolRunHereRunsEveryJobOnTheHelperInSingleWorkerOrder) {
  std::vector<std::string> order;
  std::vector<std::thread::id> threads;
  std::function<bool()> bodies[4];
  const char* names[4] = {"m0", "j0", "j1", "k0"};
  for (int i = 0; i < 4; ++i)
    bodies[i] = [&, name = names[i]] {
      order.push_back(name);
      threads.push_back(std::this_thread::get_id());
      return true;
    };
  std::vector<std::string> handed;
  int polls = 0;
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    ++polls;
    if (polls == 1) {
      Job m0 = job_of(&bodies[0]);
      queue.append({512, 768, 48000}, &m0, 1);
      Job j[2] = {job_of(&bodies[1]), job_of(&bodies[2])};
      queue.append({0, 256, 48000}, j, 2);
      Job k0 = job_of(&bodies[3]);
      queue.append({256, 512, 48000}, &k0, 1);
      return VIMO_RC_OK;
    }
    if (polls == 2) {
      for (const auto& [name, child] : {std::pair{"b", "b2"}, std::pair{"a", "a2"}}) {
        const Job job = make_job<Step, &step>("test.Step", Step{&handed, name, child});
        queue.append({768, 1024, 48000}, &job, 1);
      }
      return VIMO_RC_OK;
    }
    return VIMO_RC_OUT_OF_DATA;
  });
  ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&scheduler));
  ASSERT_TRUE(pool.start_here());
  EXPECT_TRUE(pool.runs_here());
  EXPECT_EQ(pool.thread_count(), 1u);
  EXPECT_EQ(pool.active(), 1u);
  EXPECT_FALSE(pool.start(1));  // already running
  EXPECT_FALSE(pool.start_here());
  int steps = 0;
  while (pool.help()) ++steps;
  // Three polls with work or progress, four jobs, four of the second poll.
  EXPECT_EQ(steps, 2 + 4 + 4);
  EXPECT_EQ(order, (std::vector<std::string>{"j1", "j0", "k0", "m0"}));
  EXPECT_EQ(handed, (std::vector<std::string>{"b", "b2", "a", "a2"}));
  EXPECT_EQ(threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
  // The finished scheduler is asked no more: nothing to do, again and again.
  const int asked = polls;
  EXPECT_FALSE(pool.help());
  EXPECT_FALSE(pool.help());
  EXPECT_EQ(polls, asked);
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
  pool.stop();
  EXPECT_FALSE(pool.runs_here());

  std::function<bool()> failing = [] { return false; };
  std::function<bool()> never = [&] {
    ADD_FAILURE() << "a job after the failed one ran";
    return true;
  };
  Scripted failure([&](JobQueue& queue, uint64_t&) {
    Job jobs[2] = {job_of(&never), job_of(&failing)};
    queue.append({0, 256, 48000}, jobs, 2);
    return VIMO_RC_OUT_OF_DATA;
  });
  ASSERT_TRUE(pool.add(&failure));
  ASSERT_TRUE(pool.start_here());
  EXPECT_TRUE(pool.help());  // the poll
  EXPECT_TRUE(pool.help());  // the failing job: the pool stops
  EXPECT_FALSE(pool.running());
  EXPECT_FALSE(pool.help());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_ERROR);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("JOB_FAILURE"), std::string::npos);
  pool.stop();
}

TEST(ThreadPool, FinishedSchedulerIsNeverPolledAgainAndWakeReleasesParkedWorkers) {
  // Either wake, or the deferred one followed by paying what it owes; the
  // workers have long parked in the kernel when the work arrives.
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred);
    Scripted finished([](JobQueue&, uint64_t&) { return VIMO_RC_OUT_OF_DATA; });
    std::atomic<bool> armed{false};
    std::atomic<int> idle_polls{0};
    std::promise<void> ran;
    std::function<bool()> body = [&ran] {
      ran.set_value();
      return true;
    };
    bool produced = false;
    Scripted waiting([&](JobQueue& queue, uint64_t&) {
      if (!armed.load()) {
        ++idle_polls;
        return VIMO_RC_OK;
      }
      if (produced) return VIMO_RC_OUT_OF_DATA;
      produced = true;
      Job job = job_of(&body);
      queue.append({0, 1, 1}, &job, 1);
      return VIMO_RC_OK;
    });
    ThreadPool pool(true);
    ASSERT_TRUE(pool.add(&finished));
    ASSERT_TRUE(pool.add(&waiting));
    ASSERT_TRUE(pool.start(3));
    while (idle_polls.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(deferred ? 20 : 0));
    armed = true;
    if (deferred) {
      pool.wake_later();
      pool.settle_wake();
      pool.settle_wake();  // nothing owed any more
    } else {
      pool.wake();
    }
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    pool.stop();
    EXPECT_EQ(finished.calls, 1);
  }
}

TEST(ThreadPool, StopReleasesParkedWorkers) {
  Scripted finished([](JobQueue&, uint64_t&) { return VIMO_RC_OUT_OF_DATA; });
  ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&finished));
  ASSERT_TRUE(pool.start(4));
  while (finished.calls.load() == 0) std::this_thread::yield();
  pool.stop();  // must not hang on workers asleep
  EXPECT_FALSE(pool.running());
}

TEST(ThreadPool, FailuresStopThePoolAndAreReportedAgainAndAgain) {
  ThreadPool pool(true);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  std::function<bool()> failing = [] { return false; };
  Scripted job_failure([&](JobQueue& queue, uint64_t&) {
    Job job = job_of(&failing);
    queue.append({0, 1, 1}, &job, 1);
    return VIMO_RC_OUT_OF_DATA;
  });
  ASSERT_TRUE(pool.add(&job_failure));
  ASSERT_TRUE(pool.start(2));
  wait_until_stopped(pool);
  pool.stop();

  Scripted scheduler_failure([](JobQueue&, uint64_t&) { return VIMO_V3DENC_V1_RC_NO_FREE_STAGE; });
  ASSERT_TRUE(pool.add(&scheduler_failure));
  ASSERT_TRUE(pool.start(1));
  wait_until_stopped(pool);
  pool.stop();
  EXPECT_EQ(scheduler_failure.calls, 1);

  const std::string expected =
      "threads encountered error VIMO_V3DENC_V1_RC_JOB_FAILURE: Failed to run job\n"
      "threads encountered error VIMO_V3DENC_V1_RC_NO_FREE_STAGE: No free stage was found\n";
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(pool.report_errors(), VIMO_RC_ERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
  }
}

TEST(ThreadPool, FollowUpFailureIsAJobFailure) {
  std::function<bool()> ok = [] { return true; };
  std::function<bool()> then_fails = [] { return false; };
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    Job job = job_of(&ok);
    const Job follow_up = job_of(&then_fails);
    job.then_run = follow_up.run;
    job.then_copy = follow_up.copy;
    follow_up.copy(job.then_storage, follow_up.storage);
    queue.append({0, 1, 1}, &job, 1);
    return VIMO_RC_OUT_OF_DATA;
  });
  EXPECT_NE(report_after_failure(scheduler).find("JOB_FAILURE"), std::string::npos);
}

TEST(ThreadPool, JobsAfterAFailedOneNeverRun) {
  // One worker takes all three ready jobs at once and runs them newest
  // first: the middle one fails, so the oldest must not run.
  std::vector<std::string> ran;
  std::function<bool()> oldest = [&] {
    ran.push_back("oldest");
    return true;
  };
  std::function<bool()> failing = [&] {
    ran.push_back("failing");
    return false;
  };
  std::function<bool()> newest = [&] {
    ran.push_back("newest");
    return true;
  };
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    const Job jobs[3] = {job_of(&oldest), job_of(&failing), job_of(&newest)};
    queue.append({0, 256, 48000}, jobs, 3);
    return VIMO_RC_OUT_OF_DATA;
  });
  EXPECT_NE(report_after_failure(scheduler).find("JOB_FAILURE"), std::string::npos);
  EXPECT_EQ(ran, (std::vector<std::string>{"newest", "failing"}));
}

// Busy-waits about `us` microseconds, or until `stop` returns true.
template <class Stop>
void busy_for(int us, const Stop& stop) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < until && !stop()) {
  }
}

// A scheduler that first gives `warm_polls` polls of 64 trivial jobs, so
// that the workers learn their jobs are quick, then calls `last` once and
// is finished.
std::unique_ptr<Scripted> quick_then(std::function<bool()>* trivial, int warm_polls,
                                     std::function<void(JobQueue&)> last) {
  auto polls = std::make_shared<int>(0);
  return std::make_unique<Scripted>([=](JobQueue& queue, uint64_t&) {
    const int poll = (*polls)++;
    if (poll < warm_polls) {
      std::vector<Job> jobs(64, job_of(trivial));
      queue.append({poll * 256, poll * 256 + 256, 48000}, jobs.data(), jobs.size());
      return VIMO_RC_OK;
    }
    if (poll == warm_polls) last(queue);
    return VIMO_RC_OUT_OF_DATA;
  });
}

// Jobs far shorter than a hand-over are taken many at once. When the next
// ones turn out long, the rest of such a batch goes back to everyone, and
// another worker runs some of them.
TEST(ThreadPool, QuickBatchThatRunsLongIsSharedOut) {
  // A whole poll's worth, and fewer jobs than a fair share of long ones.
  for (const int count : {64, 6}) {
    SCOPED_TRACE(count);
    std::function<bool()> trivial = [] { return true; };
    std::mutex lock;
    std::vector<std::thread::id> threads;
    std::atomic<bool> shared{false};
    std::atomic<int> started{0};
    std::atomic<int> ran{0};
    std::promise<void> done;
    // The first half take 10 us each, far longer than the quick jobs before
    // them; each of the second half waits up to 50 ms for another worker to
    // join (a loaded machine may take long to run a woken worker): a batch
    // kept on one worker would take the whole time alone.
    std::function<bool()> long_job = [&] {
      {
        std::lock_guard<std::mutex> guard(lock);
        if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
          threads.push_back(std::this_thread::get_id());
        if (threads.size() > 1) shared = true;
      }
      if (started.fetch_add(1) < count / 2) {
        busy_for(10, [] { return false; });
      } else {
        busy_for(50'000, [&] { return shared.load(); });
      }
      if (ran.fetch_add(1) + 1 == count) done.set_value();
      return true;
    };
    auto scheduler = quick_then(&trivial, 200, [&](JobQueue& queue) {
      std::vector<Job> jobs(static_cast<std::size_t>(count), job_of(&long_job));
      queue.append({1 << 20, (1 << 20) + 256, 48000}, jobs.data(), jobs.size());
    });
    ThreadPool pool(true);
    ASSERT_TRUE(pool.add(scheduler.get()));
    ASSERT_TRUE(pool.start(2));
    done.get_future().get();
    pool.stop();
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
  }
}

// Many schedulers, jobs of random length, workers parking and waking: every
// job runs exactly once and the pool finishes. Run once under ThreadSanitizer.
TEST(ThreadPool, StressRandomJobDurations) {
  constexpr int kSchedulers = 4, kChunks = 40, kJobsPerChunk = 6;
  constexpr int kTotal = kSchedulers * kChunks * kJobsPerChunk;
  std::vector<std::atomic<int>> runs(kTotal);
  std::atomic<int> done{0};
  std::promise<void> all_done;
  std::vector<std::function<bool()>> bodies(kTotal);
  std::mt19937 rng(1234);
  for (int i = 0; i < kTotal; ++i) {
    const int spin = static_cast<int>(rng() % 2000);
    bodies[i] = [&, i, spin] {
      volatile int sink = 0;
      for (int s = 0; s < spin; ++s) sink = sink + s;
      runs[i].fetch_add(1);
      if (done.fetch_add(1) + 1 == kTotal) all_done.set_value();
      return true;
    };
  }
  std::vector<std::unique_ptr<Scripted>> schedulers;
  for (int s = 0; s < kSchedulers; ++s) {
    auto next = std::make_shared<int>(0);
    auto skip = std::make_shared<std::mt19937>(static_cast<unsigned>(s));
    schedulers.push_back(std::make_unique<Scripted>([&, s, next, skip](JobQueue& queue, uint64_t& progress) {
      if (*next == kChunks) return VIMO_RC_OUT_OF_DATA;
      // Now and then a poll brings only progress, no jobs.
      if ((*skip)() % 3 == 0) {
        ++progress;
        return VIMO_RC_OK;
      }
      const int chunk = (*next)++;
      std::vector<Job> jobs;
      for (int j = 0; j < kJobsPerChunk; ++j)
        jobs.push_back(job_of(&bodies[(s * kChunks + chunk) * kJobsPerChunk + j]));
      queue.append({chunk * 256, chunk * 256 + 256, 48000}, jobs.data(), jobs.size());
      return VIMO_RC_OK;
    }));
  }
  ThreadPool pool(true);
  for (auto& s : schedulers) ASSERT_TRUE(pool.add(s.get()));
  ASSERT_TRUE(pool.start(6));
  all_done.get_future().get();
  pool.stop();
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
}

// A job that leaves two more in its worker's hand-off queue until the tree
// is `kDepth` deep.
struct Branch {
  std::atomic<int>* ran;
  std::promise<void>* finished;
  int depth;
  int index;
};
constexpr int kDepth = 9;
constexpr int kTreeSize = (1 << kDepth) - 1;

bool branch(const Branch& b) {
  JobQueue* queue = ThreadPool::handoff_queue();
  if (queue == nullptr) return false;
  if (b.depth + 1 < kDepth) {
    Job children[2];
    for (int c = 0; c < 2; ++c)
      children[c] = make_job<Branch, &branch>("test.Branch", Branch{b.ran, b.finished, b.depth + 1, 2 * b.index + c});
    // The children's range is their depth: the deepest run first.
    queue->append({-256 * (b.depth + 1), -256 * b.depth, 48000}, children, 2);
  }
  if (b.ran->fetch_add(1) + 1 == kTreeSize) b.finished->set_value();
  return true;
}

// Jobs left in the hand-off queue run without a poll: the only scheduler
// gives the tree's root and is finished after that. Off the workers there
// is no hand-off queue.
TEST(ThreadPool, JobsLeftInTheHandOffQueueRunWithoutAnotherPoll) {
  EXPECT_EQ(ThreadPool::handoff_queue(), nullptr);
  for (uint64_t workers : {1, 4}) {
    std::atomic<int> ran{0};
    std::promise<void> finished;
    bool given = false;
    Scripted root([&](JobQueue& queue, uint64_t&) {
      if (given) return VIMO_RC_OUT_OF_DATA;
      given = true;
      const Job job = make_job<Branch, &branch>("test.Branch", Branch{&ran, &finished, 0, 0});
      queue.append({0, 256, 48000}, &job, 1);
      return VIMO_RC_OK;
    });
    ThreadPool pool(true);
    ASSERT_TRUE(pool.add(&root));
    ASSERT_TRUE(pool.start(workers));
    finished.get_future().get();
    pool.stop();
    EXPECT_EQ(ran.load(), kTreeSize);
    EXPECT_LE(root.calls.load(), 2) << workers;
    EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
  }
}

// Jobs of their own, with the thread that ran them and how many fillers
// (long jobs of another range) had run by then.
struct Traced {
  std::atomic<int>* fillers_done;
  std::atomic<std::thread::id>* thread;
  std::atomic<int>* fillers_then;
  // 0: a filler; 1: hands off a successor of a later range; 2: the
  // successor; 3: asks for a poll.
  int kind;
};

// Runs `workers` workers on the scheduler until `done` is set; the pool's
// report.
vimo_ReturnCode_t run_until(Scheduler& scheduler, uint64_t workers, std::promise<void>& done) {
  ThreadPool pool(true);
  if (!pool.add(&scheduler) || !pool.start(workers)) return VIMO_RC_ERROR;
  done.get_future().get();
  pool.stop();
  return pool.report_errors();
}

bool traced(const Traced& t) {
  if (t.kind == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.fillers_done->fetch_add(1);
    return true;
  }
  if (t.kind == 1 || t.kind == 3) t.thread[0].store(std::this_thread::get_id());
  if (t.kind == 2) {
    t.thread[1].store(std::this_thread::get_id());
    t.fillers_then->store(t.fillers_done->load());
  }
  if (t.kind == 3) ThreadPool::request_poll();
  if (t.kind != 1) return true;
  JobQueue* queue = ThreadPool::handoff_queue();
  if (queue == nullptr) return false;
  const Job next = make_job<Traced, &traced>("test.Traced", Traced{t.fillers_done, t.thread, t.fillers_then, 2});
  queue->append({1024, 1280, 48000}, &next, 1);
  return true;
}

// With several workers, what a job hands off runs next on its worker, ahead
// of the ready jobs of earlier ranges (a block's chain goes on where its
// data is; other workers take the rest); a poll's first job runs on the
// poller. One worker keeps to range order (the test above).
TEST(ThreadPool, WorkersRunWhatTheyHandOffAndWhatTheyPollFirst) {
  constexpr int kFillers = 8;
  std::atomic<int> fillers_done{0};
  std::atomic<std::thread::id> thread[2];
  std::atomic<int> fillers_then{-1};
  std::atomic<std::thread::id> poller;
  std::promise<void> done;
  bool given = false;
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    if (given) {
      if (fillers_done.load() == kFillers && fillers_then.load() >= 0) {
        done.set_value();
        return VIMO_RC_OUT_OF_DATA;
      }
      return VIMO_RC_OK;
    }
    given = true;
    poller.store(std::this_thread::get_id());
    const Job first = make_job<Traced, &traced>("test.Traced", Traced{&fillers_done, thread, &fillers_then, 1});
    queue.append({0, 256, 48000}, &first, 1);
    std::vector<Job> fillers(kFillers,
                             make_job<Traced, &traced>("test.Traced", Traced{&fillers_done, thread, &fillers_then, 0}));
    queue.append({512, 768, 48000}, fillers.data(), fillers.size());
    return VIMO_RC_OK;
  });
  ASSERT_EQ(run_until(scheduler, 2, done), VIMO_RC_OK);
  EXPECT_EQ(thread[0].load(), poller.load());
  EXPECT_EQ(thread[1].load(), thread[0].load());
  // Range order would have run every filler first.
  EXPECT_LT(fillers_then.load(), kFillers);
}

// A job that asks for a poll (it finished what the caller waits for) has
// its worker poll next, ahead of the ready jobs and of the rest of its
// batch, which go back to everyone.
TEST(ThreadPool, AWorkerAskedToPollPollsBeforeTheReadyJobs) {
  constexpr int kFillers = 24;
  std::atomic<int> fillers_done{0};
  std::atomic<std::thread::id> thread[2];
  std::atomic<int> fillers_then{-1};
  std::atomic<int> fillers_at_poll{-1};
  std::atomic<std::thread::id> asked_poller;
  std::promise<void> done;
  bool given = false;
  bool seen = false;
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    if (!given) {
      given = true;
      std::vector<Job> fillers(
          kFillers, make_job<Traced, &traced>("test.Traced", Traced{&fillers_done, thread, &fillers_then, 0}));
      queue.append({512, 768, 48000}, fillers.data(), fillers.size());
      // Earliest range: taken first, by whichever worker.
      const Job ask = make_job<Traced, &traced>("test.Traced", Traced{&fillers_done, thread, &fillers_then, 3});
      queue.append({0, 256, 48000}, &ask, 1);
      return VIMO_RC_OK;
    }
    if (!seen && thread[0].load() != std::thread::id{}) {
      seen = true;
      asked_poller.store(std::this_thread::get_id());
      fillers_at_poll.store(fillers_done.load());
    }
    if (seen && fillers_done.load() == kFillers) {
      done.set_value();
      return VIMO_RC_OUT_OF_DATA;
    }
    return VIMO_RC_OK;
  });
  ASSERT_EQ(run_until(scheduler, 3, done), VIMO_RC_OK);
  EXPECT_EQ(asked_poller.load(), thread[0].load());
  // Without the request the next poll waits until the ready jobs run short.
  EXPECT_LT(fillers_at_poll.load(), kFillers / 2);
}

TEST(ThreadPool, WorkersWithNothingToDoBesideALongJobSleepInsteadOfPolling) {
  // One job that runs until the test lets it end; the other workers find
  // nothing to do and must sleep, not poll again and again meanwhile.
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::function<bool()> body = [&] {
    started.set_value();
    released.wait();
    return true;
  };
  std::atomic<bool> made{false};
  std::atomic<bool> done{false};
  Scripted one([&](JobQueue& queue, uint64_t&) {
    if (done.load()) return VIMO_RC_OUT_OF_DATA;
    if (!made.exchange(true)) {
      Job job = job_of(&body);
      queue.append({0, 1, 1}, &job, 1);
    }
    return VIMO_RC_OK;
  });
  ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&one));
  ASSERT_TRUE(pool.start(3));
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int before = one.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Polling without pause makes thousands of polls in that time.
  EXPECT_LE(one.calls.load() - before, 4);
  // The job's own worker polls again when it ends: the pool finishes.
  done = true;
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (one.calls.load() < before + 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GT(one.calls.load(), before);
  pool.stop();
}

// Rounds of `per_round` tiny jobs: the completion of a round (seen by a
// poll, not handed off) makes the next round's jobs; every `caller_every`
// rounds the scheduler has nothing until the caller gave input for it.
struct Rounds {
  Rounds(int rounds, int per_round, int caller_every)
      : count(rounds), per_round(per_round), caller_every(caller_every) {
    body = [this] {
      if (on_job) on_job(round);
      finished.fetch_add(1);
      return true;
    };
  }
  vimo_ReturnCode_t schedule(JobQueue& queue, uint64_t& progress) {
    if (given) {
      if (finished.load() != per_round) return VIMO_RC_OK;
      finished = 0;
      given = false;
      round_done = round;
      ++round;
      ++progress;
    }
    if (round == count) return VIMO_RC_OUT_OF_DATA;
    if (round % caller_every == 0 && input.load() <= round) return VIMO_RC_OK;
    std::vector<Job> jobs(static_cast<std::size_t>(per_round), job_of(&body));
    queue.append({round * 256, round * 256 + 256, 48000}, jobs.data(), jobs.size());
    given = true;
    return VIMO_RC_OK;
  }
  // Until the round before `r` ran, calling `meanwhile`; false after 20 s.
  bool wait_before(int r, const std::function<void()>& meanwhile) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (round_done.load() < r - 1) {
      meanwhile();
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  const int count;
  const int per_round;
  const int caller_every;
  std::atomic<int> finished{0};  // jobs of the current round that ran
  std::atomic<int> input{0};     // rounds the caller has given
  std::atomic<int> round_done{-1};
  int round = 0;  // the scheduler's: the round whose jobs were given
  bool given = false;
  std::function<void(int round)> on_job;
  // From now on each job notes, in its round's row, the thread it ran on.
  const std::vector<std::vector<std::thread::id>>& record_threads() {
    threads.assign(static_cast<std::size_t>(count), {});
    on_job = [this](int r) {
      std::lock_guard<std::mutex> guard(threads_lock);
      threads[static_cast<std::size_t>(r)].push_back(std::this_thread::get_id());
    };
    return threads;
  }
  std::mutex threads_lock;
  std::vector<std::vector<std::thread::id>> threads;
  std::function<bool()> body;
  Scripted scheduler{[this](JobQueue& queue, uint64_t& progress) { return schedule(queue, progress); }};
};

void sleep_a_little() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// Waits for the last of the rounds and stops the pool; whether no round
// waited for a wake-up (nor an earlier one, `stuck`).
bool finish_rounds(ThreadPool& pool, const Rounds& rounds, bool stuck) {
  stuck = stuck || !rounds.wait_before(rounds.count, sleep_a_little);
  EXPECT_FALSE(stuck) << "round " << rounds.round_done.load() + 1 << " waited for a wake-up";
  pool.stop();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
  return !stuck;
}

// Work that only a poll can see, made by finished jobs and by a caller, in
// many tiny rounds: a wake-up lost anywhere leaves a round waiting until
// its timeout. Each round is one job per worker whose completion (not a
// hand-off) makes the next round's jobs; every few rounds the scheduler
// has nothing until the caller gives input, as an encoder waits for the
// next write, announced with wake_later and paid by settle_wake.
TEST(ThreadPool, NoWakeUpIsLostBetweenTinyJobsPollsAndTheCaller) {
  constexpr int kRounds = 3000;
  constexpr int kCallerEvery = 3;
  for (const uint64_t workers : {1, 2, 4, 7}) {
    SCOPED_TRACE(workers);
    Rounds rounds(kRounds, static_cast<int>(workers), kCallerEvery);
    ThreadPool pool(true);
    ASSERT_TRUE(pool.add(&rounds.scheduler));
    ASSERT_TRUE(pool.start(workers));
    bool stuck = false;
    for (int r = 0; r < kRounds && !stuck; r += kCallerEvery) {
      // The caller waits for the round before its input, then gives it.
      stuck = !rounds.wait_before(r, [&] {
        pool.settle_wake();
        std::this_thread::yield();
      });
      rounds.input = r + 1;
      if (r % 2 == 0) {
        pool.wake_later();
      } else {
        pool.wake();
      }
    }
    pool.settle_wake();
    finish_rounds(pool, rounds, stuck);
  }
}

// Rounds of jobs that a caller gives one after another, the active count
// changing between them: no wake-up is lost to a worker that parks, and
// once a whole round ran after the count fell to one, the rounds run on one
// thread.
TEST(ThreadPool, ActiveCountParksWorkersWithoutLosingWakeUps) {
  constexpr int kRounds = 600;
  constexpr uint64_t kWorkers = 4;
  Rounds rounds(kRounds, 4, 1);
  const std::vector<std::vector<std::thread::id>>& threads = rounds.record_threads();
  ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&rounds.scheduler));
  ASSERT_TRUE(pool.start(kWorkers));
  std::vector<uint64_t> active(kRounds);
  bool stuck = false;
  for (int r = 0; r < kRounds && !stuck; ++r) {
    stuck = !rounds.wait_before(r, [] { std::this_thread::yield(); });
    // Runs of 20 rounds at each count, 1 to 4 and back.
    const int step = (r / 20) % 7;
    pool.set_active(static_cast<uint64_t>(1 + (step < 4 ? step : 6 - step)));
    active[static_cast<std::size_t>(r)] = pool.active();
    rounds.input = r + 1;
    // The caller polls itself or wakes the workers, by turns.
    if (r % 2 == 0) {
      pool.poll_here();
    } else {
      pool.wake();
    }
  }
  ASSERT_TRUE(finish_rounds(pool, rounds, stuck));
  int single = 0;
  for (int r = 1; r < kRounds; ++r) {
    if (active[static_cast<std::size_t>(r)] != 1 || active[static_cast<std::size_t>(r - 1)] != 1) continue;
    auto ids = threads[static_cast<std::size_t>(r)];
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()) - ids.begin(), 1) << "round " << r;
    ++single;
  }
  EXPECT_GT(single, 50);
}

// With a count of one left to the waiter, the rounds run while the count is
// one all run on the thread that waits for them, through help, and none on
// a worker (one worker beside a waiter costs a hand-over per round); at any
// other count the workers take part again, and no wake-up is lost at a
// change either way. Without it a count of one is a worker's again.
TEST(ThreadPool, ACountOfOneLeftToTheCallerRunsEveryJobThroughHelp) {
  constexpr int kRounds = 400;
  constexpr uint64_t kWorkers = 4;
  const auto caller = std::this_thread::get_id();
  Rounds rounds(kRounds, 4, 1);
  const std::vector<std::vector<std::thread::id>>& threads = rounds.record_threads();
  ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&rounds.scheduler));
  ASSERT_TRUE(pool.start(kWorkers));
  pool.set_caller_runs_one(true);
  EXPECT_FALSE(pool.runs_here());
  std::vector<uint64_t> active(kRounds);
  bool stuck = false;
  const int half = kRounds / 2;
  for (int r = 0; r < kRounds && !stuck; ++r) {
    // The waiter runs the jobs while they are its own, as an encoder's
    // read does; otherwise it leaves them to the workers.
    stuck = !rounds.wait_before(r, [&] {
      if (!pool.runs_here() || !pool.help()) std::this_thread::yield();
    });
    if (r == half) {
      pool.set_caller_runs_one(false);
      pool.set_active(1);
    } else if (r < half) {
      // Runs of 10 rounds at 1, 4, 2, 1, 3, ...
      constexpr uint64_t kCounts[] = {1, 4, 2, 1, 3};
      pool.set_active(kCounts[(r / 10) % 5]);
    }
    active[static_cast<std::size_t>(r)] = pool.active();
    EXPECT_EQ(pool.runs_here(), r < half && pool.active() == 1) << "round " << r;
    rounds.input = r + 1;
    pool.wake();
  }
  // From the half on a count of one is a worker's.
  ASSERT_TRUE(finish_rounds(pool, rounds, stuck));
  int on_caller = 0;
  int on_worker = 0;
  for (int r = 1; r < kRounds; ++r) {
    const auto& ids = threads[static_cast<std::size_t>(r)];
    const bool one = active[static_cast<std::size_t>(r)] == 1 && active[static_cast<std::size_t>(r - 1)] == 1;
    if (!one || r == half || r == half + 1) continue;
    const auto here = static_cast<std::size_t>(std::count(ids.begin(), ids.end(), caller));
    if (r < half) {
      EXPECT_EQ(here, ids.size()) << "round " << r;
      ++on_caller;
    } else {
      EXPECT_EQ(here, 0u) << "round " << r;
      ++on_worker;
    }
  }
  EXPECT_GT(on_caller, 20);
  EXPECT_GT(on_worker, 100);
}

TEST(ThreadPool, ActiveCountStaysWithinOneAndTheWorkers) {
  ThreadPool pool(true);
  Scripted idle([](JobQueue&, uint64_t&) { return VIMO_RC_OK; });
  ASSERT_TRUE(pool.add(&idle));
  ASSERT_TRUE(pool.start(3));
  EXPECT_EQ(pool.active(), 3u);
  pool.set_active(0);
  EXPECT_EQ(pool.active(), 1u);
  pool.set_active(9);
  EXPECT_EQ(pool.active(), 3u);
  pool.set_active(1);
  // Parked workers are released by the stop.
  pool.stop();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
}

// A worker parked at one active count may look at it again only after the
// count went down and came back up: the stop must still reach it. (Waiting
// on the count itself lost that wake-up when the stop's change of the count
// restored a value the worker had seen.) A stop that does not return within
// seconds ends the program, so that a lost wake-up fails instead of hanging.
TEST(ThreadPool, AStopReachesAWorkerThatParkedAtACountSeenAgain) {
  constexpr int kPools = 3000;
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done.load()) {
      std::fprintf(stderr, "a stop waited for a parked worker\n");
      std::_Exit(1);
    }
  });
  Scripted idle([](JobQueue&, uint64_t&) { return VIMO_RC_OK; });
  for (int i = 0; i < kPools; ++i) {
    ThreadPool pool(true);
    ASSERT_TRUE(pool.add(&idle));
    ASSERT_TRUE(pool.start(4));
    // The last worker parks at 3; the count falls to 2 and the stop moves
    // it on, possibly before that worker saw the 2.
    pool.set_active(3);
    if (i % 2 == 0) std::this_thread::yield();
    pool.set_active(2);
    pool.stop();
  }
  done = true;
  watchdog.join();
}

// The feeding thread's poll: with every worker asleep it runs the
// schedulers itself, never a job; a failure there stops the pool as a
// worker's would.
TEST(ThreadPool, PollHereAsksTheSchedulersOnTheCallerAndLeavesTheJobsToWorkers) {
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> input{false};
  std::atomic<bool> fail{false};
  std::atomic<int> ran{0};
  std::atomic<int> ran_here{0};
  std::atomic<int> polled_here{0};
  std::function<bool()> body = [&] {
    if (std::this_thread::get_id() == caller) ran_here.fetch_add(1);
    ran.fetch_add(1);
    return true;
  };
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    if (std::this_thread::get_id() == caller) polled_here.fetch_add(1);
    if (fail.load()) return VIMO_RC_INVALID_ARGUMENT;
    if (!input.exchange(false)) return VIMO_RC_OK;
    std::vector<Job> jobs(3, job_of(&body));
    queue.append({0, 256, 48000}, jobs.data(), jobs.size());
    return VIMO_RC_OK;
  });
  ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&scheduler));
  ASSERT_TRUE(pool.start(2));
  const auto asleep = [&pool] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.sleepers() != 2)
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  };
  ASSERT_TRUE(asleep());
  input = true;
  pool.poll_here();
  EXPECT_GE(polled_here.load(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ran.load() != 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_EQ(ran_here.load(), 0);

  ASSERT_TRUE(asleep());
  fail = true;
  pool.poll_here();
  wait_until_stopped(pool);
  pool.stop();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_ERROR);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("threads encountered error"), std::string::npos);
}

TEST(ThreadPool, TheWaiterHelpsWithReadyJobsOnlyBesideSeveralWorkers) {
  // A worker's poll keeps the job it made and holds it until the test lets
  // it go; a poll on the caller then makes a job that the other worker
  // takes and holds too, and one more, which is left ready for the caller.
  const auto caller = std::this_thread::get_id();
  std::atomic<int> held{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::function<bool()> hold = [&] {
    held.fetch_add(1);
    released.wait();
    return true;
  };
  std::atomic<int> child_ran{0};
  std::function<bool()> child = [&] {
    child_ran.fetch_add(1);
    return true;
  };
  std::atomic<int> helped_here{0};
  std::atomic<bool> handed_off{false};
  std::function<bool()> quick = [&] {
    if (std::this_thread::get_id() == caller) helped_here.fetch_add(1);
    // The caller hands off and asks for a poll as a worker does.
    JobQueue* handoff = ThreadPool::handoff_queue();
    handed_off = handoff != nullptr;
    if (handoff != nullptr) {
      const Job next = job_of(&child);
      handoff->append({0, 256, 48000}, &next, 1);
    }
    ThreadPool::request_poll();
    return true;
  };
  std::atomic<int> round{0};
  std::atomic<int> polled_here{0};
  Scripted scheduler([&](JobQueue& queue, uint64_t&) {
    if (std::this_thread::get_id() == caller) polled_here.fetch_add(1);
    int r = round.load();
    if (r == 0 && round.compare_exchange_strong(r, 1)) {
      const Job job = job_of(&hold);
      queue.append({0, 256, 48000}, &job, 1);
    } else if (r == 2 && std::this_thread::get_id() == caller) {
      round = 3;
      // The newest job of a chunk is taken first: the hold.
      const std::vector<Job> jobs{job_of(&quick), job_of(&hold)};
      queue.append({256, 512, 48000}, jobs.data(), jobs.size());
    }
    return VIMO_RC_OK;
  });
  ThreadPool pool(true);
  EXPECT_FALSE(pool.help());  // not running
  ASSERT_TRUE(pool.add(&scheduler));
  ASSERT_TRUE(pool.start(2));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto until = [&](const std::function<bool()>& done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
  };
  // Let the workers go whatever the outcome, so that the pool can stop.
  struct Releaser {
    std::promise<void>& release;
    bool done = false;
    void operator()() {
      if (!done) release.set_value();
      done = true;
    }
    ~Releaser() { (*this)(); }
  } releaser{release};
  ASSERT_TRUE(until([&] { return held.load() == 1 && pool.sleepers() == 1; }));
  EXPECT_FALSE(pool.help());  // nothing ready
  round = 2;
  pool.poll_here();
  ASSERT_EQ(round.load(), 3);
  ASSERT_TRUE(until([&] { return held.load() == 2; }));
  // One worker is one thread running jobs: the caller leaves them be.
  pool.set_active(1);
  EXPECT_FALSE(pool.help());
  EXPECT_EQ(helped_here.load(), 0);
  pool.set_active(2);
  const int polls_before = polled_here.load();
  EXPECT_TRUE(pool.help());
  EXPECT_EQ(helped_here.load(), 1);
  EXPECT_TRUE(handed_off.load());
  // The poll the job asked for ran here, at once.
  EXPECT_GT(polled_here.load(), polls_before);
  releaser();
  EXPECT_TRUE(until([&] { return child_ran.load() == 1; }));
  pool.stop();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
}

TEST(WorkSignal, AWaitOnAnOldCountReturnsAndASleeperIsWoken) {
  WorkSignal signal;
  const uint32_t seen = signal.epoch();
  signal.announce();
  EXPECT_TRUE(signal.wait(seen, std::chrono::nanoseconds(0)));  // moved already: no wait
  // Asleep in the kernel, woken by the announcement: the wait says it slept.
  std::atomic<bool> back{false};
  std::atomic<bool> spun{true};
  std::thread sleeper([&] {
    spun = signal.wait(signal.epoch(), std::chrono::nanoseconds(0));
    back = true;
  });
  while (signal.sleepers() == 0) std::this_thread::yield();
  signal.announce();
  sleeper.join();
  EXPECT_TRUE(back.load());
  EXPECT_FALSE(spun.load());
  EXPECT_EQ(signal.sleepers(), 0u);
  // Nobody asleep: a quiet announcement owes nothing.
  EXPECT_FALSE(signal.announce_quietly());
}

TEST(WorkSignal, ASpinningWaiterCountsAsASpinnerUntilItStops) {
  WorkSignal signal;
  const uint32_t seen = signal.epoch();
  std::atomic<bool> spun{false};
  std::thread spinner([&] { spun = signal.wait(seen, std::chrono::seconds(20)); });
  while (signal.spinners() == 0) std::this_thread::yield();
  EXPECT_EQ(signal.sleepers(), 0u);
  (void)signal.announce_quietly();  // a spinner sees the count move at once
  spinner.join();
  EXPECT_TRUE(spun.load());  // ended by the count, not by sleeping
  EXPECT_EQ(signal.spinners(), 0u);
  EXPECT_EQ(signal.sleepers(), 0u);
}

TEST(WorkSignal, QuietAnnouncementLeavesSleepersToWakeSleepers) {
  WorkSignal signal;
  std::atomic<int> back{0};
  std::vector<std::thread> sleepers;
  const uint32_t seen = signal.epoch();
  for (int i = 0; i < 3; ++i)
    sleepers.emplace_back([&] {
      signal.wait(seen, std::chrono::nanoseconds(0));
      back.fetch_add(1);
    });
  while (signal.sleepers() != 3) std::this_thread::yield();
  EXPECT_TRUE(signal.announce_quietly());
  // A late waiter on the old count does not sleep behind it.
  signal.wait(seen, std::chrono::nanoseconds(0));
  signal.wake_sleepers();
  for (auto& t : sleepers) t.join();
  EXPECT_EQ(back.load(), 3);
}

// One side publishes a value and announces, the other looks for it after
// reading the count and waits on that count when it is not there yet: in
// every round the waiter gets the value, with or without a spin, within the
// timeout.
TEST(WorkSignal, NoRoundOfPublishAndWaitLosesItsWakeUp) {
  constexpr int kRounds = 20000;
  for (const auto spin : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(3000)}) {
    WorkSignal signal;
    std::atomic<int> value{0};
    std::atomic<int> taken{0};
    std::atomic<bool> stuck{false};
    std::thread waiter([&] {
      for (int r = 1; r <= kRounds; ++r) {
        for (;;) {
          const uint32_t seen = signal.epoch();
          if (value.load() >= r) break;
          signal.wait(seen, spin);
        }
        taken = r;
      }
    });
    for (int r = 1; r <= kRounds && !stuck.load(); ++r) {
      value = r;
      if (r % 2 == 0) {
        signal.announce();
      } else if (signal.announce_quietly()) {
        signal.wake_sleepers();
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (taken.load() < r) {
        if (std::chrono::steady_clock::now() > deadline) {
          stuck = true;
          break;
        }
        std::this_thread::yield();
      }
    }
    if (stuck.load()) {
      // Let the waiter out to end the test.
      value = kRounds;
      signal.announce();
    }
    waiter.join();
    EXPECT_FALSE(stuck.load()) << "at round " << taken.load() + 1;
  }
}

TEST(SpinLock, ExcludesUnderContentionAndTryLockFailsWhileHeld) {
  SpinLock lock;
  int64_t counter = 0;  // plain: only the lock orders the increments
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<SpinLock> guard(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);

  std::unique_lock<SpinLock> held(lock);
  bool taken = true;
  std::thread other([&] { taken = lock.try_lock(); });
  other.join();
  EXPECT_FALSE(taken);
  held.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(OptimalThreadCount, Examples) {
  using encoder::util::EncodeCounts;
  using encoder::util::optimal_thread_count;
  struct Case {
    EncodeCounts counts;
    uint32_t zu_encoder;
    uint64_t requested;
    uint64_t hardware;
    uint64_t expected;
  };
  const Case cases[] = {
      {{}, 0, 3, 8, 3},        {{}, 0, 20, 8, 8},       {{1, 0, 1}, 0, 0, 8, 8},
      {{1, 0, 1}, 1, 0, 8, 2}, {{0, 0, 0}, 0, 0, 8, 8}, {{0, 0, 0}, 1, 0, 8, 8},
      {{0, 2, 1}, 0, 0, 8, 3}, {{5, 5, 5}, 1, 0, 8, 8}, {{1, 0, 0}, 0, 0, 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(optimal_thread_count(c.counts, c.zu_encoder, c.requested, c.hardware), c.expected)
        << c.requested << " " << c.zu_encoder;
  EXPECT_GE(encoder::util::hardware_threads(), 1u);
  EXPECT_GE(optimal_thread_count(EncodeCounts{}, 0, 0), 1u);
}

}  // namespace v3denc_core_async_thread_pool_test
}  // namespace vimo::v3denc::v1::async
