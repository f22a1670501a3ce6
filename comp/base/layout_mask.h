#pragma once
// Small facts about channel masks (bit n = channel id n) that the downmix
// planner and the channel mix reason with.

#include <cstdint>

namespace vimo::layout {

// True when the mask holds both or neither channel of each of the pairs
// L/R, Ls/Rs, Lb/Rb, HL/HR, HLs/HRs, HLb/HRb, LC/RC and BL/BR. BLs/BRs,
// Lw/Rw and TL/TR are folded as pairs too but a lone one is accepted.
bool is_pair_complete(uint32_t mask);

}  // namespace vimo::layout

namespace vimo::zu {

// 1 for mono, centre or stereo layouts, 2 for ear-level multichannel, 3 for
// layouts with height or bottom channels; T, TL and TR do not count.
uint32_t layout_kind_of(uint32_t mask);

}  // namespace vimo::zu
