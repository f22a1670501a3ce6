// bench-deps: v3denc
// Job creation and the per-block cycle of a task plan: claim a stage, publish
// the block range, ask every task for its jobs, run them, release the stage.
// Job lists are pre-sized, so the steady state allocates nothing.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "v3denc/task/stage.h"

namespace {

using namespace vimo::v3denc::v1;

struct Capture {
  uint64_t stream_ix;
  const time::Range* range;
  int64_t* sink;
};

bool touch(const Capture& c) {
  *c.sink += c.range->stop - c.range->start + static_cast<int64_t>(c.stream_ix);
  return true;
}

// Build jobs into one list, copy them into the queue's storage, run each.
void BM_CreateCopyRunJobs(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<async::Job> built;
  std::vector<async::Job> queued;
  built.reserve(count);
  queued.reserve(count);
  const time::Range range{0, 256, 48000};
  int64_t sink = 0;
  for (auto _ : state) {
    built.clear();
    queued.clear();
    for (size_t i = 0; i < count; ++i)
      built.push_back(async::make_job<Capture, touch>("bench.Touch", {i, &range, &sink}));
    queued.insert(queued.end(), built.begin(), built.end());
    for (auto& job : queued)
      if (job.execute() != VIMO_RC_OK) state.SkipWithError("job failed");
  }
  benchmark::DoNotOptimize(sink);
  state.counters["per_job"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateCopyRunJobs)->Arg(50)->Arg(1000);

// A plan of 50 tasks: one block range and 49 consumers of it.
task::Plan trivial_plan() {
  task::Plan plan;
  auto& range = plan.add(task::DataType::TimeRange, task::spec::time::range::Task{48000});
  for (int i = 0; i < 49; ++i) plan.add(task::DataType::Any, task::spec::zu::bit_rate::UVBR{}).add_input(range, {0});
  return plan;
}

// 1,000 blocks through a ring of two stages. With `jobs_per_task` set, every
// task's block also gets one job (built, queued and run), standing for the
// per-stream work of a real task.
void run_plan(benchmark::State& state, bool one_job_per_task) {
  task::Plan plan = trivial_plan();
  std::array<task::Stage, 2> stages;
  if (task::initialize_stages(plan, stages, 256) != VIMO_RC_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<async::Job> jobs;
  std::vector<async::Job> queued;
  jobs.reserve(plan.size());
  queued.reserve(plan.size());
  int64_t sink = 0;
  constexpr int64_t kBlocks = 1000;
  for (auto _ : state) {
    time::Range block{0, 256, 48000};
    for (int64_t b = 0; b < kBlocks; ++b, block.next(256)) {
      task::Stage& stage = stages[static_cast<size_t>(b % 2)];
      jobs.clear();
      queued.clear();
      if (stage.begin(block) != VIMO_RC_OK || stage.publish_range(block) != VIMO_RC_OK ||
          stage.append_jobs(jobs, task::Mode::Normal) != VIMO_RC_OK) {
        state.SkipWithError("block failed");
        return;
      }
      if (one_job_per_task) {
        for (const auto& task : stage.tasks)
          jobs.push_back(async::make_job<Capture, touch>("bench.Touch", {task->id(), &stage.range, &sink}));
      }
      queued.insert(queued.end(), jobs.begin(), jobs.end());
      for (auto& job : queued) (void)job.execute();
      (void)stage.end();
    }
  }
  benchmark::DoNotOptimize(sink);
  state.counters["per_task"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlocks * plan.size()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TrivialPlan50Tasks1000Blocks(benchmark::State& state) { run_plan(state, false); }
void BM_TrivialPlan50Tasks1000BlocksOneJobPerTask(benchmark::State& state) { run_plan(state, true); }
BENCHMARK(BM_TrivialPlan50Tasks1000Blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrivialPlan50Tasks1000BlocksOneJobPerTask)->Unit(benchmark::kMillisecond);

}  // namespace
