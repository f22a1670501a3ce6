/*
 * Builds zeroed records, strings and bed updates in memory obtained from a caller's manager. The
 * fixed-size allocators all go through allocate_zeroed, which holds the checks on manager and
 * size, while lists of names and bed updates are handed on to the vpm copy routines.
 */
#include "v3denc/core/copy/managed_copy.h"

#include <cstring>

#include "comp/vpm/copy.h"

namespace vimo::memory {

// The division tests the product without computing it: for 134217728 records of 32 bytes,
// UINT32_MAX / n is 31, and 32 > 31 refuses what would have wrapped to 0 bytes. Testing n first
// avoids dividing by zero; zero records still go to the manager as a request for 0 bytes.
void* Allocator::allocate_zeroed(const vimo_memory_Manager_* manager, uint64_t n, uint64_t record_size) {
  if (manager == nullptr || manager->allocate_aligned == nullptr) return nullptr;
  // The manager takes a 32-bit size: a product that does not fit must fail,
  // not wrap into a short block.
  if (n != 0 && record_size > UINT32_MAX / n) return nullptr;
  const auto bytes = static_cast<uint32_t>(n * record_size);
  void* memory = manager->allocate_aligned(manager->user, bytes, 8);
  if (memory != nullptr && bytes != 0) std::memset(memory, 0, bytes);
  return memory;
}

void* Allocator::allocate_zeroed_32(const vimo_memory_Manager_* manager, uint64_t n) {
  return allocate_zeroed(manager, n, 32);
}
void* Allocator::allocate_zeroed_56(const vimo_memory_Manager_* manager, uint64_t n) {
  return allocate_zeroed(manager, n, 56);
}
void* Allocator::allocate_zeroed_72(const vimo_memory_Manager_* manager, uint64_t n) {
  return allocate_zeroed(manager, n, 72);
}
void* Allocator::allocate_zeroed_96(const vimo_memory_Manager_* manager, uint64_t n) {
  return allocate_zeroed(manager, n, 96);
}

}  // namespace vimo::memory

namespace vimo::v3denc::v1::vpm {

bool copy_c_string(const char*& out, const char* source, const vimo_memory_Manager_* manager) {
  // Cleared before anything can fail, so the caller never sees a stale pointer after a false
  // return.
  out = nullptr;
  if (source == nullptr) return true;
  if (manager == nullptr || manager->allocate_aligned == nullptr) return false;
  const std::size_t length = std::strlen(source);
  // The terminator needs one more byte, and length + 1 must still fit the manager's 32-bit size.
  if (length >= UINT32_MAX) return false;
  auto* copy = static_cast<char*>(manager->allocate_aligned(manager->user, static_cast<uint32_t>(length + 1), 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, source, length + 1);
  out = copy;
  return true;
}

bool to_c_localized_names(vimo::Vector<vimo_vpm_v1_Name_t>& out, const vimo::Vector<vimo_vpm_v1_Name_t>& source,
                          const vimo_memory_Manager_* manager) {
  return vimo::vpm::v1::copy_names(out, source, manager);
}

// Whatever out held before is overwritten, not released, so the caller must have given back its
// memory first. The copy's result is dropped and no status reaches the caller.
void to_c_record_2(vimo_vpm_v1_BedUpdate_t& out, const vimo_vpm_v1_BedUpdate_t& source,
                   const vimo_memory_Manager_* manager) {
  std::memset(static_cast<void*>(&out), 0, sizeof(out));
  (void)vimo::vpm::v1::copy_bed_update(out, source, manager);
}

}  // namespace vimo::v3denc::v1::vpm
