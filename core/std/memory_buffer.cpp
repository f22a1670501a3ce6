#include "core/std/memory_buffer.h"

#include <utility>

namespace vimo::memory {

bool Buffer::allocate(const Manager& manager, uint64_t size, uint64_t alignment) noexcept {
  reset();
  void* data = manager.allocate(size, alignment);
  if (data == nullptr) return false;
  manager_ = manager;
  data_ = static_cast<uint8_t*>(data);
  size_ = size;
  return true;
}

void Buffer::reset() noexcept {
  manager_.deallocate(data_);
  data_ = nullptr;
  size_ = 0;
  manager_.reset();
}

void Buffer::swap(Buffer& other) noexcept {
  manager_.swap(other.manager_);
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
}

}  // namespace vimo::memory
