#pragma once
// The shape of a three-dimensional parameter matrix (element (i, j, k) at
// (i * d1 + j) * d2 + k) over a flat dynamic vector.

#include <array>
#include <cstdint>
#include <span>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::ldc {

struct Shape3 {
  using Dims = std::array<uint64_t, 3>;

  // Sets the shape to `dims` (exactly three) and makes the storage hold
  // their product; storage that is already large enough is kept with its
  // values, new elements are zero. Storage without a manager takes
  // `manager`. False for another number of dimensions, a product that
  // overflows or missing memory (the shape is then left unchanged).
  template <typename T>
  [[nodiscard]] static bool allocate(::vimo::vector::Dynamic<T>& data, Dims& shape, std::span<const uint64_t> dims,
                                     const memory::Manager& manager) {
    if (dims.size() != 3) return false;
    uint64_t n = 0;
    if (__builtin_mul_overflow(dims[0], dims[1], &n) || __builtin_mul_overflow(n, dims[2], &n)) return false;
    if (data.capacity() == 0 && data.empty()) data.set_manager(manager);
    if (!data.resize(n)) return false;
    shape = {dims[0], dims[1], dims[2]};
    return true;
  }
};

}  // namespace vimo::zu::ldc
