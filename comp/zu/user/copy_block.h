#pragma once
// The user block of a stream copied into the form the codec configuration box
// carries. The encoder's Zu back-end builds the user block with the
// BlockBuilder, whose memory is rebuilt at every build, and keeps this copy in
// its box instead; it then fills the qualities and the programmes' loudness
// from its own settings.

#include "comp/base/zu/user_types.h"
#include "comp/zu/synchro/block.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::synchro {

// Clears `target`, copies the codec, bit depth, transport flag and default
// programme indices (the sample rate and block size travel in the box's
// stream information, not here), then every list with its nested lists and
// texts through `manager`. A programme's loudness, kind and quality stay
// cleared. False at the first refused request or unknown union tag; the
// target is then partly filled and its memory stays with the manager.
[[nodiscard]] bool copy_block(Block& target, const user::Block& source, const memory::Manager& manager);

}  // namespace vimo::zu::synchro
