#pragma once
// vimo::memory::Block: a block owned through the Manager it came from, with
// one further 64-bit word whose meaning its users define.

#include <cstdint>

#include "core/std/memory_handle.h"

namespace vimo::memory {

class Block {
 public:
  Block() noexcept = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  Block(Block&& other) noexcept;
  Block& operator=(Block&& other) noexcept;
  ~Block() { reset(); }

  // Replaces the contents by `size` fresh bytes from `manager`. On failure
  // the block is left empty and the result is false.
  [[nodiscard]] bool allocate(const Manager& manager, uint64_t size, uint64_t alignment = 8) noexcept;

  // Returns the data to the Manager, zeroes size, data and the further word,
  // drops the Manager.
  void reset() noexcept;

  void* data() const noexcept { return data_; }
  uint64_t size() const noexcept { return size_; }
  uint64_t user_word() const noexcept { return user_word_; }
  void set_user_word(uint64_t word) noexcept { user_word_ = word; }
  const Manager& manager() const noexcept { return manager_; }

 private:
  Manager manager_;
  uint64_t size_ = 0;
  void* data_ = nullptr;
  uint64_t user_word_ = 0;
};

}  // namespace vimo::memory
