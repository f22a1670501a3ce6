#pragma once

#include <cstdint>
#include <string>

namespace vimo::zu::layout {

// A channel layout as text: the layout's name when it has one ("5.1"),
// otherwise the short labels of its channels (bits 0..30, rising) joined by
// `separator`, or "<none>" when no channel bit is set.
std::string describe(uint32_t mask, std::string separator);

}  // namespace vimo::zu::layout
