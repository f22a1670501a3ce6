#pragma once
// Pieces of the encoder's function table that other parts of the library
// plug into.

#include <cstdint>
#include <functional>

#include "comp/base/time/range.h"
#include "core/std/return_code.h"

namespace vimo::v3denc::v1::api {

// The range hook of the metadata-update slots: every range is accepted.
bool accept_all(const void* payload, const time::Range& range);

// The planning behind the table's query: the total bit rate the Zu
// configuration gives one encode of that shape. The table checks the rate and
// the coding type first; while nothing is installed it answers 5.
using QueryFunction = std::function<vimo_ReturnCode_t(uint64_t& figure, uint32_t channel_mask, uint32_t object_count,
                                                      uint32_t sample_rate, uint32_t block_size,
                                                      uint32_t waveform_coding_type, int32_t quality)>;
QueryFunction& query_function();

}  // namespace vimo::v3denc::v1::api
