#pragma once
// vimo::memory::Buffer: a byte block owned through the Manager it came from.

#include <cstdint>

#include "core/std/memory_handle.h"

namespace vimo::memory {

class Buffer {
 public:
  Buffer() noexcept = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept { swap(other); }
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      reset();
      swap(other);
    }
    return *this;
  }
  ~Buffer() { reset(); }

  // Replaces the contents by `size` fresh bytes from `manager`. On failure
  // the buffer is left empty and the result is false.
  [[nodiscard]] bool allocate(const Manager& manager, uint64_t size, uint64_t alignment = 8) noexcept;

  // Returns the bytes to the Manager, clears the fields, drops the Manager.
  void reset() noexcept;
  // Exchanges all three fields (the Managers by handle).
  void swap(Buffer& other) noexcept;

  uint8_t* data() const noexcept { return data_; }
  uint64_t size() const noexcept { return size_; }
  const Manager& manager() const noexcept { return manager_; }

 private:
  Manager manager_;
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace vimo::memory
