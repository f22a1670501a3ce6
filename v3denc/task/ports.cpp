#include "v3denc/task/ports.h"

#include <new>

namespace vimo::v3denc::v1::task {

bool InputPort::bind(void* output) {
  if (!is_list()) {
    if (count_ >= spec_.capacity) return false;
    fixed_[count_++] = output;
    return true;
  }
  if (list_.size() == list_.capacity()) {
    // Grow geometrically (2, 4, 8, ...) so binding a window stays cheap; a
    // failed growth refuses the binding rather than throwing out of connect.
    try {
      list_.reserve(list_.capacity() == 0 ? 2 : list_.capacity() * 2);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
  list_.push_back(output);
  return true;
}

PortSet::PortSet(const TaskTypePorts& row) {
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
