#pragma once

#include <cstdint>

namespace vimo::zu::user {

// The enumerator name of a block-size id ("BS_400_402", "Reserved", "Custom"),
// or `fallback` for a value without one.
const char* block_size_id_name(uint32_t id, const char* fallback);

}  // namespace vimo::zu::user
