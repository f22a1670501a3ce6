#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/std/return_code.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/task/data_type.h"
#include "v3denc/task/plan.h"
#include "v3denc/task/ports.h"

namespace vimo::v3denc::v1::task {

enum class Mode : uint32_t {
  Normal = 0,
  Fast = 1,  // the fallback when the encoder cannot keep up with real time
};

// One step of the work on one block: configured from its plan entry, bound to
// its producers by data type, and asked for the jobs of one block at a time.
// Its sender starts without a receiver; the owner may connect it.
class Interface : public msg::Sender {
 public:
  Interface(uint64_t id, size_t type_index);
  virtual ~Interface() = default;
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  // Copies the entry's configuration and resolves the inputs. Throws
  // std::bad_variant_access when the entry holds another task type's spec.
  virtual vimo_ReturnCode_t configure(const Plan::Entry& entry) = 0;

  // The address of the task's output of type t; null and false for any other
  // type. Every task has exactly one output type.
  [[nodiscard]] virtual bool get_output(DataType t, void*& out) = 0;

  // Binds the producer's output of type t to this task's input port of that
  // type; false when the type is unknown or not accepted, the producer has no
  // such output or the port is full. Never replaces a binding.
  [[nodiscard]] virtual bool connect(Interface& producer, DataType t);

  // Appends the jobs that compute this block's output (or does the work at
  // once and appends nothing).
  virtual vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, Mode mode) = 0;

  uint64_t id() const { return id_; }
  size_t type_index() const { return type_index_; }
  const std::string& name() const { return name_; }
  const PortSet& ports() const { return ports_; }

  // Jobs of the current block still running; the runner reads and writes it
  // under mutex().
  uint64_t pending_jobs = 0;
  std::recursive_mutex& mutex() { return mutex_; }

 protected:
  PortSet ports_;

 private:
  uint64_t id_;
  size_t type_index_;
  std::string name_;
  std::recursive_mutex mutex_;
};

// The typed view of a task's output; null when the task has no output of t.
template <class C>
C* output_of(Interface& task, DataType t) {
  void* out = nullptr;
  return task.get_output(t, out) ? static_cast<C*>(out) : nullptr;
}

}  // namespace vimo::v3denc::v1::task
