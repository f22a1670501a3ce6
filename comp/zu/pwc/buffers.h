#pragma once
// Working arrays of the lossy coder whose storage comes from a manager that
// takes everything back when it is destroyed: they only grow, and old
// storage is left to the manager. Sizes are computed in checked 64-bit
// arithmetic; a shape whose element count or byte size overflows is refused.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>

#include "core/std/memory_handle.h"

namespace vimo::zu {

namespace detail {

// Grows or shrinks a counted array of element size `element` to n; new
// elements are zero. False (array unchanged) when the manager cannot give
// the storage or the byte size overflows.
[[nodiscard]] bool resize_counted(uint64_t& count, void*& items, uint64_t n, uint64_t element, uint64_t alignment,
                                  const memory::Manager& manager);

// data := a copy of count elements from source (storage from the manager);
// an empty source always succeeds.
template <typename T>
[[nodiscard]] bool copy_elements(T*& data, uint64_t& held, const T* source, uint64_t count,
                                 const memory::Manager& manager) {
  if (count == 0) return true;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, uint64_t{sizeof(T)}, &bytes)) return false;
  void* block = manager.allocate(bytes, alignof(T) < 4 ? 4 : alignof(T));
  if (block == nullptr) return false;
  std::memcpy(block, source, bytes);
  data = static_cast<T*>(block);
  held = count;
  return true;
}

}  // namespace detail

// A strided view: element (r, c) lies at data[r * row_stride + c * col_stride].
template <typename T>
struct View2d {
  T* data = nullptr;
  uint64_t rows = 0;
  uint64_t cols = 0;
  uint64_t row_stride = 0;
  uint64_t col_stride = 0;
  T& operator()(uint64_t r, uint64_t c) const { return data[r * row_stride + c * col_stride]; }
};

// Rows x cols elements, row-major; count is the number of elements the
// storage holds (at least rows * cols).
template <typename T>
struct Buffer2d {
  uint64_t rows = 0;
  uint64_t cols = 0;
  uint64_t count = 0;
  T* data = nullptr;

  T& operator()(uint64_t r, uint64_t c) { return data[r * cols + c]; }
  const T& operator()(uint64_t r, uint64_t c) const { return data[r * cols + c]; }
  T* row(uint64_t r) { return data + r * cols; }
  const T* row(uint64_t r) const { return data + r * cols; }
  uint64_t elements() const { return rows * cols; }

  // Gives the buffer the shape (exactly two sizes); elements up to the old
  // count keep their values, the rest are zero.
  [[nodiscard]] static bool resize(Buffer2d& buffer, std::span<const uint64_t> shape, const memory::Manager& manager) {
    if (shape.size() != 2) return false;
    uint64_t n = 0;
    if (__builtin_mul_overflow(shape[0], shape[1], &n)) return false;
    void* items = buffer.data;
    uint64_t count = buffer.count;
    if (!detail::resize_counted(count, items, n, sizeof(T), alignof(T) < 4 ? 4 : alignof(T), manager)) return false;
    buffer.count = count;
    buffer.data = static_cast<T*>(items);
    buffer.rows = shape[0];
    buffer.cols = shape[1];
    return true;
  }
  [[nodiscard]] static bool resize(Buffer2d& buffer, std::initializer_list<uint64_t> shape,
                                   const memory::Manager& manager) {
    return resize(buffer, std::span<const uint64_t>(shape.begin(), shape.size()), manager);
  }

  // The resized buffer seen as a plain row-major view; none when the resize
  // fails (the buffer is then unchanged).
  static std::optional<View2d<T>> make(Buffer2d& buffer, std::span<const uint64_t> shape,
                                       const memory::Manager& manager) {
    if (!resize(buffer, shape, manager)) return std::nullopt;
    return View2d<T>{buffer.data, buffer.rows, buffer.cols, buffer.cols, 1};
  }
};

// A one-dimensional buffer: size in use, count held.
template <typename T>
struct Buffer1d {
  uint64_t size = 0;
  uint64_t count = 0;
  T* data = nullptr;

  [[nodiscard]] static bool copy(Buffer1d& dest, const Buffer1d& source, const memory::Manager& manager) {
    dest = Buffer1d{};
    dest.size = source.size;
    return detail::copy_elements(dest.data, dest.count, source.data, source.count, manager);
  }
};

// True when a two-size shape holds no element.
inline bool shape_is_empty(std::span<const uint64_t> shape) {
  if (shape.size() != 2) return true;
  return shape[0] == 0 || shape[1] == 0;
}
inline bool shape_is_empty(uint64_t rows, uint64_t cols) { return rows == 0 || cols == 0; }

namespace schema {

// Counted arrays {count, items} of the coded payload records, by element
// size: grow with zeroed elements (old storage left to the manager), shrink
// by setting the count.
template <typename Array>
[[nodiscard]] bool resize_elements(Array& array, uint64_t n, const memory::Manager& manager) {
  void* items = array.items;
  uint64_t count = array.count;
  if (!detail::resize_counted(count, items, n, sizeof(*array.items), 8, manager)) return false;
  array.count = count;
  array.items = static_cast<decltype(array.items)>(items);
  return true;
}
template <typename Array>
[[nodiscard]] bool resize_elements24(Array& array, uint64_t n, const memory::Manager& manager) {
  static_assert(sizeof(*array.items) == 24);
  return resize_elements(array, n, manager);
}

}  // namespace schema

}  // namespace vimo::zu
