#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "comp/base/time/range.h"
#include "v3denc/task/interface.h"
#include "v3denc/task/plan.h"

namespace vimo::v3denc::v1::task {

// One slot of a runner's stage ring: a task object for every plan entry (at
// the entry's id) and the block being computed with them.
class Stage {
 public:
  bool active = false;
  time::Range range{};
  std::vector<std::unique_ptr<Interface>> tasks;

  // Destroys the tasks held, then creates one task per plan entry in plan
  // order. Stateful tasks share the state of the task at the same position
  // of the previous stage (or get a new one when there is none). 1 when a
  // task cannot be created, 8 when memory runs out; the tasks made so far
  // stay.
  vimo_ReturnCode_t create_tasks(const Plan& plan, const Stage* previous);

  // Configures every task with its entry, in plan order; the first failure
  // ends it. 1 when the task count differs from the plan or a task is given
  // another type's spec.
  vimo_ReturnCode_t configure_tasks(const Plan& plan);

  // Claims the stage for one block; 1 when it is already active.
  vimo_ReturnCode_t begin(const time::Range& block);
  // Releases the stage; 1 when it is not active.
  vimo_ReturnCode_t end();
  Interface* task_at(uint64_t id) const { return id < tasks.size() ? tasks[id].get() : nullptr; }

  // Writes the block's range into every time-range task of the stage, at
  // each task's own rate.
  vimo_ReturnCode_t publish_range(const time::Range& block);
  // Asks every task, in plan order, for the jobs of the stage's block.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, Mode mode);
};

// Binds the inputs of every entry in every stage of the ring: a consumer in
// stage k reads, for offset o, the producer of stage (k + o) mod N, offsets
// ascending. 1 when an input has no offsets, an offset reaches before the
// ring, a producer is missing or a connect is refused.
vimo_ReturnCode_t connect_stages(const Plan& plan, std::span<Stage> stages);

// The whole set-up of a ring in its binding order: derive the offsets of the
// sample ranges (blocks of block_size samples), create the stages' tasks in
// ring order, connect, then configure stage by stage.
vimo_ReturnCode_t initialize_stages(Plan& plan, std::span<Stage> stages, uint64_t block_size);

// Builds the task of the entry's alternative into slot (destroying what it
// held) and counts it. A stateful task takes the state of the previous
// stage's task at the same position. A spec without an alternative, or a
// previous stage whose task does not match, creates nothing.
void create_task(const Plan::Entry& entry, std::unique_ptr<Interface>& slot, const Stage* previous, Stage& stage,
                 uint64_t& counter);

}  // namespace vimo::v3denc::v1::task
