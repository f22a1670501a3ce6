/*
 * Answers questions about channel masks with plain bit arithmetic, keeping no state. The layer
 * split picks a core by family and cuts the mask with fixed layer masks, while the standard
 * layouts are found by subset tests.
 */
#include "comp/base/layout_mask.h"

#include "comp/base/channel_mask.h"

namespace vimo::layout {

bool is_pair_complete(uint32_t mask) {
  // Bit n of x is set when channels n and n + 1 differ; the checked pairs
  // start at these ids.
  constexpr uint32_t kPairLeftBits =
      (1u << 0) | (1u << 4) | (1u << 7) | (1u << 9) | (1u << 13) | (1u << 16) | (1u << 18) | (1u << 21);
  // With L alone, 0x1 ^ 0x0 sets bit 0 and the mask fails; with L and R, 0x3 ^ 0x1 leaves bit 0
  // clear.
  const uint32_t x = mask ^ (mask >> 1);
  return (x & kPairLeftBits) == 0;
}

MaskLayers classify_mask_simple(uint32_t mask) {
  constexpr uint32_t kMonoFamily = 0x40100008;    // LFE, LFE2, M
  constexpr uint32_t kCentreFamily = 0x0010000C;  // C, LFE, LFE2
  constexpr uint32_t kStereo = 0x3;
  uint32_t base = 0;
  // The mono test comes first, so an empty or LFE-only mask, which fits both families, gets M as
  // its core although it holds no M.
  if ((mask & ~kMonoFamily) == 0) {
    base = 1u << ch::M;
  } else if ((mask & ~kCentreFamily) == 0) {
    base = 1u << ch::C;
  } else if ((mask & kStereo) == kStereo) {
    base = kStereo;
  } else {
    return {mask, mask, mask, mask};
  }
  return {base, mask & kLayer1Mask, mask & kLayer2Mask, mask};
}

MaskLayers classify_mask(bool drop_lfe, uint32_t mask) {
  return classify_mask_simple(drop_lfe ? mask & kWithoutLfeMask : mask);
}

StandardLayouts contained_layouts(const std::optional<StandardLayouts>& restriction, uint32_t mask) {
  StandardLayouts out;
  for (std::size_t i = 0; i < kStandardLayoutMasks.size(); ++i) {
    const bool inside = (mask & kStandardLayoutMasks[i]) == kStandardLayoutMasks[i];
    out.flags[i] = inside && (!restriction || restriction->has(i)) ? 1 : 0;
  }
  return out;
}

bool is_front_or_surround_family(uint32_t mask) {
  const uint32_t a = mask & kWithoutLfeMask;
  return a == (1u << ch::M) || a == (1u << ch::C);
}

}  // namespace vimo::layout

namespace vimo::zu {

uint32_t layout_kind_of(uint32_t mask) {
  constexpr uint32_t kTops = (1u << 12) | (1u << 28) | (1u << 29);  // T, TL, TR
  // The tops are removed first, so L R T is classed as plain L R.
  switch (channel_mask_class(mask & ~kTops)) {
    case 0:
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

}  // namespace vimo::zu
