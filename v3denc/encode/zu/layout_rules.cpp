/*
 * Picks the carrier with the LFE channels set aside: an exact-match table first, then a rule for
 * layouts with heights, then one for ear-level layouts. The LFE bits are added back to each
 * result.
 */
#include "v3denc/encode/zu/layout_rules.h"

#include "comp/base/channel_mask.h"
#include "comp/base/layout_mask.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

struct FixedCarrier {
  uint32_t layout;
  uint32_t carrier;
};

constexpr FixedCarrier kFixed[] = {{3, 4},      {55, 3},      {439, 3},     {26167, 55},      {30263, 55},
                                   {32311, 55}, {26551, 439}, {32695, 439}, {0xeffff7, 26551}};

constexpr uint32_t kWithoutElevated = 0xcc0c01f7;
constexpr uint32_t kStereoMask = 0x3;

}  // namespace

bool pcc_carrier_layout(uint32_t mask, uint32_t& carrier) {
  const uint32_t a = mask & layout::kWithoutLfeMask;
  const uint32_t keep = mask & ~a;
  // Stereo has to match here, as the ear-level rule below would hand back L R itself.
  for (const FixedCarrier& f : kFixed) {
    if (f.layout == a) {
      carrier = f.carrier | keep;
      return true;
    }
  }
  const bool stereo_core = (mask & kStereoMask) == kStereoMask && layout::is_pair_complete(a);
  if ((a & kElevatedMask) != 0) {
    if (!stereo_core) return false;
    // kWithoutElevated also clears bit 3, an LFE, so `keep` restores it: 1599 gives 55, then 63.
    carrier = (mask & kWithoutElevated) | keep;
    return true;
  }
  if ((a & kHorizontalMask) != 0) {
    if (a == (1u << layout::ch::C) || !stereo_core) return false;
    carrier = kStereoMask | keep;
    return true;
  }
  return false;
}

}  // namespace vimo::v3denc::v1::encode::zu
