#pragma once
// Ends an object that lives in memory taken from a Manager and gives that
// memory back to the same Manager.

#include <type_traits>

#include "core/std/memory_handle.h"

namespace vimo::mm::details {

template <typename T>
class ManagedDeleter {
 public:
  ManagedDeleter() noexcept = default;
  explicit ManagedDeleter(memory::Manager manager) noexcept : manager_(std::move(manager)) {}

  // Runs the destructor in place and returns the memory. A temporary
  // reference keeps the Manager alive even when the object held the last
  // other copy of it (or when the deleter lives inside the object).
  void operator()(T* object) const noexcept {
    if (object == nullptr) return;
    memory::Manager keep = manager_;
    void* memory = storage_of(object);
    object->~T();
    keep.deallocate(memory);
  }

  const memory::Manager& manager() const noexcept { return manager_; }
  memory::Manager& manager() noexcept { return manager_; }

 private:
  // The address the allocation started at: for a polymorphic object seen
  // through a base, its most derived object.
  static void* storage_of(T* object) noexcept {
    if constexpr (std::is_polymorphic_v<T>) {
      return const_cast<void*>(dynamic_cast<const volatile void*>(object));
    } else {
      return const_cast<std::remove_cv_t<T>*>(object);
    }
  }

  memory::Manager manager_;
};

}  // namespace vimo::mm::details
