#pragma once

// Objects taken from a pool on first use and addressed by stream index, as the
// codec's stream collections and the PCC encoder's spectrum buffers keep them.

#include <cstdint>
#include <utility>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/object_pool.h"

namespace vimo::zu {

template <class T>
class StreamSlots {
 public:
  using Pool = memory::object::Pool<T>;

  struct Slot {
    T* object = nullptr;
    bool created = false;
    bool valid = false;
  };

  StreamSlots() = default;
  explicit StreamSlots(memory::Manager manager) : slots_(std::move(manager)) {}
  StreamSlots(const StreamSlots&) = delete;
  StreamSlots& operator=(const StreamSlots&) = delete;
  ~StreamSlots() { reset(); }

  // The object of slot `index`, taken from `pool` (constructed from args)
  // when the slot is empty. Growth makes room for exactly index + 1 slots; a
  // refused allocation or an empty pool gives an invalid slot.
  template <class... Args>
  Slot get_or_create(uint64_t index, Pool& pool, Args&&... args) {
    if (index >= slots_.size()) {
      if (slots_.capacity() < index + 1 && !slots_.reserve(index + 1)) return {};
      if (!slots_.resize(index + 1)) return {};
    }
    auto& handle = slots_[index];
    bool created = false;
    if (!handle) {
      handle = pool.acquire(std::forward<Args>(args)...);
      if (!handle) return {};
      ++created_count_;
      created = true;
    }
    return {handle.get(), created, true};
  }

  // Empties the table and takes its array from another manager from now on.
  void set_manager(memory::Manager manager) {
    reset();
    slots_.set_manager(std::move(manager));
  }

  T* at(uint64_t index) const { return index < slots_.size() ? slots_[index].get() : nullptr; }
  void release(uint64_t index) {
    if (index < slots_.size()) slots_[index].reset();
  }

  // Gives the objects back, last slot first, and frees the array.
  void reset() {
    for (uint64_t i = slots_.size(); i > 0; --i) slots_[i - 1].reset();
    slots_.clear();
  }
  [[nodiscard]] bool reserve(uint64_t count) { return slots_.reserve(count); }
  bool resize(uint64_t count) {
    return count <= slots_.capacity() || slots_.reserve(count) ? slots_.resize(count) : false;
  }

  // Exchanges the slots and counts of two tables (their managers go along).
  void swap_with(StreamSlots& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(created_count_, other.created_count_);
  }

  uint64_t size() const { return slots_.size(); }
  uint64_t capacity() const { return slots_.capacity(); }
  uint64_t created_count() const { return created_count_; }

 private:
  vector::Dynamic<typename Pool::Ptr> slots_;
  uint64_t created_count_ = 0;
};

}  // namespace vimo::zu
