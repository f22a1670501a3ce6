#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <typeinfo>
#include <vector>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "v3denc/task/data_type.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task {

// What an output of type Any publishes: the produced object and its class,
// by which consumers pick their inputs.
struct AnyValue {
  void* value = nullptr;
  const std::type_info* type = nullptr;

  template <class C>
  static AnyValue of(C& object) {
    return {&object, &typeid(C)};
  }
};

// What a task with one output of type Any holds: its record, published
// through `output()` as an AnyValue, read by tests and consumers through
// `value()`.
template <class T>
class AnyOutput {
 public:
  using MyOutput = T;

  void* output() { return &any_; }
  const MyOutput& value() const { return value_; }

 protected:
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

// One input port: the producers' outputs bound to it, in connection order.
// A fixed port holds up to its capacity; an input list grows by doubling
// through a heap manager of its own.
class InputPort {
 public:
  InputPort() = default;
  explicit InputPort(PortSpec spec);

  DataType type() const { return spec_.type; }
  [[nodiscard]] bool is_list() const { return spec_.capacity == kListCapacity; }
  uint64_t size() const { return is_list() ? list_.size() : count_; }
  // Room before the port (list) has to grow; the fixed capacity otherwise.
  uint64_t capacity() const { return is_list() ? list_.capacity() : spec_.capacity; }
  std::span<void* const> items() const {
    return is_list() ? std::span<void* const>(list_.data(), static_cast<size_t>(list_.size()))
                     : std::span<void* const>(fixed_.data(), count_);
  }
  // The one producer of a port of capacity 1; null while unbound.
  void* bound() const { return size() == 1 ? items()[0] : nullptr; }

  // False when the port is full or the list cannot grow; earlier bindings stay.
  [[nodiscard]] bool bind(void* output);

  // Rebinds an input list that holds nothing yet to another manager.
  void set_manager(memory::Manager manager) { list_.set_manager(std::move(manager)); }

 private:
  PortSpec spec_{};
  uint64_t count_ = 0;
  std::array<void*, kMaxFixedCapacity> fixed_{};
  vector::Dynamic<void*> list_;
};

// The input ports of one task, built from its row of the port table.
class PortSet {
 public:
  explicit PortSet(const TaskTypePorts& row);

  InputPort* find(DataType t);
  const InputPort* find(DataType t) const;
  // Producers bound for type t (empty when the task has no such port).
  std::span<void* const> items(DataType t) const;
  // The single producer of type t, cast to its payload class; null when unbound.
  template <class C>
  C* bound(DataType t) const {
    const InputPort* p = find(t);
    return p == nullptr ? nullptr : static_cast<C*>(p->bound());
  }

 private:
  std::array<InputPort, kMaxPortsPerTask> ports_{};
  uint8_t count_ = 0;
};

// Result of picking an Any input of one class.
enum class Pick { Found, Missing, Ambiguous };

// Walks the Any port in connection order and picks the one non-null value of
// class C; a second one makes the pick ambiguous.
template <class C>
Pick pick_any(const PortSet& ports, C*& out) {
  out = nullptr;
  for (void* item : ports.items(DataType::Any)) {
    const auto* any = static_cast<const AnyValue*>(item);
    if (any == nullptr || any->type == nullptr || *any->type != typeid(C) || any->value == nullptr) continue;
    if (out != nullptr) return Pick::Ambiguous;
    out = static_cast<C*>(any->value);
  }
  return out != nullptr ? Pick::Found : Pick::Missing;
}

}  // namespace vimo::v3denc::v1::task
