/*
 * Builds a task's ports and name from its type index and binds a producer's output address to the
 * input port of the same data type.
 */
#include "v3denc/task/interface.h"

#include <iostream>

#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::task {

Interface::Interface(uint64_t id, size_t type_index)
    : ports_(ports_of(type_index)), id_(id), type_index_(type_index), name_(type_name_of(type_index)) {}

bool Interface::connect(Interface& producer, DataType t) {
  // Of the refusals in this method, this one alone prints a message.
  if (!is_connectable(t)) {
    std::cout << "Error: don't know how to connect data type " << t << '\n';
    return false;
  }
  InputPort* port = ports_.find(t);
  if (port == nullptr) return false;
  void* output = nullptr;
  if (!producer.get_output(t, output)) return false;
  return port->bind(output);
}

}  // namespace vimo::v3denc::v1::task
