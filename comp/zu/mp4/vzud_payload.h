#pragma once
// The payload of the "vzud" box: the codec configuration of a Zu track in a
// compact bit-packed form, big-endian. The writers put it into every movie
// box; the reader takes it back from any bytes.

#include <cstdint>

#include "comp/zu/mp4/writer/binary.h"
#include "comp/zu/synchro/vzud_box.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::mp4 {

// The bytes write_vzud_payload writes for `box`.
uint64_t vzud_payload_size(const VzudBox& box);

// Whether every value of `box` fits its field: at most 255 entries in every
// list and every count byte, indices, profiles, object counts and the codec
// fields below 256, enumerations and flags within their bits, gain ranges and
// loudness levels within theirs.
[[nodiscard]] bool vzud_payload_fits(const VzudBox& box);

// Writes exactly vzud_payload_size(box) bytes. A box that does not fit its
// fields is refused before anything is written; a span too short fails with
// the shortage line (the bytes before it stay written).
[[nodiscard]] bool write_vzud_payload(ByteSpan& span, const VzudBox& box);

// Fills `box` from the span (its begin advances), allocating every list and
// name text from `manager`. Fields the payload does not carry are left as
// they were, except as told: the current target and the maximum average
// rate become 0, each top-level element's idx its position. False on any
// shortage or a refused allocation; the box is then partly filled and what
// was allocated stays with the manager.
[[nodiscard]] bool read_vzud_payload(ConstByteSpan& span, VzudBox& box, const memory::Manager& manager);

}  // namespace vimo::zu::mp4
