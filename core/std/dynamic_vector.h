#pragma once
// vimo::vector::Dynamic: a growable array whose storage comes from a
// Manager. Growth that the Manager cannot serve fails with `false` and leaves
// the array as it was; nothing throws.

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/std/memory_handle.h"

namespace vimo::vector {

template <typename T>
class Dynamic {
 public:
  Dynamic() noexcept = default;
  explicit Dynamic(memory::Manager manager) noexcept : manager_(std::move(manager)) {}
  Dynamic(const Dynamic&) = delete;
  Dynamic& operator=(const Dynamic&) = delete;
  Dynamic(Dynamic&& other) noexcept
      : size_(other.size_), capacity_(other.capacity_), manager_(std::move(other.manager_)), data_(other.data_) {
    other.size_ = 0;
    other.capacity_ = 0;
    other.data_ = nullptr;
  }
  Dynamic& operator=(Dynamic&& other) noexcept {
    if (this != &other) {
      release_();
      size_ = other.size_;
      capacity_ = other.capacity_;
      manager_ = std::move(other.manager_);
      data_ = other.data_;
      other.size_ = 0;
      other.capacity_ = 0;
      other.data_ = nullptr;
    }
    return *this;
  }
  // Destroys the elements from the last to the first, returns the storage,
  // then drops the Manager.
  ~Dynamic() { release_(); }

  // Destroys the elements and returns the storage; keeps the Manager.
  void clear() noexcept {
    destroy_elements_();
    manager_.deallocate(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  // Same as clear(): the array can grow again on the same Manager.
  void free_storage() noexcept { clear(); }

  // Changes the Manager of an array without storage (the old storage, if
  // any, goes back to the old Manager first).
  void set_manager(memory::Manager manager) noexcept {
    clear();
    manager_ = std::move(manager);
  }

  // Makes room for `count` elements; the elements move to the new storage.
  [[nodiscard]] bool reserve(uint64_t count) noexcept {
    if (count <= capacity_) return true;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, uint64_t{sizeof(T)}, &bytes)) return false;
    constexpr uint64_t alignment = alignof(T) > 8 ? alignof(T) : 8;
    T* fresh = static_cast<T*>(manager_.allocate(bytes, alignment));
    if (fresh == nullptr) return false;
    for (uint64_t i = 0; i < size_; ++i) {
      new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
      data_[i].~T();
    }
    manager_.deallocate(data_);
    data_ = fresh;
    capacity_ = count;
    return true;
  }

  // Appends an element, doubling the storage when full (to 2 when empty).
  template <typename... Args>
  [[nodiscard]] bool emplace_back(Args&&... args) {
    if (size_ == capacity_ && !reserve(capacity_ == 0 ? 2 : capacity_ * 2)) return false;
    new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return true;
  }
  [[nodiscard]] bool push_back(const T& value) { return emplace_back(value); }
  bool push_back(T&& value) { return emplace_back(std::move(value)); }

  void pop_back() noexcept {
    if (size_ == 0) return;
    --size_;
    data_[size_].~T();
  }

  // Grows with value-initialised elements or shrinks from the back.
  [[nodiscard]] bool resize(uint64_t count) {
    if (count < size_) {
      while (size_ > count) pop_back();
      return true;
    }
    if (!reserve(count)) return false;
    while (size_ < count) {
      new (static_cast<void*>(data_ + size_)) T();
      ++size_;
    }
    return true;
  }

  // Exchanges everything, the Manager handles included: no element is
  // copied and no use count changes.
  void swap(Dynamic& other) noexcept {
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    manager_.swap(other.manager_);
    std::swap(data_, other.data_);
  }

  uint64_t size() const noexcept { return size_; }
  uint64_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](uint64_t i) noexcept { return data_[i]; }
  const T& operator[](uint64_t i) const noexcept { return data_[i]; }
  T& back() noexcept { return data_[size_ - 1]; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  const memory::Manager& manager() const noexcept { return manager_; }

 private:
  void destroy_elements_() noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      while (size_ > 0) data_[--size_].~T();
    }
    size_ = 0;
  }
  void release_() noexcept {
    clear();
    manager_.reset();
  }

  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  memory::Manager manager_;
  T* data_ = nullptr;
};

}  // namespace vimo::vector

namespace vimo::memory {

// Exchanges two managed arrays completely (sizes, storage and Managers).
template <typename T>
void swap_managed_handles(vector::Dynamic<T>& a, vector::Dynamic<T>& b) noexcept {
  a.swap(b);
}

}  // namespace vimo::memory
