#include <array>
#include <utility>

#include "v3denc/task/behaviours.h"
#include "v3denc/task/stage.h"

namespace vimo::v3denc::v1::task {

namespace {

using Creator = bool (*)(const Plan::Entry&, std::unique_ptr<Interface>&, const Stage*, size_t);

template <size_t I>
bool create(const Plan::Entry& entry, std::unique_ptr<Interface>& slot, const Stage* previous, size_t position) {
  using T = typename BehaviourOf<I>::type;
  auto task = std::make_unique<Task<T>>(entry.id);
  if constexpr (Stateful<T>) {
    if (previous != nullptr) {
      // Every stage is built from the same plan in the same order, so the
      // task at this position of the previous stage is of the same type.
      auto* before =
          position < previous->tasks.size() ? dynamic_cast<Task<T>*>(previous->tasks[position].get()) : nullptr;
      if (before == nullptr) return false;
      task->state = before->state;
    } else {
      task->state = std::make_shared<typename T::State>();
    }
  }
  slot = std::move(task);
  return true;
}

template <size_t... I>
constexpr std::array<Creator, sizeof...(I)> make_creators(std::index_sequence<I...>) {
  return {&create<I>...};
}

constexpr auto kCreators = make_creators(std::make_index_sequence<kTaskTypeCount>());

// Stage::publish_range finds the range tasks through this type.
static_assert(std::is_same_v<BehaviourOf<time::range::Task::kIndex>::type, time::range::Task>);

}  // namespace

void create_task(const Plan::Entry& entry, std::unique_ptr<Interface>& slot, const Stage* previous, Stage& stage,
                 uint64_t& counter) {
  if (entry.spec.valueless_by_exception()) return;
  // The slot is the last one of the stage's list: its position is the task
  // count minus one.
  const size_t position = stage.tasks.empty() ? 0 : stage.tasks.size() - 1;
  if (kCreators[entry.spec.index()](entry, slot, previous, position)) ++counter;
}

}  // namespace vimo::v3denc::v1::task
