#pragma once
// The encoder's static query: the total bit rate a one-encode Zu document of
// a given shape would be configured with, answered without an encoder.

#include <cstdint>
#include <optional>

#include "core/std/return_code.h"
#include "v3denc/encode/plan.h"

namespace vimo::v3denc::v1::encoder {

// Either a value or a code; exactly one is engaged.
struct QueryResult {
  std::optional<uint64_t> value;
  vimo_ReturnCode_t code = VIMO_RC_OK;

  bool has_value() const { return value.has_value(); }
};

// The configured total bit rate (kbit/s) of one Zu encode of a bed with the
// channels of `channel_mask` (bits 0 to 30) and, when `object_count` is not
// 0, one object group of that many objects, at `sample_rate` with
// `block_size`, coded with one encode group of `waveform_coding_type` (1 or
// 2) and `quality`. Codes: 146 for an unsupported rate, 155 for another
// coding type, the initialisation's code, 1 when no single plan results.
QueryResult query_single_encode(uint32_t channel_mask, uint32_t object_count, uint32_t sample_rate, uint32_t block_size,
                                uint32_t waveform_coding_type, int32_t quality);

// The published form: stores the answer through `out` and returns 0; any
// other outcome (also an answer that does not fit 32 bits, which would
// otherwise be reported truncated) returns its code and leaves `out` alone.
vimo_ReturnCode_t query_single_encode_u32(uint32_t* out, uint32_t channel_mask, uint32_t object_count,
                                          uint32_t sample_rate, uint32_t block_size, uint32_t waveform_coding_type,
                                          int32_t quality);

}  // namespace vimo::v3denc::v1::encoder
