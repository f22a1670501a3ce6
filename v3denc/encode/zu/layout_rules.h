#pragma once
// Layout rules of the Zu encode configuration: the rate factor of a sample
// rate and the carrier layout that parametric channel coding uses for a bed
// layout.

#include <cstdint>
#include <optional>

#include "comp/zu/config/rules.h"

namespace vimo::v3denc::v1::encode::zu {

using vimo::zu::sample_rate_factor;

// The carrier of a bed layout (its LFE channels kept): a fixed table for the
// 5.0/7.0 families with heights, else the layout without its elevated
// channels, or L R for ear-level layouts; false for layouts without a
// complete L/R core. `carrier` is written only on success.
[[nodiscard]] bool pcc_carrier_layout(uint32_t mask, uint32_t& carrier);

}  // namespace vimo::v3denc::v1::encode::zu
