#include "core/std/memory_handle.h"

#include <new>

namespace vimo::memory {
namespace {

using manager::factory::ControlCInstDestructor;
using manager::factory::ControlCInstReturn;
using AdoptedCtrl =
    shared_ptr::CtrlPtr<const vimo_memory_Manager_, shared_ptr::NoAction<vimo_memory_Manager_>, ControlCInstDestructor>;
using BorrowedCtrl =
    shared_ptr::CtrlPtr<const vimo_memory_Manager_, shared_ptr::NoAction<vimo_memory_Manager_>, ControlCInstReturn>;

// Pools count these sizes in their block totals.
static_assert(sizeof(AdoptedCtrl) == 40);
static_assert(sizeof(BorrowedCtrl) == 32);

template <typename Ctrl>
void* control_block_memory(const vimo_memory_Manager_* m) noexcept {
  if (m->allocate_aligned == nullptr) return nullptr;
  return m->allocate_aligned(m->user, sizeof(Ctrl), 8);
}

}  // namespace

Manager::Manager(int32_t kind) noexcept {
  if (kind == 0) *this = heap();
}

Manager::Manager(manager::factory::UniqueManager&& owned) noexcept : Manager(adopt_(std::move(owned))) {}

Manager Manager::heap() noexcept { return adopt_(manager::factory::make_malloc_free()); }

Manager Manager::adopt_(manager::factory::UniqueManager&& owned) noexcept {
  manager::factory::UniqueManager m = std::move(owned);
  if (!m) return Manager();
  void* memory = control_block_memory<AdoptedCtrl>(m.get());
  if (memory == nullptr) return Manager();  // `m` is released on return
  vimo_memory_Manager_* record = m.release();
  auto* ctrl = new (memory) AdoptedCtrl(record, {}, {record, record->user});
  return Manager(static_cast<shared_ptr::CtrlBase*>(ctrl), record);
}

Manager Manager::borrow(const vimo_memory_Manager_* m) noexcept {
  if (m == nullptr) return Manager();
  void* memory = control_block_memory<BorrowedCtrl>(m);
  if (memory == nullptr) return Manager();
  auto* ctrl = new (memory) BorrowedCtrl(m, {}, {m});
  return Manager(static_cast<shared_ptr::CtrlBase*>(ctrl), m);
}

void* Manager::allocate(uint64_t size, uint64_t alignment) const noexcept {
  const vimo_memory_Manager_* m = get();
  if (m == nullptr || m->allocate_aligned == nullptr) return nullptr;
  if (size > UINT32_MAX || alignment > UINT32_MAX) return nullptr;
  return m->allocate_aligned(m->user, static_cast<uint32_t>(size), static_cast<uint32_t>(alignment));
}

void Manager::deallocate(void* pointer) const noexcept {
  const vimo_memory_Manager_* m = get();
  if (m == nullptr || m->deallocate == nullptr || pointer == nullptr) return;
  m->deallocate(m->user, pointer);
}

uint32_t Manager::used() const noexcept {
  const vimo_memory_Manager_* m = get();
  return m != nullptr && m->used != nullptr ? m->used(m->user) : 0;
}

uint32_t Manager::available() const noexcept {
  const vimo_memory_Manager_* m = get();
  return m != nullptr && m->available != nullptr ? m->available(m->user) : 0;
}

}  // namespace vimo::memory
