#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "service/tables/speaker_layouts.h"

// The orders in which files carry the channels of a speaker layout, as lists
// of channel label ids: the same conventions the layout answer lists (ITU,
// SMPTE, Pro Tools and the two files of a dual set), and the default label
// lists of the low and high file of a dual set.
enum class channel_order_kind { itu, smpte, proTools, dualItu, dualSmpte, dualProTools };

// The file order of a layout under a convention: the layout's channels in
// the sequence of the convention's list, followed by any channel the list
// lacks in the layout's own order. Empty for a layout without channels and
// for channel counts that have no file order (15, and above 16 but for the
// 24 channels of 22.2).
std::vector<std::int32_t> layoutFileOrder(LayoutId layoutId, channel_order_kind kind);

// Default labels of the low (main) and high (height) file of a dual set,
// and the 8-label low lists of the SMPTE and Pro Tools conventions.
inline constexpr std::array<std::int32_t, 12> defaultLowFileLabels{0, 2, 1, 8, 23, 24, 5, 7, 3, 4, 21, 22};
inline constexpr std::array<std::int32_t, 6> defaultHighFileLabels{9, 11, 10, 17, 12, 13};
inline constexpr std::array<std::int32_t, 8> smpteLowFileLabels{0, 2, 1, 8, 3, 4, 5, 7};
inline constexpr std::array<std::int32_t, 8> proToolsLowFileLabels{0, 1, 2, 3, 4, 5, 7, 8};
