#pragma once
// The smaller layout a bed layout is folded into.

#include <cstdint>
#include <optional>

namespace vimo::vpm::v1::model {

// The target layout of a channel mask (LFE channels carried over), or empty
// when the layout has none.
[[nodiscard]] std::optional<uint32_t> downmix_target(uint32_t layout);

}  // namespace vimo::vpm::v1::model
