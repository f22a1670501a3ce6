#pragma once
// Runs a task plan block by block as a pipeline over a ring of stages: every
// plan entry has one task per stage, a stage computes one block, and several
// consecutive blocks are in flight at once. Dependencies are counted in
// blocks (same block, look-back, look-ahead, and a stateful task's previous
// block); ready tasks become jobs in the encoder's job queue. A task that
// follows another row by row (Plan::Entry::row_source) is taken with it and
// its jobs run row by row behind the other's, not after all of them. On a pool
// worker, a finished task's dependents are scheduled at once by that worker
// (in any running block whose input the owner handed over, that is, that a
// schedule call has seen); the rest wait for the next schedule call.
//
// Threads: initialize runs before any job exists. The owner serialises
// start_block, schedule, complete_block(s) and queue_blocks_until (the
// encoder does them on the thread that polls its schedulers); job
// completions run on any worker and touch only their task's job count
// (an atomic of the runner's), the stage ring (under the ring's lock) and the
// tasks they take from the ring for scheduling (of blocks whose input is
// handed over, which the owner leaves alone until they complete).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/std/return_code.h"
#include "v3denc/core/async/job_queue.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/runner/block_grid.h"
#include "v3denc/runner/block_window.h"
#include "v3denc/runner/schedule_map.h"
#include "v3denc/runner/stage_ring.h"
#include "v3denc/task/interface.h"
#include "v3denc/task/plan.h"
#include "v3denc/task/stage.h"

namespace vimo::profile {
class SharedBlocks;
}

namespace vimo::v3denc::v1::task {

// The hook of a group head: run the group again for the same block (0), let
// the block go on (VIMO_RC_STOP), anything else is a failure.
struct RepeatHook {
  uint64_t target = 0;
  std::function<vimo_ReturnCode_t(Interface& target, Interface& task)> callable;
};

class Runner {
 public:
  struct Settings {
    // Samples readers need from completed blocks.
    uint64_t history_samples = 0;
    // The latency in samples granted to the runner; absent: as small as the
    // plan allows.
    std::optional<uint64_t> latency;
    std::string name;
    std::optional<uint64_t> report_entry;
    // The tasks the owner finds ready when it schedules are built (their
    // jobs made) by a worker, one start job each, not by the owner: the
    // owner's poll is the part every worker waits on.
    bool build_on_workers = false;
  };

  // With a profiler, every block is timed under settings.name from its start
  // to its completion, with the bit rate of report_entry's blob.
  explicit Runner(msg::Sender sender = {}, std::shared_ptr<::vimo::profile::SharedBlocks> profiler = nullptr);
  virtual ~Runner() = default;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Builds the schedule, the stage ring, the windows and the stages. The
  // grid's stored code for an invalid grid; 154 (with an Error message) when
  // the granted latency is too small; the code of a failing task creation or
  // configuration; 1 for every other failure.
  vimo_ReturnCode_t initialize(const Settings& settings, Plan& plan, const time::BlockGrid& grid);

  // Blocks in flight times the block size, minus 1.
  uint64_t latency() const;
  // The smallest latency the plan allows: (look-ahead blocks + 1) x block size - 1.
  uint64_t lookahead_latency() const;

  // The range of the next block to start; empty when no stage is free.
  time::Range next_block_range() const;

  // Claims a stage for the next block and publishes its range to the
  // stage's time-range tasks; 157 when no stage is free. With `stage`, the
  // claimed stage is given there.
  vimo_ReturnCode_t start_block(time::Range& block, Stage** stage = nullptr);

  // Appends the jobs of every ready task of every running block; `count`
  // grows by one per task scheduled.
  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& count, Mode mode);

  // Retires the oldest running block when all its tasks completed: 158 when
  // it is not complete (or nothing runs), 1 on a bookkeeping failure. With
  // `stage`, the block's stage, whose tasks keep their outputs until the
  // stage's next block, is given there.
  vimo_ReturnCode_t complete_block(time::Range* completed = nullptr, Stage** stage = nullptr);
  // Retires running blocks in block order while the oldest is complete.
  vimo_ReturnCode_t complete_blocks(uint64_t& count);

  // Frees the stages of completed blocks that no reader needs before
  // `position` (keeping at least the history blocks), so that further blocks
  // can be queued up to there; `count` grows by one per freed stage. 1 for a
  // position after the last completed sample.
  vimo_ReturnCode_t queue_blocks_until(int64_t position, uint64_t* count);

  // Copies `requested` (at the grid's rate) from the audio-block output of
  // `entry` in the completed blocks into `pack`, which is moved to the range
  // at `rate`. No entry: nothing to do (0).
  vimo_ReturnCode_t read_completed(::vimo::v3denc::v1::audio::BlockFloat& pack, uint64_t rate,
                                   const time::Range& requested, std::optional<uint64_t> entry);
  vimo_ReturnCode_t read_completed(::vimo::v3denc::v1::audio::BlockInt& pack, uint64_t rate,
                                   const time::Range& requested, std::optional<uint64_t> entry);

  // Called after job `row` of a task ran; false is reported by the job queue
  // as a job failure.
  [[nodiscard]] bool on_job_complete(Interface& task, uint64_t slot, uint64_t id, Stage& stage, uint64_t row = 0);
  // Called after the only job of a task that made one: as on_job_complete
  // for its last job, with no count to keep (the runner attaches it to
  // such jobs; nothing else may call it twice for one block's task).
  [[nodiscard]] bool on_only_job_complete(Interface& task, uint64_t slot, uint64_t id, Stage& stage);
  // The start job of a task the owner took (build_on_workers): makes its
  // jobs, and those of the tasks it frees when it has none, like a finished
  // task's hand-off. Off the pool the jobs run at once, in this call.
  [[nodiscard]] bool start_task(uint64_t slot, uint64_t id);

  uint64_t block_size() const { return block_size_; }
  uint64_t history_blocks() const { return history_blocks_; }
  uint64_t lookahead_blocks() const { return lookahead_blocks_; }
  const std::vector<Stage>& stages() const { return stages_; }
  std::vector<Stage>& stages() { return stages_; }
  StageRing& ring() { return ring_; }
  const time::BlockWindow& done_window() const { return done_window_; }
  const schedule::Map& schedule_map() const { return schedule_; }
  const std::vector<uint64_t>& time_range_tasks() const { return time_range_tasks_; }
  // Per entry: the entry whose jobs follow its jobs row by row (see
  // Plan::Entry::row_source), StageRing::kNoFollower for none.
  const std::vector<uint64_t>& followers() const { return followers_; }
  const Settings& settings() const { return settings_; }
  void set_profiler(std::shared_ptr<::vimo::profile::SharedBlocks> profiler) { profiler_ = std::move(profiler); }
  const std::shared_ptr<::vimo::profile::SharedBlocks>& profiler() const { return profiler_; }

 protected:
  // Creates, connects and configures the tasks of every stage.
  virtual vimo_ReturnCode_t build_stages_(Plan& plan);

 private:
  // A task done at once (no jobs) completes here; with `take`, the tasks of
  // the same block it frees are appended to it for the caller to schedule.
  vimo_ReturnCode_t append_task_jobs_(async::JobQueue::Chunk& chunk, Interface& task, uint64_t slot, uint64_t id,
                                      Stage& stage, Mode mode, uint64_t& count,
                                      std::vector<std::pair<uint64_t, uint64_t>>* take);
  // After job `row` of a task ran (`last`: the task's last one to
  // complete): the task's completion, then the follower's jobs of the row.
  [[nodiscard]] bool job_finished_(Interface& task, uint64_t slot, uint64_t id, Stage& stage, uint64_t row, bool last);
  // On a pool worker: completes the task and puts the jobs of the tasks it
  // freed into the worker's hand-off queue, so they run without waiting for
  // the next poll.
  [[nodiscard]] bool hand_off_(async::JobQueue& queue, uint64_t slot, uint64_t id, bool repeat);
  // Makes the jobs of the taken tasks {slot, entry} in `queue`; tasks done at
  // once append what they free to `taken`.
  [[nodiscard]] bool build_taken_(async::JobQueue& queue, std::vector<std::pair<uint64_t, uint64_t>>& taken);
  // The followers a plan asks for that the runner can honour (see
  // Plan::Entry::row_source), into followers_.
  void find_followers_(const Plan& plan);
  // Makes the jobs of the followers of a task that made `rows` jobs (each
  // job completing its row), down the chain; `count` grows by one each.
  // 1 for a follower whose job count does not fit its producer's.
  vimo_ReturnCode_t build_followers_(uint64_t slot, uint64_t id, Stage& stage, Mode mode, uint64_t rows,
                                     uint64_t& count);
  // The hook of a finished task: repeat = true when its group runs again.
  vimo_ReturnCode_t evaluate_hook_(uint64_t id, Interface& task, Stage& stage, bool& repeat);
  template <class BlockT>
  vimo_ReturnCode_t read_completed_(BlockT& pack, uint64_t rate, const time::Range& requested,
                                    std::optional<uint64_t> entry, DataType type);
  uint64_t slot_of_(int64_t block) const;
  // The profiler's row of a completed block (with the report entry's bit
  // rate); a profiling failure never fails the block.
  void profile_completed_(const Stage& stage, const time::Range& block);
  // The jobs still running of an entry's task in a slot; null out of range.
  // Asked by every job that completes.
  std::atomic<uint64_t>* pending_of_(uint64_t slot, uint64_t id) const {
    if (slot >= pending_slots_ || id >= pending_stride_) return nullptr;
    return &pending_[slot * pending_stride_ + id].left;
  }

  msg::Sender sender_;
  Settings settings_;
  time::BlockGrid grid_;
  uint64_t block_size_ = 0;
  uint64_t base_block_size_ = 0;
  uint64_t history_blocks_ = 0;
  uint64_t lookahead_blocks_ = 0;
  time::BlockWindow done_window_;
  time::BlockWindow running_window_;
  std::vector<Stage> stages_;
  schedule::Map schedule_;
  StageRing ring_;
  std::vector<uint64_t> time_range_tasks_;
  // Per entry (asked for every finished task): its hook, if it has one.
  std::vector<std::optional<RepeatHook>> hooks_;
  // Per entry (up to the last with a hook): 1 when it has one.
  std::vector<uint8_t> hooked_;
  // The mode of the last schedule call, for the jobs that workers schedule.
  std::atomic<Mode> mode_{Mode::Normal};
  // Jobs of a task still running, on a cache line of its own: the jobs of
  // different tasks complete on different cores at once, and a shared line
  // would move between them on every completion.
  struct alignas(64) JobCount {
    std::atomic<uint64_t> left{0};
  };
  // Per slot and entry: jobs of the current block still running, for the
  // tasks that made several (an only job leaves it 0). Counted down without
  // a lock by the jobs themselves, so that only the last one of a task
  // takes the ring's lock.
  std::unique_ptr<JobCount[]> pending_;
  uint64_t pending_stride_ = 0;
  uint64_t pending_slots_ = 0;  // slots pending_ holds counts for
  std::vector<uint64_t> followers_;
  std::vector<uint64_t> rows_per_source_row_;  // per follower entry
  // Per slot and follower entry: its jobs, made with those of the task it
  // follows and released row by row. Written before that task's jobs are
  // queued, read by the workers that complete them; the storage is kept
  // from block to block.
  std::vector<std::vector<async::Job>> follower_jobs_;
  // Owner only: the ready tasks of a slot schedule takes at once.
  std::vector<uint64_t> schedule_ids_;
  // The grid's range of the block next_block_range last looked up (every
  // poll asks; it changes once per started block). Owner only.
  mutable std::optional<std::pair<int64_t, time::Range>> next_block_;
  // Owner only: a block's start and completion; none when not profiling.
  std::shared_ptr<::vimo::profile::SharedBlocks> profiler_;
};

}  // namespace vimo::v3denc::v1::task
