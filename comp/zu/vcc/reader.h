#pragma once
// Reading the vcc payload of one access unit: the twin of payload::write.
// The bytes come from outside, so every count is checked against the bits
// left and its limit before anything is allocated for it.

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/vcc/payload.h"

namespace vimo::zu::vcc {

// Reads one payload into `out` with the carrier order, block size and rate
// divisor of `context` (the writer's context); the elements take the
// carrier order's channel ids. False on the first invalid or missing field;
// what was read so far stays in `out`.
[[nodiscard]] bool read_vcc_payload(bitstream::Reader& reader, payload::Encoder& out, const payload::Context& context);

}  // namespace vimo::zu::vcc
