#pragma once

#include <cstdint>

namespace vimo {

// The name of a known speaker layout (a mask of vimo_channel_Id_t bits), or
// `fallback` (which may be null) for any other mask.
const char* speaker_layout_name(uint32_t mask, const char* fallback);

}  // namespace vimo
