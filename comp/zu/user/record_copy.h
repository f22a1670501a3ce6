#pragma once
// Deep copies of single user-block records into memory of a caller's
// Manager, used when a user block is copied into a codec configuration box
// and wherever one of its records is kept beyond the call that delivered it.
//
// Every list is one request through the Manager's aligned allocation (also
// for an empty list, whose null result is no failure), zero-filled, its count
// stored before its records are filled; every non-null text is one request of
// length + 1 bytes with alignment 1. Each copy clears its target first and
// stops at the first failure: what was copied stays in the target and what
// was obtained stays with the Manager, which the caller discards as a whole.
// A Manager without an aligned allocation refuses every request.

#include <cstdint>
#include <cstring>

#include "comp/base/zu/user_types.h"
#include "core/std/memory_handle.h"

namespace vimo::vpm::v1 {

// A list of names {three language characters, text}; a null text stays null.
bool copy_names(vimo::Vector<vimo_zu_user_Name_t>& target, const vimo::Vector<vimo_zu_user_Name_t>& source,
                const vimo::memory::Manager& manager);

// False also for a configuration tag other than channels (0) and
// ambisonics (1); the target then holds the tag and what came before it.
bool copy_user_bed(const vimo_zu_user_Bed_t& source, vimo_zu_user_Bed_t& target, const vimo::memory::Manager& manager);

bool copy_object_group(const vimo_zu_user_ObjectGroup_t& source, vimo_zu_user_ObjectGroup_t& target,
                       const vimo::memory::Manager& manager);

// One element of a switch group: names, optional language, index and the
// two reference lists.
bool copy_named_with_language(const vimo_zu_user_SwitchGroupElement_t& source,
                              vimo_zu_user_SwitchGroupElement_t& target, const vimo::memory::Manager& manager);

// A switch group: index, names, then its elements.
bool copy_switch_group(const vimo_zu_user_SwitchGroup_t& source, vimo_zu_user_SwitchGroup_t& target,
                       const vimo::memory::Manager& manager);

// False for a tag above 4 (after the tag is written) and when the payload of
// another vendor's extension cannot be obtained.
bool copy_tagged(const vimo_zu_user_Extension_t& source, vimo_zu_user_Extension_t& target,
                 const vimo::memory::Manager& manager);

// The storage of a copy of `source`: one request of count records of T with
// the given alignment (also for count 0), zero-filled, the count stored. A
// refused request for a non-empty list, or a source with a count but no
// records, fails.
template <typename T, typename S>
bool request_list(vimo::Vector<T>& target, const vimo::Vector<S>& source, const vimo::memory::Manager& manager,
                  uint32_t alignment = 8) {
  target.count = 0;
  target.data = nullptr;
  const uint64_t count = source.count;
  if (count != 0 && source.data == nullptr) return false;
  if (count > UINT32_MAX / sizeof(T)) return false;
  void* memory = manager.allocate(count * sizeof(T), alignment);
  target.data = static_cast<T*>(memory);
  if (memory == nullptr) return count == 0;
  if (count != 0) std::memset(memory, 0, count * sizeof(T));
  target.count = count;
  return true;
}

// A list of plain records (references, indices, bytes).
template <typename T>
bool copy_plain_list(vimo::Vector<T>& target, const vimo::Vector<T>& source, const vimo::memory::Manager& manager,
                     uint32_t alignment) {
  if (!request_list(target, source, manager, alignment)) return false;
  if (source.count != 0) std::memcpy(target.data, source.data, source.count * sizeof(T));
  return true;
}

}  // namespace vimo::vpm::v1
