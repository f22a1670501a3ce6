#include "comp/base/layout_mask.h"

#include "comp/base/channel_mask.h"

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
  constexpr uint32_t kTops = (1u << 12) | (1u << 28) | (1u << 29);  // T, TL, TR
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
