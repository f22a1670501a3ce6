#pragma once
// The parametric coding set-up of one coding group.

#include <cstdint>
#include <optional>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// Moves what the coding group `entry_id` (lossless, transparent or lossy)
// codes of the requested (and, to meet its bit rate, further) beds and
// object groups to parametric coding steps in front of it. 0 when done
// or nothing is needed; 1 on failure; the estimator's code.
vimo_ReturnCode_t setup_parametric_coding(ConcurrentConfig& config, const ParametricVisit& visit, uint64_t entry_id);

}  // namespace vimo::v3denc::v1::encode::zu
