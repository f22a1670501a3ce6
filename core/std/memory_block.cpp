#include "core/std/memory_block.h"

#include <utility>

namespace vimo::memory {

Block::Block(Block&& other) noexcept
    : manager_(std::move(other.manager_)), size_(other.size_), data_(other.data_), user_word_(other.user_word_) {
  other.size_ = 0;
  other.data_ = nullptr;
  other.user_word_ = 0;
}

Block& Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    reset();
    manager_ = std::move(other.manager_);
    size_ = std::exchange(other.size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    user_word_ = std::exchange(other.user_word_, 0);
  }
  return *this;
}

bool Block::allocate(const Manager& manager, uint64_t size, uint64_t alignment) noexcept {
  reset();
  void* data = manager.allocate(size, alignment);
  if (data == nullptr) return false;
  manager_ = manager;
  data_ = data;
  size_ = size;
  return true;
}

void Block::reset() noexcept {
  if (data_ != nullptr) manager_.deallocate(data_);
  size_ = 0;
  data_ = nullptr;
  user_word_ = 0;
  manager_.reset();
}

}  // namespace vimo::memory
