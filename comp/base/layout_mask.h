#pragma once
// Small facts about channel masks (bit n = channel id n) that the downmix
// planner and the channel mix reason with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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

// The scalable layers of a bed layout: the core (M, C or the L/R pair), the
// first enhancement (ear-level channels without Cs, LC and RC, plus T, TL,
// TR, LFE and LFE2), the second (adds HL, HR, HC, HLs and HRs) and the full
// mask. Each layer holds the one before it.
struct MaskLayers {
  uint32_t base = 0;
  uint32_t layer1 = 0;
  uint32_t layer2 = 0;
  uint32_t full = 0;

  friend bool operator==(const MaskLayers&, const MaskLayers&) = default;
};

inline constexpr uint32_t kLayer1Mask = 0xFC1011BF;
inline constexpr uint32_t kLayer2Mask = 0xFC107FBF;
inline constexpr uint32_t kWithoutLfeMask = 0xFFEFFFF7;  // all but LFE and LFE2

// A mask that is neither of the mono or centre family nor holds L and R has
// no core: all four layers are the mask itself.
MaskLayers classify_mask_simple(uint32_t mask);
// As classify_mask_simple, on the mask without LFE and LFE2 when
// `drop_lfe` is set.
MaskLayers classify_mask(bool drop_lfe, uint32_t mask);

// The standard loudspeaker layouts, in this order: stereo, 2.1, quad, 5.0,
// 5.1, 7.0, 7.1 (also the walk order of the VimoCodec carriers).
inline constexpr std::array<uint32_t, 7> kStandardLayoutMasks = {0x3, 0xB, 0x33, 0x37, 0x3F, 0x1B7, 0x1BF};

struct StandardLayouts {
  std::array<uint32_t, 7> flags{};  // 32-bit booleans, one per standard layout

  bool has(std::size_t i) const { return i < flags.size() && flags[i] != 0; }
  friend bool operator==(const StandardLayouts&, const StandardLayouts&) = default;
};

// The standard layouts whose channels all lie in `mask`, each also allowed
// by `restriction` when one is given.
StandardLayouts contained_layouts(const std::optional<StandardLayouts>& restriction, uint32_t mask);

// Without LFE and LFE2 the mask is exactly M or exactly C.
[[nodiscard]] bool is_front_or_surround_family(uint32_t mask);

}  // namespace vimo::layout

namespace vimo::zu {

// 1 for mono, centre or stereo layouts, 2 for ear-level multichannel, 3 for
// layouts with height or bottom channels; T, TL and TR do not count.
uint32_t layout_kind_of(uint32_t mask);

}  // namespace vimo::zu
