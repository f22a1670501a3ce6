// bench-deps: v3denc
// The task runner's stage ring on a plan of 50 tasks (a chain with fan-out,
// look-back and one block of look-ahead), 1,000 blocks per iteration, driven
// on one thread: the bookkeeping cost per task and block.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "v3denc/runner/runner.h"

namespace {

using namespace vimo::v3denc::v1;

// The tasks do nothing, so the measured time is the runner's own work: starting blocks, scheduling
// jobs, running them and completing blocks. NoopRunner fills each stage with one NoopTask per plan
// entry, and each task adds a single empty job whenever it is asked for jobs. Those jobs hold a
// plain pointer to their task, so the runner must outlive the queued work. The benchmark loop
// repeats start, schedule, drain and complete until all blocks are done.
class NoopTask final : public task::Interface {
 public:
  explicit NoopTask(uint64_t id) : Interface(id, 44) {}
  vimo_ReturnCode_t configure(const task::Plan::Entry&) override { return VIMO_RC_OK; }
  bool get_output(task::DataType, void*& out) override {
    out = nullptr;
    return false;
  }
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, task::Mode) override {
    jobs.push_back(async::make_job<Nothing, &run_>("bench.Noop", Nothing{this}));
    return VIMO_RC_OK;
  }

 private:
  struct Nothing {
    NoopTask* task;
  };
  static bool run_(const Nothing&) { return true; }
};

class NoopRunner : public task::Runner {
 protected:
  vimo_ReturnCode_t build_stages_(task::Plan& plan) override {
    for (auto& stage : stages()) {
      // Clearing first means a repeated build replaces the tasks instead of adding to them. The
      // ids run from 0 to plan.size() - 1, the same ids build_plan gives its entries.
      stage.tasks.clear();
      for (uint64_t id = 0; id < plan.size(); ++id) stage.tasks.push_back(std::make_unique<NoopTask>(id));
    }
    return VIMO_RC_OK;
  }
};

constexpr int kTasks = 50;
constexpr int64_t kBlocks = 1000;

void build_plan(task::Plan& plan) {
  // Pointers to earlier entries are kept while more are added, so this relies on the plan not
  // moving its entries.
  std::vector<task::Plan::Entry*> entries;
  for (int i = 0; i < kTasks; ++i) {
    task::Plan::Entry& e = plan.add(plan.size(), task::DataType::AudioBlockFloat);
    // Every fifth entry keeps state; the others are stateless.
    if (i % 5 != 0) e.spec.emplace<44>();
    if (i > 0) e.add_input(*entries[static_cast<std::size_t>(i - 1)], {0});
    // Applies to 7, 14 and so on up to 49: entry 14 reads entry 7 at offsets -1 and 0, in addition
    // to its chain input from entry 13.
    if (i > 2 && i % 7 == 0) e.add_input(*entries[static_cast<std::size_t>(i / 2)], {-1, 0});
    entries.push_back(&e);
  }
  // One consumer at the end reads a middle entry one block ahead.
  plan.add(plan.size(), task::DataType::AudioBlockFloat).add_input(*entries[10], {0, 1});
}

void BM_StageRingBlocks(benchmark::State& state) {
  for (auto _ : state) {
    // Plan, runner and queue are built anew for each iteration with the clock stopped.
    state.PauseTiming();
    task::Plan plan;
    build_plan(plan);
    NoopRunner runner;
    task::Runner::Settings settings;
    settings.latency = 4 * 256 - 1;
    const time::BlockGrid grid(time::BlockGridConfig{256, 48000, false, 0});
    if (runner.initialize(settings, plan, grid) != VIMO_RC_OK) state.SkipWithError("set-up failed");
    async::JobQueue queue;
    state.ResumeTiming();

    int64_t started = 0, completed = 0;
    time::Range range{};
    async::Job job;
    // One block more than the 1,000 counted may start, which leaves room for the last consumer's
    // look-ahead. Starting stops at the first refusal, and the queue is drained before completion
    // is asked for.
    while (completed < kBlocks) {
      uint64_t count = 0;
      while (started < kBlocks + 1 && runner.start_block(range) == VIMO_RC_OK) ++started;
      if (runner.schedule(queue, count, task::Mode::Normal) != VIMO_RC_OK) state.SkipWithError("schedule failed");
      while (queue.take_newest(job))
        if (job.execute() != VIMO_RC_OK) state.SkipWithError("job failed");
      uint64_t done = 0;
      // The order matters: the done window is read only after complete_blocks has succeeded, and
      // its end then limits which blocks are queued again.
      if (runner.complete_blocks(done) != VIMO_RC_OK ||
          runner.queue_blocks_until(runner.done_window().range.stop, nullptr) != VIMO_RC_OK) {
        state.SkipWithError("block bookkeeping failed");
        // SkipWithError doesn't leave the loop by itself; without the break it would go on after
        // the failure.
        break;
      }
      completed += static_cast<int64_t>(done);
    }
  }
  // The extra one is the look-ahead consumer, so an iteration counts 51 * 1000 = 51000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * (kTasks + 1));
  state.counters["blocks"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageRingBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
