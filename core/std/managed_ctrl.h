#pragma once
// Shared objects embedded in their own control block, which is allocated
// from a Manager and returns itself there: one allocation per object.

#include <cstdint>
#include <new>
#include <utility>

#include "core/std/managed_deleter.h"
#include "core/std/memory_handle.h"
#include "core/std/shared_ptr.h"

namespace vimo::shared_ptr {

template <typename T, typename Deleter = vimo::mm::details::ManagedDeleter<CtrlBase>>
class ManagedCtrlFull final : public CtrlBase {
 public:
  explicit ManagedCtrlFull(memory::Manager manager) noexcept : deleter_(std::move(manager)) {}
  ~ManagedCtrlFull() override { dispose(); }

  template <typename... Args>
  T* emplace(Args&&... args) {
    T* object = new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    constructed_ = true;
    return object;
  }
  T* object() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

  void dispose() noexcept override {
    if (constructed_) {
      constructed_ = false;
      object()->~T();
    }
  }
  // The deleter takes a reference on the Manager, runs this block's
  // destructor and returns the block's memory through that Manager.
  void destroy() noexcept override {
    const Deleter deleter = deleter_;
    deleter(static_cast<CtrlBase*>(this));
  }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
  bool constructed_ = false;
  Deleter deleter_;
};

}  // namespace vimo::shared_ptr

namespace vimo {

// A shared T built in a control block taken from `manager`; empty when the
// manager cannot give the memory.
template <typename T, typename... Args>
SharedPtr<T> make_managed(const memory::Manager& manager, Args&&... args) {
  using Ctrl = shared_ptr::ManagedCtrlFull<T>;
  constexpr uint64_t alignment = alignof(Ctrl) > 8 ? alignof(Ctrl) : 8;
  void* memory = manager.allocate(sizeof(Ctrl), alignment);
  if (memory == nullptr) return SharedPtr<T>();
  auto* ctrl = new (memory) Ctrl(manager);
  try {
    T* object = ctrl->emplace(std::forward<Args>(args)...);
    return SharedPtr<T>(ctrl, object);
  } catch (...) {
    ctrl->destroy();
    throw;
  }
}

}  // namespace vimo
