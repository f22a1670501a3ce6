#pragma once
// Generic shapes of the engine's plain value records: production metadata and
// the Zu stream schema both describe their optional fields, vectors and fixed
// capacity lists with these layouts, so that copies, printers and serialisers
// can treat every record alike.

#include <cstddef>
#include <cstdint>

namespace vimo {

// A 32-bit valid flag followed by the value; the value means something only
// when the flag is set (any non-zero value counts as set).
template <typename T>
struct Optional {
  uint32_t valid;
  T value;

  [[nodiscard]] bool has_value() const { return valid != 0; }
};

// A 64-bit element count followed by a pointer to the elements, which belong
// to the memory manager that owns the enclosing record. An empty vector may
// hold a null pointer.
template <typename T>
struct Vector {
  uint64_t count;
  T* data;

  T* begin() const { return data; }
  T* end() const { return data + count; }
  [[nodiscard]] bool empty() const { return count == 0; }
};

// A 64-bit element count followed by inline storage of fixed capacity; only
// the first `count` elements are meaningful.
template <typename T, std::size_t N>
struct StaticVector {
  uint64_t count;
  T data[N];

  static constexpr std::size_t capacity() { return N; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }
};

}  // namespace vimo
