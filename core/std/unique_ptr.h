#pragma once
// Uniquely owned object in memory taken from a Manager; the handle keeps
// that Manager so the memory goes back where it came from.

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/std/managed_deleter.h"
#include "core/std/memory_handle.h"

namespace vimo {

template <typename T, typename Deleter = mm::details::ManagedDeleter<T>>
class UniquePtr {
 public:
  UniquePtr() noexcept = default;
  UniquePtr(T* object, memory::Manager manager) noexcept : ptr_(object), deleter_(std::move(manager)) {}
  UniquePtr(const UniquePtr&) = delete;
  UniquePtr& operator=(const UniquePtr&) = delete;
  UniquePtr(UniquePtr&& other) noexcept : ptr_(other.ptr_), deleter_(std::move(other.deleter_)) {
    other.ptr_ = nullptr;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  UniquePtr(UniquePtr<U>&& other) noexcept : ptr_(other.get()), deleter_(std::move(other.manager())) {
    other.forget_();
  }
  UniquePtr& operator=(UniquePtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = other.ptr_;
      deleter_ = std::move(other.deleter_);
      other.ptr_ = nullptr;
    }
    return *this;
  }
  ~UniquePtr() { reset(); }

  // Destroys the object and frees its memory, then drops the Manager.
  void reset() noexcept {
    destroy_object_();
    deleter_.manager().reset();
  }
  // Destroys the object and frees its memory; keeps the Manager.
  void destroy_object_() noexcept {
    T* object = ptr_;
    if (object == nullptr) return;
    deleter_(object);
    ptr_ = nullptr;
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  memory::Manager& manager() noexcept { return deleter_.manager(); }
  const memory::Manager& manager() const noexcept { return deleter_.manager(); }

  // Clears the object pointer without destroying (for converting moves).
  void forget_() noexcept { ptr_ = nullptr; }

 private:
  T* ptr_ = nullptr;
  Deleter deleter_;
};

// A T built in memory taken from `manager`; empty when the manager cannot
// give the memory.
template <typename T, typename... Args>
UniquePtr<T> make_managed_unique(const memory::Manager& manager, Args&&... args) {
  constexpr uint64_t alignment = alignof(T) > 8 ? alignof(T) : 8;
  void* memory = manager.allocate(sizeof(T), alignment);
  if (memory == nullptr) return UniquePtr<T>();
  try {
    return UniquePtr<T>(new (memory) T(std::forward<Args>(args)...), manager);
  } catch (...) {
    manager.deallocate(memory);
    throw;
  }
}

}  // namespace vimo
