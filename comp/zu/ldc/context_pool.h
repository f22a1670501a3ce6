#pragma once
// The technique contexts of the LDC segments, one record per segment, reused
// from vector to vector. The pool only grows: existing records move to the
// new storage, new ones start zeroed. Storage comes from the owner's Manager;
// a growth the Manager cannot serve answers false and keeps the pool as it was.

#include <cstdint>

#include "comp/zu/ldc/group_decode.h"
#include "core/std/dynamic_vector.h"

namespace vimo::zu::ldc {

class ContextPool {
 public:
  ContextPool() = default;
  explicit ContextPool(memory::Manager manager) : records_(std::move(manager)) {}

  // At least `count` records afterwards.
  [[nodiscard]] bool reserve(uint64_t count) {
    if (count <= records_.size()) return true;
    if (!records_.reserve(count)) return false;
    return records_.resize(count);
  }
  uint64_t size() const { return records_.size(); }
  decoder::Group& operator[](uint64_t i) { return records_[i]; }
  const decoder::Group& operator[](uint64_t i) const { return records_[i]; }

 private:
  vimo::vector::Dynamic<decoder::Group> records_;
};

}  // namespace vimo::zu::ldc
