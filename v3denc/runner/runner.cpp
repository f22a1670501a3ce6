#include "v3denc/runner/runner.h"

#include <algorithm>
#include <new>

#include "core/io/profile/blocks.h"
#include "core/std/debug_check.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/async/thread_pool.h"
#include "v3denc/core/zu/blob.h"
#include "v3denc/task/task.h"
#include "v3denc/task/time_range_task.h"

namespace vimo::v3denc::v1::task {

namespace {

// What the follow-up step of every job of a task needs to account for it.
struct Completion {
  Runner* runner;
  Interface* task;
  uint64_t slot;
  uint64_t id;
  Stage* stage;
  uint64_t row;
};

bool complete_job(const Completion& c) { return c.runner->on_job_complete(*c.task, c.slot, c.id, *c.stage, c.row); }

bool complete_only_job(const Completion& c) { return c.runner->on_only_job_complete(*c.task, c.slot, c.id, *c.stage); }

// Attaches to every job from `first` the completion of its row. A task's
// only job completes it without a count: nothing else of the task can run
// beside it, and the count's line (one per task and slot, cold by the time
// the ring comes round again) is left alone.
void attach_completions(std::vector<async::Job>& jobs, std::size_t first, Completion c) {
  if (jobs.size() == first + 1) {
    async::set_then<Completion, &complete_only_job>(jobs[first], c);
    return;
  }
  for (std::size_t i = first; i < jobs.size(); ++i) {
    c.row = i - first;
    async::set_then<Completion, &complete_job>(jobs[i], c);
  }
}

struct Start {
  Runner* runner;
  uint64_t slot;
  uint64_t id;
};

bool start_job(const Start& s) { return s.runner->start_task(s.slot, s.id); }

}  // namespace

Runner::Runner(msg::Sender sender, std::shared_ptr<::vimo::profile::SharedBlocks> profiler)
    : sender_(std::move(sender)), profiler_(std::move(profiler)) {}

uint64_t Runner::slot_of_(int64_t block) const { return schedule::slot_of(block, stages_.size()); }

vimo_ReturnCode_t Runner::build_stages_(Plan& plan) { return initialize_stages(plan, stages_, block_size_); }

vimo_ReturnCode_t Runner::initialize(const Settings& settings, Plan& plan, const time::BlockGrid& grid) {
  time_range_tasks_.clear();
  schedule_.clear();
  hooks_.clear();
  hooked_.clear();
  next_block_.reset();

  if (grid.status() != VIMO_RC_OK) return grid.status();
  grid_ = grid;
  if (const auto rc = grid_.block_size(block_size_); rc != VIMO_RC_OK) return rc;
  if (const auto rc = grid_.base_block_size(base_block_size_); rc != VIMO_RC_OK) return rc;
  if (block_size_ == 0 || base_block_size_ == 0) return VIMO_RC_ERROR;
  settings_ = settings;

  try {
    uint64_t n = (settings_.history_samples + base_block_size_ - 1) / base_block_size_ + 1;
    // An input with neither offsets nor a window is a defect of the plan
    // builder; it fails the set-up.
    VIMO_RETURN_IF_ERROR(plan.derive_stage_offsets(block_size_));
    for (const auto& entry : plan.entries())
      for (const auto& input : entry.inputs)
        if (!input.stage_offsets->empty() && *input.stage_offsets->begin() < 0)
          n = std::max(n, static_cast<uint64_t>(-*input.stage_offsets->begin()));
    history_blocks_ = n;

    const auto node_block = static_cast<int64_t>(n);
    std::map<uint64_t, uint64_t> groups;
    for (const auto& entry : plan.entries()) {
      auto& deps = schedule_[schedule::Key{node_block, entry.id}];
      deps.clear();
      if (entry.spec.has_state().value_or(false)) deps.push_back({node_block - 1, entry.id});
      for (const auto& input : entry.inputs)
        for (const int64_t offset : *input.stage_offsets) {
          if (node_block + offset < 0) return VIMO_RC_ERROR;
          deps.push_back({node_block + offset, input.producer});
        }
      if (entry.hook) {
        groups[entry.id] = entry.hook->target;
        if (entry.id >= hooks_.size()) hooks_.resize(entry.id + 1);
        hooks_[entry.id] = RepeatHook{entry.hook->target, entry.hook->callback};
        if (entry.id >= hooked_.size()) hooked_.resize(entry.id + 1, 0);
        hooked_[entry.id] = 1;
      }
    }

    lookahead_blocks_ = schedule::latency_span(schedule_);
    uint64_t a = lookahead_blocks_ + 1;
    if (settings_.latency) {
      const uint64_t needed = a * block_size_ - 1;
      const uint64_t granted = *settings_.latency;
      if (granted < needed) {
        sender_.send_with_value(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt,
                                VIMO_V3DENC_V1_RC_LATENCY_TOO_SMALL, "Latency should be increased with '",
                                needed - granted, "' samples");
        return VIMO_V3DENC_V1_RC_LATENCY_TOO_SMALL;
      }
      a += (granted - needed) / block_size_;
    }

    find_followers_(plan);
    if (ring_.set_up(schedule_, groups, a, followers_) != VIMO_RC_OK) return VIMO_RC_ERROR;
    // The ring leaves out the followers inside repeat groups.
    followers_ = ring_.followers();
    const uint64_t ring_size = ring_.size();

    if (!done_window_.initialize(grid_, ring_size) || !done_window_.push_front(history_blocks_)) return VIMO_RC_ERROR;
    if (!running_window_.initialize(grid_, ring_size)) return VIMO_RC_ERROR;

    pending_slots_ = 0;
    pending_stride_ = ring_.task_count();
    pending_ = std::make_unique<JobCount[]>(ring_size * pending_stride_);
    pending_slots_ = ring_size;
    follower_jobs_.assign(ring_size * pending_stride_, {});
    stages_.clear();
    stages_.resize(ring_size);
    if (const auto rc = build_stages_(plan); rc != VIMO_RC_OK) return rc;

    for (const auto& entry : plan.entries())
      if (entry.spec.index() == time::range::Task::kIndex) time_range_tasks_.push_back(entry.id);
  } catch (const std::bad_alloc&) {
    return VIMO_RC_OUT_OF_MEMORY;
  }
  return VIMO_RC_OK;
}

void Runner::find_followers_(const Plan& plan) {
  followers_.assign(schedule::max_entry(schedule_) + 1, StageRing::kNoFollower);
  rows_per_source_row_.assign(followers_.size(), 1);
  const auto node_block = static_cast<int64_t>(history_blocks_);
  const auto deps_of = [&](uint64_t entry) -> const std::vector<schedule::Key>* {
    const auto it = schedule_.find(schedule::Key{node_block, entry});
    return it == schedule_.end() ? nullptr : &it->second;
  };
  // Whether `entry` is one of `of`'s same-block producers, directly or
  // further up.
  const auto comes_before = [&](uint64_t entry, uint64_t of) {
    std::vector<uint64_t> todo{of};
    std::vector<bool> seen(followers_.size(), false);
    while (!todo.empty()) {
      const auto* deps = deps_of(todo.back());
      todo.pop_back();
      if (deps == nullptr) continue;
      for (const schedule::Key& d : *deps) {
        if (d.block != node_block || d.entry >= seen.size() || seen[d.entry]) continue;
        if (d.entry == entry) return true;
        seen[d.entry] = true;
        todo.push_back(d.entry);
      }
    }
    return false;
  };
  for (const auto& entry : plan.entries()) {
    if (!entry.row_source || entry.id >= followers_.size()) continue;
    const uint64_t source = *entry.row_source;
    const auto* deps = deps_of(entry.id);
    if (source >= followers_.size() || source == entry.id || deps == nullptr ||
        followers_[source] != StageRing::kNoFollower || entry.rows_per_source_row == 0)
      continue;
    bool reads_source = false;
    bool others_first = true;
    for (const schedule::Key& d : *deps) {
      if (d.block == node_block && d.entry == source) {
        reads_source = true;
      } else if (d.block != node_block || !comes_before(d.entry, source)) {
        others_first = false;
      }
    }
    if (!reads_source || !others_first) continue;
    followers_[source] = entry.id;
    rows_per_source_row_[entry.id] = entry.rows_per_source_row;
  }
}

uint64_t Runner::latency() const { return ring_.max_in_flight() * block_size_ - 1; }

uint64_t Runner::lookahead_latency() const { return (lookahead_blocks_ + 1) * block_size_ - 1; }

time::Range Runner::next_block_range() const {
  if (!next_block_ || next_block_->first != running_window_.end) {
    time::Range range{};
    if (grid_.range_of_block(range, running_window_.end) != VIMO_RC_OK) return time::Range{};
    next_block_.emplace(running_window_.end, range);
  }
  time::Range range = next_block_->second;
  if (done_window_.size() + running_window_.size() >= stages_.size()) range.stop = range.start;
  return range;
}

vimo_ReturnCode_t Runner::start_block(time::Range& block, Stage** claimed_stage) {
  block = next_block_range();
  if (block.empty()) return VIMO_V3DENC_V1_RC_NO_FREE_STAGE;
  const uint64_t slot = slot_of_(running_window_.end);
  VIMO_DASSERT(slot < stages_.size());
  // The kept blocks end where the running ones begin, and together they fit the ring.
  VIMO_DASSERT(done_window_.end == running_window_.begin);
  VIMO_DASSERT(done_window_.size() + running_window_.size() < stages_.size());
  Stage& stage = stages_[slot];
  if (stage.begin(block) != VIMO_RC_OK) return VIMO_RC_ERROR;
  uint64_t claimed = 0;
  if (!ring_.claim_slot(claimed) || claimed != slot) {
    (void)stage.end();  // undo the claim of the stage; the ring refused the block
    return VIMO_RC_ERROR;
  }
  if (!running_window_.push_back(1)) return VIMO_RC_ERROR;
  if (profiler_) (void)profiler_->start(settings_.name, {block.start, block.stop, block.sample_rate});
  // Only the plan's time-range entries are looked at: walking every task of
  // the stage for them would bring each task's memory in at every block.
  for (const uint64_t id : time_range_tasks_) {
    Interface* task = stage.task_at(id);
    if (task == nullptr || task->type_index() != time::range::Task::kIndex) continue;
    VIMO_RETURN_IF_ERROR(static_cast<Task<time::range::Task>&>(*task).set_block_range(block));
  }
  if (claimed_stage != nullptr) *claimed_stage = &stage;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Runner::schedule(async::JobQueue& queue, uint64_t& count, Mode mode) {
  if (mode_.load(std::memory_order_relaxed) != mode) mode_.store(mode, std::memory_order_relaxed);
  // Most polls find nothing new: that takes no lock.
  if (ring_.owner_idle()) return VIMO_RC_OK;
  for (;;) {
    // Nothing ready in any running block (the running blocks are the
    // ring's claimed slots; one look under the ring's lock, which a poll
    // that finds nothing takes once): every running block's input is
    // handed over by now, and from here on the workers schedule what their
    // finished tasks free, in any running block.
    if (ring_.open_claimed()) return VIMO_RC_OK;

    for (int64_t b = running_window_.begin; b < running_window_.end; ++b) {
      const uint64_t slot = slot_of_(b);
      VIMO_DASSERT(slot < stages_.size());
      Stage& stage = stages_[slot];
      if (settings_.build_on_workers) {
        // A start job changes nothing in the ring until it runs, so the
        // slot's ready tasks are taken at once, in the order one by one
        // would give them; the tasks they free come in the next round.
        schedule_ids_.clear();
        if (!ring_.pop_all_ready(slot, schedule_ids_)) continue;
        for (const uint64_t id : schedule_ids_) {
          if (stage.task_at(id) == nullptr) return VIMO_RC_ERROR;
          async::JobQueue::Chunk& chunk = queue.front_spare();
          chunk.key = stage.range;
          async::append_job<Start, &start_job>(chunk.jobs, "task.Runner.start", Start{this, slot, id});
          ++count;
          queue.use_front_spare();
        }
        continue;
      }
      for (uint64_t id = 0; ring_.pop_ready(slot, id);) {
        Interface* task = stage.task_at(id);
        if (task == nullptr) return VIMO_RC_ERROR;
        async::JobQueue::Chunk& chunk = queue.front_spare();
        chunk.key = stage.range;
        const vimo_ReturnCode_t rc = append_task_jobs_(chunk, *task, slot, id, stage, mode, count, nullptr);
        if (rc != VIMO_RC_OK) {
          // A spare chunk must stay empty for its next use.
          chunk.jobs.clear();
          return rc;
        }
        queue.use_front_spare();
      }
    }
  }
}

vimo_ReturnCode_t Runner::append_task_jobs_(async::JobQueue::Chunk& chunk, Interface& task, uint64_t slot, uint64_t id,
                                            Stage& stage, Mode mode, uint64_t& count,
                                            std::vector<std::pair<uint64_t, uint64_t>>* take) {
  // The task's jobs of the previous block all ran before it became ready
  // again (its completion counted in the ring), and none of the new ones can
  // run before the chunk is handed to a queue. The count is not read in
  // Release builds: its line was last written by the core that ran the
  // previous block's last job, and the read would wait for it, where the
  // store alone does not.
  std::atomic<uint64_t>* pending = pending_of_(slot, id);
  if (pending == nullptr) return VIMO_RC_ERROR;
  VIMO_DASSERT(pending->load(std::memory_order_relaxed) == 0);
  const std::size_t before = chunk.jobs.size();
  if (const auto rc = task.append_jobs(chunk.jobs, mode); rc != VIMO_RC_OK) return rc;
  const std::size_t appended = chunk.jobs.size() - before;
  // A single job completes without the count (attach_completions), which
  // stays 0.
  if (appended > 1) pending->store(appended, std::memory_order_relaxed);
  ++count;
  const bool followed = id < followers_.size() && followers_[id] != StageRing::kNoFollower;

  if (appended == 0) {
    // Done at once: the tasks it frees are scheduled in this same call.
    bool repeat = false;
    if (const auto rc = evaluate_hook_(id, task, stage, repeat); rc != VIMO_RC_OK) return rc;
    if (!followed) return ring_.job_done(slot, id, repeat, take) ? VIMO_RC_OK : VIMO_RC_ERROR;
    // Its followers have no rows to wait for: done at once too, in order.
    VIMO_RETURN_IF_ERROR(build_followers_(slot, id, stage, mode, 0, count));
    if (!ring_.job_done(slot, id, repeat, take)) return VIMO_RC_ERROR;
    for (uint64_t f = followers_[id]; f != StageRing::kNoFollower; f = followers_[f])
      if (!ring_.job_done(slot, f, false, take)) return VIMO_RC_ERROR;
    return VIMO_RC_OK;
  }

  // The followers' jobs exist before any of this task's can run.
  if (followed) VIMO_RETURN_IF_ERROR(build_followers_(slot, id, stage, mode, appended, count));
  attach_completions(chunk.jobs, before, Completion{this, &task, slot, id, &stage, 0});
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Runner::build_followers_(uint64_t slot, uint64_t id, Stage& stage, Mode mode, uint64_t rows,
                                           uint64_t& count) {
  VIMO_DASSERT(id < followers_.size());
  for (uint64_t f = followers_[id]; f != StageRing::kNoFollower; f = followers_[f]) {
    // A follower is an entry of the plan: it has a row count and a job list per slot.
    VIMO_DASSERT(f < followers_.size() && f < rows_per_source_row_.size());
    VIMO_DASSERT(slot * pending_stride_ + f < follower_jobs_.size());
    Interface* task = stage.task_at(f);
    std::atomic<uint64_t>* pending = pending_of_(slot, f);
    if (task == nullptr || pending == nullptr) return VIMO_RC_ERROR;
    VIMO_DASSERT(pending->load(std::memory_order_relaxed) == 0);
    std::vector<async::Job>& jobs = follower_jobs_[slot * pending_stride_ + f];
    jobs.clear();
    VIMO_RETURN_IF_ERROR(task->append_jobs(jobs, mode));
    // Every row of the producer is followed, by up to the given number of
    // jobs: anything else is a defect of the plan.
    const uint64_t step = rows_per_source_row_[f];
    if ((jobs.size() + step - 1) / step != rows) return VIMO_RC_ERROR;
    rows = jobs.size();
    if (rows > 1) pending->store(rows, std::memory_order_relaxed);
    attach_completions(jobs, 0, Completion{this, task, slot, f, &stage, 0});
    ++count;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Runner::evaluate_hook_(uint64_t id, Interface& task, Stage& stage, bool& repeat) {
  repeat = false;
  // Asked for every finished task; most entries have no hook, and a byte
  // per entry answers that from a line or two, where the hooks themselves
  // spread over many.
  if (id >= hooked_.size() || hooked_[id] == 0) return VIMO_RC_OK;
  if (id >= hooks_.size() || !hooks_[id]) return VIMO_RC_ERROR;
  const RepeatHook& hook = *hooks_[id];
  Interface* target = stage.task_at(hook.target);
  if (target == nullptr || !hook.callable) return VIMO_RC_ERROR;
  const vimo_ReturnCode_t rc = hook.callable(*target, task);
  if (rc == VIMO_RC_OK) {
    repeat = true;
    return VIMO_RC_OK;
  }
  return rc == VIMO_RC_STOP ? VIMO_RC_OK : rc;
}

bool Runner::on_job_complete(Interface& task, uint64_t slot, uint64_t id, Stage& stage, uint64_t row) {
  std::atomic<uint64_t>* pending = pending_of_(slot, id);
  if (pending == nullptr) return false;
  // Acquire and release: the last job of the task sees what the others
  // wrote before it hands the task's output on. One read-modify-write, as a
  // load before it would fetch the line twice when another core holds it.
  const uint64_t left = pending->fetch_sub(1, std::memory_order_acq_rel);
  if (left == 0) {
    // A completion more than the task made jobs: refused, and the count
    // goes back to 0.
    pending->fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return job_finished_(task, slot, id, stage, row, left == 1);
}

bool Runner::on_only_job_complete(Interface& task, uint64_t slot, uint64_t id, Stage& stage) {
  return job_finished_(task, slot, id, stage, 0, true);
}

bool Runner::job_finished_(Interface& task, uint64_t slot, uint64_t id, Stage& stage, uint64_t row, bool last) {
  async::JobQueue* queue = async::ThreadPool::handoff_queue();
  if (last) {
    bool repeat = false;
    if (evaluate_hook_(id, task, stage, repeat) != VIMO_RC_OK) return false;
    if (queue == nullptr ? !ring_.job_done(slot, id, repeat) : !hand_off_(*queue, slot, id, repeat)) return false;
    // The oldest block is done: its output, which the caller waits for,
    // is collected by the next poll, so that poll comes first.
    if (ring_.oldest_complete()) async::ThreadPool::request_poll();
  }
  if (id >= followers_.size() || followers_[id] == StageRing::kNoFollower) return true;
  // The follower's jobs of this row read what it just wrote. (This task's
  // completion, when this was its last row, is counted first, so the
  // follower never completes before the task it follows.)
  const uint64_t f = followers_[id];
  VIMO_DASSERT(f < rows_per_source_row_.size() && slot * pending_stride_ + f < follower_jobs_.size());
  const std::vector<async::Job>& jobs = follower_jobs_[slot * pending_stride_ + f];
  const uint64_t step = rows_per_source_row_[f];
  const uint64_t first = row * step;
  if (first >= jobs.size()) return false;
  const uint64_t end = std::min<uint64_t>(first + step, jobs.size());
  if (step == 1 || queue == nullptr) {
    // One job runs here, now, on data still in this core's cache, rather
    // than after the whole task (off the pool, all of them do).
    for (uint64_t r = first; r < end; ++r) {
      async::Job job = jobs[r];
      if (job.execute() != VIMO_RC_OK) return false;
    }
    return true;
  }
  // Several go to every worker, as soon as this job returns.
  async::JobQueue::Chunk& chunk = queue->front_spare();
  chunk.key = stage.range;
  chunk.jobs.insert(chunk.jobs.end(), jobs.begin() + static_cast<std::ptrdiff_t>(first),
                    jobs.begin() + static_cast<std::ptrdiff_t>(end));
  queue->use_front_spare();
  return true;
}

bool Runner::hand_off_(async::JobQueue& queue, uint64_t slot, uint64_t id, bool repeat) {
  // Each hand-off from one task to the next would otherwise wait for a
  // poll, which puts the poll's latency on the blocks' critical path: the
  // next task in the block, and a later block's task that waits for this
  // one (state, look-back) or an earlier block's that looks ahead. Only
  // blocks whose input the owner handed over are taken from.
  thread_local std::vector<std::pair<uint64_t, uint64_t>> taken;
  taken.clear();
  if (!ring_.job_done(slot, id, repeat, &taken)) return false;
  return build_taken_(queue, taken);
}

bool Runner::start_task(uint64_t slot, uint64_t id) {
  thread_local std::vector<std::pair<uint64_t, uint64_t>> taken;
  taken.clear();
  taken.emplace_back(slot, id);
  if (async::JobQueue* queue = async::ThreadPool::handoff_queue()) return build_taken_(*queue, taken);
  // Off the pool (a caller draining the queue itself): the jobs run here;
  // what they free waits for the owner's next schedule.
  async::JobQueue local;
  if (!build_taken_(local, taken)) return false;
  for (async::Job job; local.take_newest(job);)
    if (job.execute() != VIMO_RC_OK) return false;
  return true;
}

bool Runner::build_taken_(async::JobQueue& queue, std::vector<std::pair<uint64_t, uint64_t>>& taken) {
  const Mode mode = mode_.load(std::memory_order_relaxed);
  uint64_t count = 0;
  // Tasks done at once append what they free to `taken` while it is walked.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const auto [at, entry] = taken[i];
    if (at >= stages_.size()) return false;
    Stage& stage = stages_[at];
    Interface* task = stage.task_at(entry);
    if (task == nullptr) return false;
    async::JobQueue::Chunk& chunk = queue.front_spare();
    chunk.key = stage.range;
    if (append_task_jobs_(chunk, *task, at, entry, stage, mode, count, &taken) != VIMO_RC_OK) {
      chunk.jobs.clear();
      return false;
    }
    queue.use_front_spare();
  }
  return true;
}

vimo_ReturnCode_t Runner::complete_block(time::Range* completed, Stage** completed_stage) {
  if (running_window_.empty()) return VIMO_V3DENC_V1_RC_STAGE_NOT_READY;
  const uint64_t slot = slot_of_(running_window_.begin);
  // The running window's first block is the ring's oldest: asked without
  // the lock first, since most polls find it still running.
  if (!ring_.oldest_complete() || !ring_.is_block_complete(slot)) return VIMO_V3DENC_V1_RC_STAGE_NOT_READY;
  VIMO_DASSERT(slot < stages_.size() && done_window_.end == running_window_.begin);
  Stage& stage = stages_[slot];
  const time::Range range = stage.range;
  if (stage.end() != VIMO_RC_OK) return VIMO_RC_ERROR;
  if (profiler_) profile_completed_(stage, range);
  if (!ring_.advance() || !done_window_.push_back(1) || !running_window_.pop_front(1)) return VIMO_RC_ERROR;
  if (completed != nullptr) *completed = range;
  if (completed_stage != nullptr) *completed_stage = &stage;
  return VIMO_RC_OK;
}

void Runner::profile_completed_(const Stage& stage, const time::Range& block) {
  std::optional<uint32_t> kbps;
  Interface* task = settings_.report_entry ? stage.task_at(*settings_.report_entry) : nullptr;
  const auto* blob = task != nullptr ? output_of<::vimo::v3denc::v1::zu::Blob>(*task, DataType::DataBlob) : nullptr;
  if (blob != nullptr) {
    const auto* bytes = blob->bytes();
    const time::Range& r = blob->range;
    kbps = ::vimo::profile::bit_rate_kbps(bytes != nullptr ? bytes->size() : 0, {r.start, r.stop, r.sample_rate});
  }
  (void)profiler_->stop(settings_.name, {block.start, block.stop, block.sample_rate}, kbps);
}

vimo_ReturnCode_t Runner::complete_blocks(uint64_t& count) {
  for (;;) {
    const auto rc = complete_block();
    if (rc == VIMO_V3DENC_V1_RC_STAGE_NOT_READY) return VIMO_RC_OK;
    if (rc != VIMO_RC_OK) return rc;
    ++count;
  }
}

vimo_ReturnCode_t Runner::queue_blocks_until(int64_t position, uint64_t* count) {
  if (position > done_window_.range.stop) return VIMO_RC_ERROR;
  while (done_window_.size() > history_blocks_ &&
         position - done_window_.range.start >= static_cast<int64_t>(block_size_)) {
    if (!done_window_.pop_front(1)) return VIMO_RC_ERROR;
    if (count != nullptr) ++*count;
  }
  return VIMO_RC_OK;
}

template <class BlockT>
vimo_ReturnCode_t Runner::read_completed_(BlockT& pack, uint64_t rate, const time::Range& requested,
                                          std::optional<uint64_t> entry, DataType type) {
  if (!entry) return VIMO_RC_OK;
  time::Range at_rate{};
  if (!requested.to_rate(at_rate, rate) || !pack.set_range(at_rate)) return VIMO_RC_ERROR;
  if (requested.sample_rate != done_window_.range.sample_rate || !done_window_.range.contains(requested))
    return VIMO_RC_ERROR;
  if (requested.empty()) return VIMO_RC_OK;

  int64_t index = 0;
  VIMO_RETURN_IF_ERROR(grid_.block_index(index, time::Position{requested.start, requested.sample_rate}));
  int64_t cursor = requested.start;
  while (cursor < requested.stop) {
    if (index < done_window_.begin || index >= done_window_.end) return VIMO_RC_ERROR;
    time::Range block{}, part{}, part_at_rate{};
    if (grid_.range_of_block(block, index) != VIMO_RC_OK || !time::Range::intersect(part, block, requested) ||
        !part.to_rate(part_at_rate, rate))
      return VIMO_RC_ERROR;
    Interface* task = stages_[slot_of_(index)].task_at(*entry);
    if (task == nullptr) return VIMO_RC_ERROR;
    BlockT* output = output_of<BlockT>(*task, type);
    if (output == nullptr || output->range.sample_rate != rate) return VIMO_RC_ERROR;
    const auto rc = output->copy_range_to(pack, part_at_rate);
    if (rc == VIMO_RC_NOTHING_TODO) return VIMO_RC_OK;
    if (rc != VIMO_RC_OK) return rc;
    cursor = block.stop;
    ++index;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Runner::read_completed(audio::BlockFloat& pack, uint64_t rate, const time::Range& requested,
                                         std::optional<uint64_t> entry) {
  return read_completed_(pack, rate, requested, entry, DataType::AudioBlockFloat);
}

vimo_ReturnCode_t Runner::read_completed(audio::BlockInt& pack, uint64_t rate, const time::Range& requested,
                                         std::optional<uint64_t> entry) {
  return read_completed_(pack, rate, requested, entry, DataType::AudioBlockInt32);
}

}  // namespace vimo::v3denc::v1::task
