#pragma once
// Small routines with which plain records crossing the engine's interfaces
// are built in memory of a caller's manager, so that the receiver releases
// them with that manager. Everything is requested through the manager's
// allocate-with-alignment operation, never from the process heap; a manager
// without that operation counts as no manager, and every request fails.

#include <array>
#include <cstdint>

#include "comp/vpm/content.h"
#include "comp/vpm/update.h"
#include "core/std/memory_manager.h"
#include "core/std/records.h"

namespace vimo::memory {

struct Allocator {
  // n zero-filled records of 32, 56, 72 or 96 bytes (alignment 8), or null
  // when there is no manager, the request fails, or n records would not fit
  // in one request.
  static void* allocate_zeroed_32(const vimo_memory_Manager_* manager, uint64_t n);
  static void* allocate_zeroed_56(const vimo_memory_Manager_* manager, uint64_t n);
  static void* allocate_zeroed_72(const vimo_memory_Manager_* manager, uint64_t n);
  static void* allocate_zeroed_96(const vimo_memory_Manager_* manager, uint64_t n);

  static void* allocate_zeroed(const vimo_memory_Manager_* manager, uint64_t n, uint64_t record_size);
};

}  // namespace vimo::memory

namespace vimo::v3denc::v1::vpm {

// `out` becomes a copy of `source` (length + 1 bytes, NUL-terminated), or
// null for a null source. False only when a non-null source could not be copied.
[[nodiscard]] bool copy_c_string(const char*& out, const char* source, const vimo_memory_Manager_* manager);

// A list of localized names {3-letter language code, text}; true when every
// entry was copied. A failed copy releases what it obtained and leaves the
// list empty.
[[nodiscard]] bool to_c_localized_names(vimo::Vector<vimo_vpm_v1_Name_t>& out,
                                        const vimo::Vector<vimo_vpm_v1_Name_t>& source,
                                        const vimo_memory_Manager_* manager);

// A bed update with its channel updates. A copy that cannot be completed
// gives back what it obtained and leaves `out` cleared.
void to_c_record_2(vimo_vpm_v1_BedUpdate_t& out, const vimo_vpm_v1_BedUpdate_t& source,
                   const vimo_memory_Manager_* manager);

// Nine {count, pointer} views of nine counted arrays; the pointer only for a
// non-empty array.
template <typename T>
[[nodiscard]] bool to_array_views_9(std::array<vimo::Vector<const T>, 9>& out,
                                    const std::array<vimo::Vector<T>, 9>& source) {
  for (std::size_t i = 0; i < 9; ++i) {
    out[i].count = source[i].count;
    out[i].data = source[i].count != 0 ? source[i].data : nullptr;
  }
  return true;
}

}  // namespace vimo::v3denc::v1::vpm
