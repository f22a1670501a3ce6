/*
 * Clears the target and leaves the walk over the lists to copy_block_members, which takes
 * copy_program as its step for one programme; there the && chain ends at the first list that
 * fails, leaving later ones uncopied.
 */
#include "comp/zu/user/copy_block.h"

#include <cstring>

#include "comp/zu/user/record_copy.h"

namespace vimo::zu::synchro {
namespace {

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

bool copy_block(Block& target, const user::Block& source, const memory::Manager& manager) {
  // Overwrites old list pointers without releasing them, so a reused target relies on its manager
  // to free them.
  std::memset(static_cast<void*>(&target), 0, sizeof(target));
  return vpm::v1::copy_block_members(target, source, manager, copy_program);
}

}  // namespace vimo::zu::synchro
