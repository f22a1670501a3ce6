#include "comp/zu/mix/layout_mask.h"

namespace vimo::layout {

bool is_pair_complete(uint32_t mask) {
  // Bit n of x is set when channels n and n + 1 differ; the checked pairs
  // start at these ids.
  constexpr uint32_t kPairLeftBits =
      (1u << 0) | (1u << 4) | (1u << 7) | (1u << 9) | (1u << 13) | (1u << 16) | (1u << 18) | (1u << 21);
  const uint32_t x = mask ^ (mask >> 1);
  return (x & kPairLeftBits) == 0;
}

}  // namespace vimo::layout

namespace vimo::zu {

uint32_t layout_kind_of(uint32_t mask) {
  constexpr uint32_t kTops = (1u << 12) | (1u << 28) | (1u << 29);
  constexpr uint32_t kCenterFamily = 0x10000Cu;  // C, LFE, LFE2
  constexpr uint32_t kElevated = 0x33E3FE00u;
  constexpr uint32_t kEarLevelBeyondStereo = 0xC0C01F4u;  // C Ls Rs Cs Lb Rb LC RC Lw Rw
  const uint32_t m = mask & ~kTops;
  if ((m & ~kCenterFamily) == 0) return 1;
  if ((m & kElevated) != 0) return 3;
  if ((m & kEarLevelBeyondStereo) != 0) return 2;
  return 1;
}

}  // namespace vimo::zu
