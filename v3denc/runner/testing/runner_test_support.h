#pragma once
// Test tasks for the runner: each appends a fixed number of jobs and, when
// its jobs run, checks that every task it depends on has completed for the
// right block (for the task it follows row by row: that the same row of it
// ran), then records its own completion.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "v3denc/runner/runner.h"

namespace vimo::v3denc::v1::task::runner_testing {

struct Dependency {
  uint64_t producer;
  int64_t offset;
};

struct TaskShape {
  int jobs = 1;
  std::vector<Dependency> deps;  // including a stateful task's {self, -1}
  // The same-block producers among deps read only row by row, {producer,
  // this task's rows per row of it}: the plan entry's row_source and the
  // tasks that one follows, up its chain.
  std::vector<std::pair<uint64_t, int>> row_inputs = {};
};

struct Log {
  std::mutex lock;
  std::map<std::pair<int64_t, uint64_t>, int> jobs_run;  // {block, entry} -> jobs run
  std::set<std::pair<int64_t, uint64_t>> completed;
  std::vector<std::pair<int64_t, uint64_t>> completion_order;
  std::map<std::pair<int64_t, uint64_t>, int> runs;       // completions per {block, entry}
  std::set<std::tuple<int64_t, uint64_t, int>> rows_run;  // {block, entry, row}
  // Rows of a following task that ran before the task it follows completed.
  int early_rows = 0;
  int violations = 0;
  uint64_t block_size = 256;
};

class TestTask final : public Interface {
 public:
  TestTask(uint64_t id, const Stage* stage, Log* log, TaskShape shape)
      : Interface(id, 44), stage_(stage), log_(log), shape_(std::move(shape)) {}

  vimo_ReturnCode_t configure(const Plan::Entry&) override { return VIMO_RC_OK; }
  bool get_output(DataType, void*& out) override {
    out = nullptr;
    return false;
  }
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, Mode) override {
    if (shape_.jobs == 0) {
      finish_one_(true);
      return VIMO_RC_OK;
    }
    for (int k = 0; k < shape_.jobs; ++k) jobs.push_back(async::make_job<Run, &run_>("test.Task", Run{this, k}));
    return VIMO_RC_OK;
  }

 private:
  struct Run {
    TestTask* task;
    int row;
  };
  static bool run_(const Run& r) {
    r.task->finish_one_(false, r.row);
    return true;
  }

  int64_t block_() const { return stage_->range.start / static_cast<int64_t>(log_->block_size); }

  void finish_one_(bool whole, int row = 0) {
    const int64_t block = block_();
    std::lock_guard<std::mutex> guard(log_->lock);
    for (const auto& d : shape_.deps) {
      const int64_t at = block + d.offset;
      if (at < 0 || log_->completed.count({at, d.producer}) != 0) continue;
      const auto by_row = std::find_if(shape_.row_inputs.begin(), shape_.row_inputs.end(),
                                       [&](const auto& in) { return in.first == d.producer; });
      if (d.offset == 0 && by_row != shape_.row_inputs.end() && !whole &&
          log_->rows_run.count({block, d.producer, row / by_row->second}) != 0) {
        ++log_->early_rows;
        continue;
      }
      ++log_->violations;
    }
    if (!whole) log_->rows_run.insert({block, id(), row});
    const auto key = std::make_pair(block, id());
    const int done = whole ? shape_.jobs : ++log_->jobs_run[key];
    if (whole || done == shape_.jobs) {
      log_->jobs_run[key] = 0;
      log_->completed.insert(key);
      log_->completion_order.push_back(key);
      ++log_->runs[key];
    }
  }

  const Stage* stage_;
  Log* log_;
  TaskShape shape_;
};

// A runner whose stages hold test tasks instead of the plan's task types.
class TestRunner : public Runner {
 public:
  TestRunner(Log* log, std::vector<TaskShape> shapes, msg::Sender sender = {})
      : Runner(std::move(sender)), log_(log), shapes_(std::move(shapes)) {}

 protected:
  vimo_ReturnCode_t build_stages_(Plan&) override {
    for (auto& stage : stages()) {
      stage.tasks.clear();
      for (uint64_t id = 0; id < shapes_.size(); ++id)
        stage.tasks.push_back(std::make_unique<TestTask>(id, &stage, log_, shapes_[id]));
    }
    return VIMO_RC_OK;
  }

 private:
  Log* log_;
  std::vector<TaskShape> shapes_;
};

}  // namespace vimo::v3denc::v1::task::runner_testing
