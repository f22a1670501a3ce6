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
#include "comp/zu/synchro/block.h"
#include "comp/zu/synchro/metadata.h"
#include "core/std/memory_handle.h"

namespace vimo::vpm::v1 {

// A list of names {three language characters, text}; a null text stays null.
[[nodiscard]] bool copy_names(vimo::Vector<vimo_zu_user_Name_t>& target,
                              const vimo::Vector<vimo_zu_user_Name_t>& source, const vimo::memory::Manager& manager);

// False also for a configuration tag other than channels (0) and
// ambisonics (1); the target then holds the tag and what came before it.
[[nodiscard]] bool copy_user_bed(const vimo_zu_user_Bed_t& source, vimo_zu_user_Bed_t& target,
                                 const vimo::memory::Manager& manager);

[[nodiscard]] bool copy_object_group(const vimo_zu_user_ObjectGroup_t& source, vimo_zu_user_ObjectGroup_t& target,
                                     const vimo::memory::Manager& manager);

// One element of a switch group: names, optional language, index and the
// two reference lists.
[[nodiscard]] bool copy_named_with_language(const vimo_zu_user_SwitchGroupElement_t& source,
                                            vimo_zu_user_SwitchGroupElement_t& target,
                                            const vimo::memory::Manager& manager);

}  // namespace vimo::vpm::v1

namespace vimo::v3denc::v1::vpm {

// A switch group of a user block: index, names, then its elements (one
// request of count element records, alignment 8).
[[nodiscard]] bool to_c_record(vimo_zu_user_SwitchGroup_t& out, const vimo_zu_user_SwitchGroup_t& source,
                               const vimo::memory::Manager& manager);

// The identity of an encoder: the first two texts, the four numbers, then
// the build text. A text that cannot be copied ends the copy there, the rest
// left cleared; `out` then holds a null text where the source has one.
void to_c_string_record(vimo_zu_synchro_EncoderVersion_t& out, const vimo_zu_synchro_EncoderVersion_t& source,
                        const vimo::memory::Manager& manager);

}  // namespace vimo::v3denc::v1::vpm

namespace vimo::vpm::v1 {

// False for a tag above 4 (after the tag is written) and when the payload of
// another vendor's extension cannot be obtained.
[[nodiscard]] bool copy_tagged(const vimo_zu_user_Extension_t& source, vimo_zu_user_Extension_t& target,
                               const vimo::memory::Manager& manager);

// `count` zero-filled records of T in one request with the given alignment,
// the count stored. An empty list is one request too when `request_empty`
// (its null result is no failure), else it requests nothing. A count too
// large for one request, or a refused request for a non-empty list, fails
// and leaves the target empty.
template <typename T>
[[nodiscard]] bool request_records(vimo::Vector<T>& target, uint64_t count, const vimo::memory::Manager& manager,
                                   uint32_t alignment, bool request_empty) {
  target.count = 0;
  target.data = nullptr;
  if (count == 0 && !request_empty) return true;
  if (count > UINT32_MAX / sizeof(T)) return false;
  void* memory = manager.allocate(count * sizeof(T), alignment);
  target.data = static_cast<T*>(memory);
  if (memory == nullptr) return count == 0;
  if (count != 0) std::memset(memory, 0, count * sizeof(T));
  target.count = count;
  return true;
}

// The storage of a copy of `source`: one request of count records of T with
// the given alignment (also for count 0), zero-filled, the count stored. A
// refused request for a non-empty list, or a source with a count but no
// records, fails.
template <typename T, typename S>
[[nodiscard]] bool request_list(vimo::Vector<T>& target, const vimo::Vector<S>& source,
                                const vimo::memory::Manager& manager, uint32_t alignment = 8) {
  if (source.count != 0 && source.data == nullptr) {
    target.count = 0;
    target.data = nullptr;
    return false;
  }
  return request_records(target, source.count, manager, alignment, true);
}

// A three-character language code; an absent one leaves the target as it is.
inline void copy_language(vimo::Optional<char[3]>& target, const vimo::Optional<char[3]>& source) noexcept {
  if (!source.has_value()) return;
  target.valid = 1;
  std::memcpy(target.value, source.value, 3);
}

// What a user object group takes over from an object group of the stream or
// of another user block: its content language, its interactivity and its
// rendering flags. Index, names, object count and quality are the caller's.
// Absent optionals leave the (cleared) target's members as they are.
template <typename Source>
void copy_object_group_settings(vimo_zu_user_ObjectGroup_t& target, const Source& source,
                                const vimo::Optional<char[3]>& content_language) noexcept {
  copy_language(target.content_language, content_language);
  if (source.gain_interactivity.has_value()) target.gain_interactivity = {1, source.gain_interactivity.value};
  if (source.position_interactivity.has_value())
    target.position_interactivity = {1, source.position_interactivity.value};
  target.allow_binaural_rendering = source.allow_binaural_rendering;
  target.compensate_head_movement = source.compensate_head_movement;
}

// A list of plain records (references, indices, bytes).
template <typename T>
[[nodiscard]] bool copy_plain_list(vimo::Vector<T>& target, const vimo::Vector<T>& source,
                                   const vimo::memory::Manager& manager, uint32_t alignment) {
  if (!request_list(target, source, manager, alignment)) return false;
  if (source.count != 0) std::memcpy(target.data, source.data, source.count * sizeof(T));
  return true;
}

// A text of length + 1 bytes with alignment 1; a null text stays null.
[[nodiscard]] bool copy_text(const char*& target, const char* source, const vimo::memory::Manager& manager) noexcept;

// The members a user block and the block of a codec configuration box share:
// codec, bit depth, transport flag, default programme indices, then the five
// lists with every record in them. Programmes go through `copy_program`
// (target, source, manager), as the two blocks' programmes differ.
template <typename Target, typename Source, typename CopyProgram>
[[nodiscard]] bool copy_block_members(Target& target, const Source& source, const vimo::memory::Manager& manager,
                                      CopyProgram copy_program) {
  target.codec = source.codec;
  target.bit_depth = source.bit_depth;
  target.is_transport_mode = source.is_transport_mode;
  target.default_program_idx = source.default_program_idx;
  target.default_binaural_program_idx = source.default_binaural_program_idx;

  if (!request_list(target.programs, source.programs, manager)) return false;
  for (uint64_t i = 0; i < source.programs.count; ++i)
    if (!copy_program(target.programs.data[i], source.programs.data[i], manager)) return false;

  if (!request_list(target.beds, source.beds, manager)) return false;
  for (uint64_t i = 0; i < source.beds.count; ++i)
    if (!copy_user_bed(source.beds.data[i], target.beds.data[i], manager)) return false;

  if (!request_list(target.object_groups, source.object_groups, manager)) return false;
  for (uint64_t i = 0; i < source.object_groups.count; ++i)
    if (!copy_object_group(source.object_groups.data[i], target.object_groups.data[i], manager)) return false;

  if (!request_list(target.switch_groups, source.switch_groups, manager)) return false;
  for (uint64_t i = 0; i < source.switch_groups.count; ++i)
    if (!::vimo::v3denc::v1::vpm::to_c_record(target.switch_groups.data[i], source.switch_groups.data[i], manager))
      return false;

  if (!request_list(target.extensions, source.extensions, manager)) return false;
  for (uint64_t i = 0; i < source.extensions.count; ++i)
    if (!copy_tagged(source.extensions.data[i], target.extensions.data[i], manager)) return false;
  return true;
}

// A programme of a codec configuration box with all it holds: names, the
// three reference lists, loudness, kind and quality. Bound to its target and
// manager; called with the source.
struct copy_synchro_program {
  vimo_zu_synchro_Program_t& target;
  const vimo::memory::Manager& manager;

  [[nodiscard]] bool operator()(const vimo_zu_synchro_Program_t& source) const;
};

// The block of a codec configuration box: the shared members, its programmes
// by copy_synchro_program. False also for a bed configuration or extension
// tag without an alternative.
struct copy_synchro_block {
  vimo_zu_synchro_Block_t& target;
  const vimo::memory::Manager& manager;

  [[nodiscard]] bool operator()(const vimo_zu_synchro_Block_t& source) const;
};

// A codec configuration box: both stream infos, then its block.
[[nodiscard]] bool copy_vzud_box(const vimo_zu_mp4_VzudBox_t& source, vimo_zu_mp4_VzudBox_t& target,
                                 const vimo::memory::Manager& manager);

// The stream description a Zu encode hands out: the encoder's identity (its
// three texts copied), then the codec configuration box. Each part of the
// target is cleared just before it is written.
[[nodiscard]] bool copy_stream_description(const vimo_zu_synchro_Metadata_t& source, vimo_zu_synchro_Metadata_t& target,
                                           const vimo::memory::Manager& manager);

}  // namespace vimo::vpm::v1
