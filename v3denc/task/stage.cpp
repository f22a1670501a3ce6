/*
 * Sets up a ring of stages and runs the per-block steps on one of them. Set-up derives stage
 * offsets, creates tasks stage by stage so that state passes along the ring, binds inputs across
 * stages, then configures. Tasks sit at their plan entry's position, and both the connecting and
 * the configuring code rely on that. For a block, a stage is claimed with its range, and
 * publishing the range, collecting jobs and releasing the stage are separate calls.
 */
#include "v3denc/task/stage.h"

#include <new>
#include <variant>

#include "core/std/debug_check.h"
#include "v3denc/task/task.h"
#include "v3denc/task/time_range_task.h"

namespace vimo::v3denc::v1::task {

vimo_ReturnCode_t Stage::create_tasks(const Plan& plan, const Stage* previous) {
  tasks.clear();
  try {
    tasks.reserve(plan.size());
    for (const auto& entry : plan.entries()) {
      auto& slot = tasks.emplace_back();
      // Counts for this entry alone: anything but 1 means that no task, or more than one, was
      // built. A failure leaves the slot in the vector, so an empty pointer can remain there.
      uint64_t counter = 0;
      create_task(entry, slot, previous, *this, counter);
      if (counter != 1 || !slot) return VIMO_FAIL(VIMO_RC_ERROR, "task not made once for its entry");
    }
  } catch (const std::bad_alloc&) {
    return VIMO_RC_OUT_OF_MEMORY;
  }
  active = false;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Stage::configure_tasks(const Plan& plan) {
  if (tasks.size() != plan.size()) return VIMO_FAIL(VIMO_RC_ERROR, "task count differs from the plan's entries");
  size_t i = 0;
  for (const auto& entry : plan.entries()) {
    Interface* task = tasks[i++].get();
    if (task == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "stage holds no task for a plan entry");
    vimo_ReturnCode_t rc = VIMO_RC_OK;
    // A task given another type's spec is a defect of the plan builder; it
    // fails the set-up instead of leaving the engine by an exception.
    try {
      rc = task->configure(entry);
    } catch (const std::bad_variant_access&) {
      return VIMO_FAIL(VIMO_RC_ERROR, "entry's config is not of its task's type");
    } catch (const std::bad_alloc&) {
      return VIMO_RC_OUT_OF_MEMORY;
    }
    if (rc != VIMO_RC_OK) return rc;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Stage::begin(const time::Range& block) {
  if (active) return VIMO_FAIL(VIMO_RC_ERROR, "stage begun twice");
  // Reached only on an idle stage, so a refused claim keeps the range of the block in progress.
  range = block;
  active = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Stage::end() {
  if (!active) return VIMO_FAIL(VIMO_RC_ERROR, "stage ended while not active");
  active = false;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Stage::publish_range(const time::Range& block) {
  for (const auto& task : tasks) {
    // The index check is what makes the downcast below valid; other task types are passed over.
    if (task == nullptr || task->type_index() != time::range::Task::kIndex) continue;
    auto& range_task = static_cast<Task<time::range::Task>&>(*task);
    if (const auto rc = range_task.set_block_range(block); rc != VIMO_RC_OK) return rc;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Stage::append_jobs(std::vector<async::Job>& jobs, Mode mode) {
  for (const auto& task : tasks) {
    if (task == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "stage holds an empty task slot");
    if (const auto rc = task->append_jobs(jobs, mode); rc != VIMO_RC_OK) return rc;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t connect_stages(const Plan& plan, std::span<Stage> stages) {
  const auto n = static_cast<int64_t>(stages.size());
  for (const auto& entry : plan.entries()) {
    for (const auto& input : entry.inputs) {
      if (!input.stage_offsets) return VIMO_FAIL(VIMO_RC_ERROR, "an input without stage offsets");
      for (int64_t k = 0; k < n; ++k) {
        Interface* consumer = stages[static_cast<size_t>(k)].task_at(entry.id);
        if (consumer == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no consumer task for an entry in a stage");
        for (const int64_t o : *input.stage_offsets) {
          // Adding n keeps w from going negative for offsets that reach back up to one full ring.
          // With n = 3 and k = 0, offset -1 gives w = 2, the last stage, while offset -4 gives -1
          // and is refused, because % would keep the minus sign and the index would be out of
          // bounds.
          const int64_t w = k + o + n;
          if (w < 0) return VIMO_FAIL(VIMO_RC_ERROR, "stage offset reaches before the ring");
          Interface* producer = stages[static_cast<size_t>(w % n)].task_at(input.producer);
          if (producer == nullptr || !consumer->connect(*producer, input.data_type))
            return VIMO_FAIL(VIMO_RC_ERROR, "producer task missing or refuses the connection's data type");
        }
      }
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t initialize_stages(Plan& plan, std::span<Stage> stages, uint64_t block_size) {
  if (stages.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "no stages");
  // Must come before connecting, which refuses an input that has no offsets.
  if (const auto rc = plan.derive_stage_offsets(block_size); rc != VIMO_RC_OK) return rc;
  const Stage* previous = nullptr;
  for (auto& stage : stages) {
    if (const auto rc = stage.create_tasks(plan, previous); rc != VIMO_RC_OK) return rc;
    // Chaining each stage to the one before gives a stateful entry one state shared by the whole
    // ring.
    previous = &stage;
  }
  // Connecting waits until every stage has its tasks, since a consumer may read from a later
  // stage. Configuring comes last because a task can refuse its configuration when an input is
  // unbound.
  if (const auto rc = connect_stages(plan, stages); rc != VIMO_RC_OK) return rc;
  for (auto& stage : stages)
    if (const auto rc = stage.configure_tasks(plan); rc != VIMO_RC_OK) return rc;
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::task
