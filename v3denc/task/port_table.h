#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "v3denc/task/data_type.h"

namespace vimo::v3denc::v1::task {

inline constexpr uint8_t kListCapacity = 0;  // an input list without fixed capacity
inline constexpr size_t kMaxPortsPerTask = 4;
// The most producers a fixed input port binds.
inline constexpr uint8_t kMaxFixedCapacity = 5;

struct PortSpec {
  DataType type = DataType::None;
  uint8_t capacity = 1;  // 1 to kMaxFixedCapacity, or kListCapacity
};

// What a task type accepts, produces and appends: one row per alternative of
// task::Spec. job_name is null for types that do their work inside
// append_jobs (or none).
struct TaskTypePorts {
  DataType output = DataType::None;
  std::array<PortSpec, kMaxPortsPerTask> inputs{};
  uint8_t input_count = 0;
  const char* job_name = nullptr;
};

const TaskTypePorts& ports_of(size_t index);

}  // namespace vimo::v3denc::v1::task
