#pragma once
// Stream grouping: the runs of streams coded alike become the plan's coding
// entries.

#include <cstdint>
#include <optional>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// The coding kind of a waveform coding type (0 to 3 keep their value);
// none for another value.
std::optional<int32_t> coding_kind(int32_t waveform_coding_type);

vimo_ReturnCode_t group_streams(ConcurrentConfig& config, Plan& plan);

vimo_ReturnCode_t add_group_entries(ConcurrentConfig& config, Plan& plan, const StreamList& streams,
                                    const StreamSettings& settings, std::optional<uint64_t>& link,
                                    uint64_t rate_parameter);

vimo_ReturnCode_t prune_empty_entries(Plan& plan);

}  // namespace vimo::v3denc::v1::encode::zu
