#pragma once
// The decoder's four process-wide settings (0 = unset) and the decoder
// profile they select.

#include <cstdint>
#include <optional>

namespace vimo::zu::decoder {

// The effective value of setting `index`: an accepted override, else an
// accepted default, else 0; 0 for an index of 4 or more.
uint32_t setting_value(uint32_t index);

// Profile 0 to 3 from setting 2 (0 or 6 -> 0, 7 -> 1, 8 -> 2, 9 -> 3); none
// when profile handling is disabled (5).
std::optional<uint32_t> supported_profile();

}  // namespace vimo::zu::decoder
