/*
 * Copies a user block into the block form used for synchro, taking memory for its lists from the
 * given manager. Plain fields come first, then each list is requested at the source's length and
 * filled entry by entry, with nested lists copied by the shared record helpers. The first failure
 * ends the copy.
 */
#include "comp/zu/synchro/copy_block.h"

#include <cstring>

#include "comp/zu/user/record_copy.h"

namespace vimo::zu::synchro {
namespace {

// The lists are copied in a chain of && operators, so a failed one stops those after it.
bool copy_program(Program& target, const user::Program& source, const memory::Manager& manager) {
  target.idx = source.idx;
  target.profile = source.profile;
  target.is_native_content = source.is_native_content;
  // Loudness, kind and quality are the encoder's to fill: they stay cleared.
  return vpm::v1::copy_names(target.names, source.names, manager) &&
         vpm::v1::copy_plain_list(target.beds, source.beds, manager, 4) &&
         vpm::v1::copy_plain_list(target.object_groups, source.object_groups, manager, 4) &&
         vpm::v1::copy_plain_list(target.switch_group_idxs, source.switch_group_idxs, manager, 4);
}

}  // namespace

// On false the target keeps whatever was copied so far; nothing is undone here.
bool copy_block(Block& target, const user::Block& source, const memory::Manager& manager) {
  // Clearing first leaves the lists not yet reached empty if a later step fails. Earlier contents
  // are overwritten without being released, so target must not own anything.
  std::memset(static_cast<void*>(&target), 0, sizeof(target));
  target.codec = source.codec;
  target.bit_depth = source.bit_depth;
  target.is_transport_mode = source.is_transport_mode;
  target.default_program_idx = source.default_program_idx;
  target.default_binaural_program_idx = source.default_binaural_program_idx;

  // The request has to succeed before the loop, which writes into target's entries by the source's
  // count. An empty source list skips the loop.
  if (!vpm::v1::request_list(target.programs, source.programs, manager)) return false;
  for (uint64_t i = 0; i < source.programs.count; ++i)
    if (!copy_program(target.programs.data[i], source.programs.data[i], manager)) return false;

  if (!vpm::v1::request_list(target.beds, source.beds, manager)) return false;
  for (uint64_t i = 0; i < source.beds.count; ++i)
    if (!vpm::v1::copy_user_bed(source.beds.data[i], target.beds.data[i], manager)) return false;

  if (!vpm::v1::request_list(target.object_groups, source.object_groups, manager)) return false;
  for (uint64_t i = 0; i < source.object_groups.count; ++i)
    if (!vpm::v1::copy_object_group(source.object_groups.data[i], target.object_groups.data[i], manager)) return false;

  if (!vpm::v1::request_list(target.switch_groups, source.switch_groups, manager)) return false;
  for (uint64_t i = 0; i < source.switch_groups.count; ++i)
    if (!vpm::v1::copy_switch_group(source.switch_groups.data[i], target.switch_groups.data[i], manager)) return false;

  if (!vpm::v1::request_list(target.extensions, source.extensions, manager)) return false;
  for (uint64_t i = 0; i < source.extensions.count; ++i)
    if (!vpm::v1::copy_tagged(source.extensions.data[i], target.extensions.data[i], manager)) return false;
  return true;
}

}  // namespace vimo::zu::synchro
