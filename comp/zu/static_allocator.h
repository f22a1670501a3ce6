#pragma once

#include <cstdint>

namespace vimo::zu::streams::details {

// A non-owning allocator over an external block: a request for at most the
// block's size sets the position to it; nothing is ever allocated.
class StaticAllocator {
 public:
  StaticAllocator() = default;
  StaticAllocator(const void* data, uint64_t size) : data_(data), size_(size) {}

  // False (position unchanged) when n exceeds the size. The alignment is not
  // used: the memory is the given block.
  [[nodiscard]] bool request(uint64_t n, uint64_t /*alignment*/ = 1) {
    if (n > size_) return false;
    position_ = n;
    return true;
  }
  [[nodiscard]] bool reset() {
    position_ = 0;
    return true;
  }
  const void* data() const { return data_; }
  uint64_t size() const { return size_; }
  uint64_t position() const { return position_; }

 private:
  const void* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace vimo::zu::streams::details
