/*
 * Adapts the C++ blocker to a table of plain functions that take the instance as an untyped
 * pointer. A caller asks for the instance size, constructs into memory it supplies, calls the
 * operations, then destructs. Null arguments are answered here, before the blocker is touched, and
 * the remaining work runs inside vimo::guarded and yields a return code.
 */
#include "comp/vpm/blocker/blocker_api.h"

#include <cstring>
#include <new>

namespace vimo::vpm::v1::blocker {
namespace {

Blocker* as_blocker(void* instance) { return static_cast<Blocker*>(instance); }

uint32_t instance_size(const void* parameters) {
  return parameters != nullptr ? static_cast<uint32_t>(sizeof(Blocker)) : 0;
}

// Returns null on refusal and `memory` itself on success, so the instance pointer is the caller's
// own address.
void* construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  const auto& static_parameters = *static_cast<const vimo_vpm_v1_blocker_Static_t*>(parameters);
  if (Static::validate(static_parameters) != VIMO_RC_OK) return nullptr;
  std::memset(memory, 0, sizeof(Blocker));
  Blocker* blocker = nullptr;
  const vimo_ReturnCode_t rc = vimo::guarded([&] {
    blocker = new (memory) Blocker();
    return blocker->init(static_parameters);
  });
  if (rc != VIMO_RC_OK) {
    // A failed init leaves a constructed object behind, which must be destroyed before the caller
    // gets its memory back.
    if (blocker != nullptr) blocker->~Blocker();
    return nullptr;
  }
  return memory;
}

// Ends the object's lifetime without freeing its memory, which belongs to the caller.
void destruct(void* instance) {
  if (instance != nullptr) as_blocker(instance)->~Blocker();
}

// A null `updates` is passed on, because an empty batch may come with one; the blocker weighs
// pointer and count together.
vimo_ReturnCode_t push(void* instance, const vimo_vpm_v1_Update_t* updates, uint64_t count, int64_t offset) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] { return as_blocker(instance)->push(updates, count, offset); });
}

vimo_ReturnCode_t push_dynamic(void* instance, const vimo_vpm_v1_Block_t* block, int64_t offset) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (block == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return as_blocker(instance)->push_dynamic(*block, offset); });
}

vimo_ReturnCode_t read(void* instance, vimo_vpm_v1_Update_t** updates, uint64_t* count, uint64_t length,
                       const vimo_memory_Manager_* manager) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (updates == nullptr || count == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] {
    // This wrapper lasts only for the call, while the records handed out stay in the caller's
    // manager.
    const vimo::memory::Manager borrowed = vimo::memory::Manager::borrow(manager);
    return as_blocker(instance)->read(updates, count, length, borrowed);
  });
}

vimo_ReturnCode_t read_dynamic(void* instance, vimo_vpm_v1_Block_t* block, uint64_t length,
                               const vimo_memory_Manager_* manager) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (block == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] {
    const vimo::memory::Manager borrowed = vimo::memory::Manager::borrow(manager);
    return as_blocker(instance)->read_dynamic(block, length, borrowed);
  });
}

vimo_ReturnCode_t skip(void* instance, uint64_t length) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] { return as_blocker(instance)->skip(length); });
}

}  // namespace
}  // namespace vimo::vpm::v1::blocker

vimo_vpm_v1_api_Blocker_t* vimo_vpm_v1_api_Blocker_get(void) {
  using namespace vimo::vpm::v1::blocker;
  // The initialiser runs once, even when first calls coincide, and later calls return the same
  // address.
  static vimo_vpm_v1_api_Blocker_t table = [] {
    vimo_vpm_v1_api_Blocker_t t{};
    t.header = vimo::api::make_header(1, 0, 0, VIMO_API_BETA_RELEASE, "vimo_vpm", "blocker_Blocker", &instance_size,
                                      &construct, &destruct);
    t.push = &push;
    t.push_dynamic = &push_dynamic;
    t.read = &read;
    t.read_dynamic = &read_dynamic;
    t.skip = &skip;
    return t;
  }();
  return &table;
}
