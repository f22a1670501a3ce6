#pragma once
// Small row-major matrices and arrays over manager-backed storage, sized
// exactly (no doubling) so that work storage sized once is reused as is.

#include <cstdint>

#include "core/std/dynamic_vector.h"

namespace vimo::vector {

// Makes `array` hold n copies of `value`; storage grows to exactly n when
// too small. False on allocation failure (the array unchanged when the
// exact growth fails).
template <typename T>
[[nodiscard]] bool assign(Dynamic<T>& array, uint64_t n, const T& value) noexcept {
  if (array.capacity() < n && !array.reserve(n)) return false;
  while (!array.empty()) array.pop_back();
  for (uint64_t i = 0; i < n; ++i) {
    if (!array.push_back(value)) return false;
  }
  return true;
}

// n elements, all zero.
template <typename T>
[[nodiscard]] bool resize_zeroed(Dynamic<T>& array, uint64_t n) noexcept {
  return assign(array, n, T{});
}

template <typename T>
struct Matrix {
  uint64_t rows = 0;
  uint64_t columns = 0;
  Dynamic<T> storage;

  // Sets the shape and makes every cell zero.
  [[nodiscard]] bool resize(uint64_t r, uint64_t c) noexcept {
    rows = r;
    columns = c;
    return resize_matrix(*this);
  }
  T& at(uint64_t r, uint64_t c) noexcept { return storage[r * columns + c]; }
  const T& at(uint64_t r, uint64_t c) const noexcept { return storage[r * columns + c]; }
};

// Storage of exactly rows x columns zero cells for the shape already set.
template <typename T>
[[nodiscard]] bool resize_matrix(Matrix<T>& m) noexcept {
  uint64_t n = 0;
  if (__builtin_mul_overflow(m.rows, m.columns, &n)) return false;
  return resize_zeroed(m.storage, n);
}

}  // namespace vimo::vector

namespace vimo {

// A float matrix whose columns are the row stride.
struct FloatBlock : vector::Matrix<float> {
  // The first float of row n; null while no storage is attached.
  float* row_address(uint64_t n) noexcept {
    if (storage.size() == 0) return nullptr;
    return storage.data() + n * columns;
  }
};

}  // namespace vimo
