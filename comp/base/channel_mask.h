#pragma once
// Counting and classifying channel masks: bit n is set when the channel of
// id n (0-30) is present; bit 31 is never a channel.

#include <cstdint>

#include "core/std/types.h"

namespace vimo {

// Centre, LFE and LFE2.
inline constexpr uint32_t kCentreAndLfeMask = 0x10000C;
// Height, top and bottom channels.
inline constexpr uint32_t kElevatedMask = 0x33E3FE00;
// Ear-level channels beyond the front pair: C, Ls, Rs, Cs, Lb, Rb, LC, RC, Lw, Rw.
inline constexpr uint32_t kHorizontalMask = 0xC0C01F4;

// Whether the channel of id `id` is one of the two low-frequency channels.
inline constexpr bool is_lfe_channel(uint32_t id) { return id == VIMO_CHANNEL_ID_LFE || id == VIMO_CHANNEL_ID_LFE2; }

// The number of channels in the mask (bit 31 ignored): 0 to 31.
int channel_mask_count(uint32_t mask);

// 0: no main channels (only C, LFE, LFE2, or none); 3: an elevated layer;
// 2: ear-level surround, or a centre with other channels; 1: L and/or R,
// possibly with LFE; 0 otherwise (M, bit 31).
int channel_mask_class(uint32_t mask);

}  // namespace vimo
