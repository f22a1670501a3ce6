#pragma once
// vimo::memory::Manager: the counted handle to a C allocator record through
// which engine objects allocate and free. Copies share the record; it ends
// with the last copy in the way its control block decides (an adopted
// manager is released, a borrowed one is left to its owner).

#include <cstdint>

#include "core/std/memory_manager.h"
#include "core/std/shared_ptr.h"

namespace vimo::memory {

namespace manager::factory {

// Control action of an adopted manager's control block: ends the block,
// hands its storage back to the manager it came from and then releases that
// manager (whose end reclaims whatever else it still holds). The record stays
// valid until its own release.
struct ControlCInstDestructor {
  const vimo_memory_Manager_* record;
  void* user;

  void operator()(shared_ptr::CtrlBase* ctrl) const noexcept {
    const ControlCInstDestructor self = *this;  // `*this` lives inside `ctrl`
    ctrl->~CtrlBase();
    if (self.record->deallocate != nullptr) self.record->deallocate(self.user, ctrl);
    if (self.record->release != nullptr) self.record->release(self.user);
  }
};

// Control action of a borrowed manager's control block: ends the block and
// hands its storage back to the (still living) borrowed manager.
struct ControlCInstReturn {
  const vimo_memory_Manager_* record;

  void operator()(shared_ptr::CtrlBase* ctrl) const noexcept {
    const vimo_memory_Manager_* record = this->record;
    ctrl->~CtrlBase();
    if (record->deallocate != nullptr) record->deallocate(record->user, ctrl);
  }
};

}  // namespace manager::factory

class Manager : public SharedPtr<const vimo_memory_Manager_> {
 public:
  // An empty Manager: allocation through it fails, freeing does nothing.
  Manager() noexcept = default;
  // Kind 0 makes a new heap manager and adopts it; any other kind is empty.
  explicit Manager(int32_t kind) noexcept;
  // Adopts a uniquely owned C manager (see adopt_).
  explicit Manager(manager::factory::UniqueManager&& owned) noexcept;

  // A new heap manager, adopted: the engine's default wherever a component
  // needs memory of its own. Empty when the C heap fails.
  static Manager heap() noexcept;
  // Owns `owned` from now on; the caller's handle is cleared. The control
  // block is taken from `owned` itself; when that fails (no
  // allocate_aligned, or null) `owned` is released at once and the result is
  // empty.
  static Manager adopt_(manager::factory::UniqueManager&& owned) noexcept;
  // Uses a caller's manager without owning it; the caller keeps it alive as
  // long as any copy exists. Empty for a null manager or when the control
  // block cannot be allocated from it.
  static Manager borrow(const vimo_memory_Manager_* manager) noexcept;

  // Sizes are taken as 64-bit values: a request that does not fit the
  // record's 32-bit size fails (null) instead of being cut short.
  void* allocate(uint64_t size, uint64_t alignment = 8) const noexcept;
  void deallocate(void* pointer) const noexcept;
  // 0 for an empty Manager or a missing function.
  uint32_t used() const noexcept;
  uint32_t available() const noexcept;

 private:
  Manager(shared_ptr::CtrlBase* ctrl, const vimo_memory_Manager_* record) noexcept : SharedPtr(ctrl, record) {}
};

}  // namespace vimo::memory
