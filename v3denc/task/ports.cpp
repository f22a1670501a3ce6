#include "v3denc/task/ports.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task {

InputPort::InputPort(PortSpec spec) : spec_(spec) {
  // A fixed port binds into fixed_: the port table never asks for more.
  VIMO_DASSERT(is_list() || spec.capacity <= fixed_.size());
  if (is_list()) list_.set_manager(memory::Manager::heap());
}

bool InputPort::bind(void* output) {
  if (!is_list()) {
    if (count_ >= spec_.capacity) return false;
    fixed_[count_++] = output;
    return true;
  }
  // Grows 2, 4, 8, ... through the list's manager; a list without a manager,
  // or one the manager refuses, keeps what it holds and refuses the binding.
  return list_.push_back(output);
}

PortSet::PortSet(const TaskTypePorts& row) {
  VIMO_DASSERT(row.input_count <= ports_.size());
  for (uint8_t i = 0; i < row.input_count; ++i) ports_[count_++] = InputPort(row.inputs[i]);
}

InputPort* PortSet::find(DataType t) {
  for (uint8_t i = 0; i < count_; ++i)
    if (ports_[i].type() == t) return &ports_[i];
  return nullptr;
}

const InputPort* PortSet::find(DataType t) const {
  for (uint8_t i = 0; i < count_; ++i)
    if (ports_[i].type() == t) return &ports_[i];
  return nullptr;
}

std::span<void* const> PortSet::items(DataType t) const {
  const InputPort* p = find(t);
  return p == nullptr ? std::span<void* const>() : p->items();
}

}  // namespace vimo::v3denc::v1::task
