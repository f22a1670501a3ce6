/*
 * Copies user-block and codec-box records member by member, giving lists and texts new storage
 * from the Manager. copy_stream_description copies the encoder identity, then the box; the box's
 * block goes through copy_block_members, which calls back into the bed, group and extension
 * copiers here. Argument order varies: names, texts and switch groups take the target first, while
 * beds, object groups, switch group elements, extensions and boxes take the source first.
 */
#include "comp/zu/user/record_copy.h"

#include <cstring>

#include "comp/vpm/copy.h"

namespace vimo::vpm::v1 {
namespace {

using vimo::memory::Manager;

// Zeroes the whole object, padding and absent optionals included. The copiers below skip an absent
// member instead of writing it, so without this step old bytes would remain as a value.
template <typename T>
void clear(T& record) noexcept {
  std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

}  // namespace

bool copy_text(const char*& target, const char* source, const Manager& manager) noexcept {
  // Nulling first makes a refused request and a null source look alike in the target; the return
  // value tells them apart.
  target = nullptr;
  if (source == nullptr) return true;
  // The terminator is part of the request: "Drums" takes 6 bytes.
  const uint64_t size = std::strlen(source) + 1;
  void* memory = manager.allocate(size, 1);
  if (memory == nullptr) return false;
  std::memcpy(memory, source, size);
  target = static_cast<const char*>(memory);
  return true;
}

bool copy_names(vimo::Vector<vimo_zu_user_Name_t>& target, const vimo::Vector<vimo_zu_user_Name_t>& source,
                const Manager& manager) {
  if (!request_list(target, source, manager)) return false;
  // The count already covers all entries here; if a text fails, the zero-filled entries after it
  // keep null texts.
  for (uint64_t i = 0; i < source.count; ++i) {
    std::memcpy(target.data[i].lang, source.data[i].lang, 3);
    if (!copy_text(target.data[i].value, source.data[i].value, manager)) return false;
  }
  return true;
}

bool copy_user_bed(const vimo_zu_user_Bed_t& source, vimo_zu_user_Bed_t& target, const Manager& manager) {
  // Source and target must be different objects, as this would wipe the source before it is read.
  clear(target);
  target.idx = source.idx;
  if (!copy_names(target.names, source.names, manager)) return false;
  target.allow_binaural_rendering = source.allow_binaural_rendering;
  target.compensate_head_movement = source.compensate_head_movement;
  if (source.gain_interactivity.has_value()) target.gain_interactivity = {1, source.gain_interactivity.value};
  target.config.tag = source.config.tag;
  // Just the alternative named by the tag is read. Tag 2, for example, ends in the default branch
  // with quality still zero.
  switch (source.config.tag) {
    case VIMO_ZU_USER_BED_CONFIG_Channels:
      target.config.channels.primary_layout = source.config.channels.primary_layout;
      if (source.config.channels.binauralized_layout.has_value())
        target.config.channels.binauralized_layout = {1, source.config.channels.binauralized_layout.value};
      break;
    case VIMO_ZU_USER_BED_CONFIG_Ambisonics:
      target.config.ambisonics = source.config.ambisonics;
      break;
    default:
      return false;
  }
  target.quality = source.quality;
  return true;
}

bool copy_object_group(const vimo_zu_user_ObjectGroup_t& source, vimo_zu_user_ObjectGroup_t& target,
                       const Manager& manager) {
  clear(target);
  target.idx = source.idx;
  if (!copy_names(target.names, source.names, manager)) return false;
  target.nr_objects = source.nr_objects;
  copy_object_group_settings(target, source, source.content_language);
  target.quality = source.quality;
  return true;
}

bool copy_named_with_language(const vimo_zu_user_SwitchGroupElement_t& source,
                              vimo_zu_user_SwitchGroupElement_t& target, const Manager& manager) {
  clear(target);
  if (!copy_names(target.names, source.names, manager)) return false;
  copy_language(target.language, source.language);
  target.idx = source.idx;
  // If the first list fails, the second is not requested and stays empty from the clear.
  return copy_plain_list(target.object_groups, source.object_groups, manager, 4) &&
         copy_plain_list(target.beds, source.beds, manager, 4);
}

bool copy_tagged(const vimo_zu_user_Extension_t& source, vimo_zu_user_Extension_t& target, const Manager& manager) {
  clear(target);
  target.tag = source.tag;
  switch (source.tag) {
    case VIMO_ZU_USER_EXTENSION_VimoMatic:
      target.vimo_matic = source.vimo_matic;
      return true;
    case VIMO_ZU_USER_EXTENSION_VimoHeadphones:
      target.vimo_headphones = source.vimo_headphones;
      return true;
    case VIMO_ZU_USER_EXTENSION_VimoEncoderVersion:
      target.vimo_encoder_version = source.vimo_encoder_version;
      return true;
    case VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime:
      target.vimo_encoding_date_time = source.vimo_encoding_date_time;
      return true;
    case VIMO_ZU_USER_EXTENSION_Unknown:
      // Copied one by one: assigning the whole record would take over the payload pointer and
      // leave the target sharing the source's bytes.
      target.unknown.vendor = source.unknown.vendor;
      target.unknown.vendor_category = source.unknown.vendor_category;
      return copy_plain_list(target.unknown.payload, source.unknown.payload, manager, 1);
    default:
      return false;
  }
}

bool copy_synchro_program::operator()(const vimo_zu_synchro_Program_t& source) const {
  clear(target);
  target.idx = source.idx;
  target.profile = source.profile;
  target.is_native_content = source.is_native_content;
  if (!copy_names(target.names, source.names, manager) || !copy_plain_list(target.beds, source.beds, manager, 4) ||
      !copy_plain_list(target.object_groups, source.object_groups, manager, 4) ||
      !copy_plain_list(target.switch_group_idxs, source.switch_group_idxs, manager, 4))
    return false;
  if (source.loudness.has_value()) {
    target.loudness.valid = 1;
    if (!copy_loudness(target.loudness.value, source.loudness.value)) return false;
  }
  if (source.kind.has_value()) target.kind = {1, source.kind.value};
  target.quality = source.quality;
  return true;
}

bool copy_synchro_block::operator()(const vimo_zu_synchro_Block_t& source) const {
  clear(target);
  // copy_block_members calls its copier with target, source and manager; the lambda turns that
  // into a copy_synchro_program bound to the target and called with the source.
  return copy_block_members(target, source, manager,
                            [](vimo_zu_synchro_Program_t& to, const vimo_zu_synchro_Program_t& from, const Manager& m) {
                              return copy_synchro_program{to, m}(from);
                            });
}

bool copy_vzud_box(const vimo_zu_mp4_VzudBox_t& source, vimo_zu_mp4_VzudBox_t& target, const Manager& manager) {
  // Only these three members are written, and the block is the one part cleared on the way;
  // copy_stream_description zeroes the whole box before it calls this.
  target.maximum_stream_info = source.maximum_stream_info;
  target.current_stream_info = source.current_stream_info;
  return copy_synchro_block{target.block, manager}(source.block);
}

bool copy_stream_description(const vimo_zu_synchro_Metadata_t& source, vimo_zu_synchro_Metadata_t& target,
                             const Manager& manager) {
  const vimo_zu_synchro_EncoderVersion_t& from = source.encoder_version;
  // A reference, so the checks below see the target after the copy has run.
  const vimo_zu_synchro_EncoderVersion_t& to = target.encoder_version;
  ::vimo::v3denc::v1::vpm::to_c_string_record(target.encoder_version, from, manager);
  // The identity's copy reports nothing: a text it could not copy is null
  // where the source has one.
  auto copied = [](const char* copy, const char* original) { return original == nullptr || copy != nullptr; };
  // This test works because the identity is cleared first: a refused text is null instead of an
  // old pointer. With a source library of "abc" and a refused request, to.library is null and the
  // copy fails before the box is begun.
  if (!copied(to.library, from.library) || !copied(to.interface, from.interface) ||
      !copied(to.build_hash, from.build_hash))
    return false;
  clear(target.vzud_box);
  return copy_vzud_box(source.vzud_box, target.vzud_box, manager);
}

}  // namespace vimo::vpm::v1

namespace vimo::v3denc::v1::vpm {

using ::vimo::memory::Manager;
using ::vimo::vpm::v1::clear;
using ::vimo::vpm::v1::copy_text;

bool to_c_record(vimo_zu_user_SwitchGroup_t& out, const vimo_zu_user_SwitchGroup_t& source, const Manager& manager) {
  clear(out);
  out.idx = source.idx;
  if (!::vimo::vpm::v1::copy_names(out.names, source.names, manager)) return false;
  if (!::vimo::vpm::v1::request_list(out.elements, source.elements, manager)) return false;
  // Elements not reached after a failure are still zero-filled, so they hold no stray pointers.
  for (uint64_t i = 0; i < source.elements.count; ++i)
    if (!::vimo::vpm::v1::copy_named_with_language(source.elements.data[i], out.elements.data[i], manager))
      return false;
  return true;
}

void to_c_string_record(vimo_zu_synchro_EncoderVersion_t& out, const vimo_zu_synchro_EncoderVersion_t& source,
                        const Manager& manager) {
  clear(out);
  // Both texts come before the numbers, so a refusal here leaves the numbers zero, while a refused
  // build text leaves them in place.
  if (!copy_text(out.library, source.library, manager) || !copy_text(out.interface, source.interface, manager)) return;
  out.major = source.major;
  out.minor = source.minor;
  out.patch = source.patch;
  out.beta = source.beta;
  (void)copy_text(out.build_hash, source.build_hash, manager);
}

}  // namespace vimo::v3denc::v1::vpm
