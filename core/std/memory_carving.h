#pragma once
// Objects that live in caller memory are sized by running their construction
// steps against a SizeCounter and built by running the same steps against an
// Arena over the caller's memory. A ByteBuffer is a growable byte block from
// a memory manager.

#include <cstdint>

#include "core/std/arena.h"
#include "core/std/memory_handle.h"

namespace vimo::memory {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(Manager manager) : manager_(std::move(manager)) {}
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { manager_.deallocate(data_); }

  struct View {
    uint64_t capacity;
    uint8_t* data;
  };
  View span() const { return {capacity_, data_}; }

  // At least n bytes (rounded up to 8). The contents are not kept: a larger
  // block replaces the old one, which goes back to the manager.
  [[nodiscard]] bool reserve(uint64_t n) {
    if (failed) return false;
    if (n <= capacity_ && (n == 0 || data_ != nullptr)) return true;
    if (n > ~uint64_t{0} - 7) return false;
    auto* fresh = static_cast<uint8_t*>(manager_.allocate(round_up_8(n), 8));
    if (fresh == nullptr) return false;
    manager_.deallocate(data_);
    data_ = fresh;
    capacity_ = round_up_8(n);
    return true;
  }

  bool failed = false;

 private:
  Manager manager_;
  uint8_t* data_ = nullptr;
  uint64_t capacity_ = 0;
};

}  // namespace vimo::memory
