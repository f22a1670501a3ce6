#pragma once
// Small facts about channel masks (bit n = channel id n) that the downmix
// planner and the channel mix reason with.

#include <cstdint>

namespace vimo::layout {

namespace ch {

// Short names of the channel ids for the bit arithmetic on masks.
enum Ch : int32_t {
  L = 0,
  R = 1,
  C = 2,
  LFE = 3,
  Ls = 4,
  Rs = 5,
  Cs = 6,
  Lb = 7,
  Rb = 8,
  HL = 9,
  HR = 10,
  HC = 11,
  T = 12,
  HLs = 13,
  HRs = 14,
  HCs = 15,
  HLb = 16,
  HRb = 17,
  LC = 18,
  RC = 19,
  LFE2 = 20,
  BL = 21,
  BR = 22,
  BC = 23,
  BLs = 24,
  BRs = 25,
  Lw = 26,
  Rw = 27,
  TL = 28,
  TR = 29,
  M = 30,
};

}  // namespace ch

// True when the mask holds both or neither channel of each of the pairs
// L/R, Ls/Rs, Lb/Rb, HL/HR, HLs/HRs, HLb/HRb, LC/RC and BL/BR. BLs/BRs,
// Lw/Rw and TL/TR are folded as pairs too but a lone one is accepted.
[[nodiscard]] bool is_pair_complete(uint32_t mask);

}  // namespace vimo::layout

namespace vimo::zu {

// 1 for mono, centre or stereo layouts, 2 for ear-level multichannel, 3 for
// layouts with height or bottom channels; T, TL and TR do not count.
uint32_t layout_kind_of(uint32_t mask);

}  // namespace vimo::zu
