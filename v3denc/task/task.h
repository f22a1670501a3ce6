#pragma once

#include <cstddef>
#include <memory>
#include <variant>
#include <vector>

#include "v3denc/task/interface.h"
#include "v3denc/task/port_table.h"
#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::task {

// A task class T plugs into the framework with:
//   static constexpr size_t kIndex;                 its alternative of task::Spec
//   using Config = SpecAlternative<kIndex>;
//   void* output();                                  its one output object
//                                                    (the AnyValue for an Any output)
//   vimo_ReturnCode_t configure(const Config&, const PortSet&);
//   vimo_ReturnCode_t append_jobs(std::vector<async::Job>&, const PortSet&);
// and optionally
//   vimo_ReturnCode_t append_jobs_fast(std::vector<async::Job>&, const PortSet&);
//   using State = ...; std::shared_ptr<State> state;  for types that keep state
//                                                      between blocks (shared by
//                                                      every stage's copy)
template <class T>
concept TaskClass = requires(T& t, const typename T::Config& c, const PortSet& p, std::vector<async::Job>& j) {
  { T::kIndex } -> std::convertible_to<size_t>;
  { t.output() } -> std::same_as<void*>;
  { t.configure(c, p) } -> std::same_as<vimo_ReturnCode_t>;
  { t.append_jobs(j, p) } -> std::same_as<vimo_ReturnCode_t>;
};

template <class T>
concept Stateful = requires(T& t) {
  typename T::State;
  { t.state } -> std::same_as<std::shared_ptr<typename T::State>&>;
};

template <class T>
concept HasFastMode = requires(T& t, const PortSet& p, std::vector<async::Job>& j) {
  { t.append_jobs_fast(j, p) } -> std::same_as<vimo_ReturnCode_t>;
};

// The task object of one plan entry in one stage: the generic part and the
// task class T. Tasks never move once created (consumers hold pointers to
// their outputs).
template <TaskClass T>
class Task final : public Interface, public T {
 public:
  static_assert(std::is_same_v<typename T::Config, SpecAlternative<T::kIndex>>);
  static_assert(Stateful<T> == has_state_of(T::kIndex), "state sharing follows the stateful flag of the type");

  explicit Task(uint64_t id) : Interface(id, T::kIndex) {}

  vimo_ReturnCode_t configure(const Plan::Entry& entry) override {
    return T::configure(std::get<T::kIndex>(entry.spec), ports_);
  }

  [[nodiscard]] bool get_output(DataType t, void*& out) override {
    out = nullptr;
    if (t == DataType::None || t != ports_of(T::kIndex).output) return false;
    out = T::output();
    return out != nullptr;
  }

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, Mode mode) override {
    if constexpr (HasFastMode<T>) {
      if (mode == Mode::Fast) return T::append_jobs_fast(jobs, ports_);
    }
    return T::append_jobs(jobs, ports_);
  }
};

// A task type whose own configure and jobs arrive with its coding step. It
// has its ports and an output to connect, and refuses to run: configure and
// append_jobs answer VIMO_RC_NOT_IMPLEMENTED.
template <size_t I>
class Pending {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;
  struct Output {};  // stands for the type's output until it exists

  void* output() { return ports_of(I).output == DataType::Any ? static_cast<void*>(&any_) : &value_; }
  vimo_ReturnCode_t configure(const Config&, const PortSet&) { return VIMO_RC_NOT_IMPLEMENTED; }
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>&, const PortSet&) { return VIMO_RC_NOT_IMPLEMENTED; }

 private:
  Output value_;
  AnyValue any_ = AnyValue::of(value_);
};

template <size_t I>
class PendingStateful : public Pending<I> {
 public:
  struct State {};
  std::shared_ptr<State> state;
};

}  // namespace vimo::v3denc::v1::task
