/*
 * Counts a mask's channels and classes its layout, testing the elevated layer first.
 */
#include "comp/base/channel_mask.h"

#include <bit>

namespace vimo {

int channel_mask_count(uint32_t mask) { return std::popcount(mask & 0x7FFFFFFFu); }

int channel_mask_class(uint32_t mask) {
  constexpr uint32_t kFrontPair = 0x3;  // L, R
  if ((mask & ~kCentreAndLfeMask) == 0) return 0;
  if (mask & kElevatedMask) return 3;
  // C counts here, so M + C gives 2; C alone has already returned 0.
  if (mask & kHorizontalMask) return 2;
  if (mask & kFrontPair) return 1;
  return 0;
}

}  // namespace vimo
