#pragma once
// Coding-tool, quality and block-size checks of the configured plan, the
// sample-rate scaling plan and the low-rate marks.

#include <cstdint>
#include <optional>
#include <vector>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// Coding-tool, quality and block-size checks.
vimo_ReturnCode_t check_coding_references(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t plan_sample_rate_scaling(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t add_sasc_bed_entries(ConcurrentConfig& config, uint64_t bed, uint64_t variant,
                                       const std::vector<uint64_t>& object_groups, bool vc_coded);

vimo_ReturnCode_t check_qualities_and_totals(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t mark_low_rate_entries(ConcurrentConfig& config, Plan& plan);

}  // namespace vimo::v3denc::v1::encode::zu
