/*
 * Finds the next smaller layout for a channel mask. LFE bits are taken off first and put back on
 * the result, so the rules in between see only full-range channels: 55 | 8 becomes 55, folds to 3
 * and returns as 3 | 8.
 */
#include "comp/vpm/model/downmix_target.h"

#include "comp/base/channel_mask.h"
#include "comp/base/layout_mask.h"

namespace vimo::vpm::v1::model {
namespace {

constexpr uint32_t bit(int id) { return 1u << id; }

constexpr uint32_t kLfe = bit(3) | bit(20);
constexpr uint32_t kLeftRight = bit(0) | bit(1);
constexpr uint32_t kCenter = bit(2);
constexpr uint32_t kMono = bit(30);
// Leaves out the LFE bits 3 and 20 as well as height bits such as 9 and 10.
constexpr uint32_t kGroundLayer = 0xcc0c01f7;

// The usual layouts and their targets.
struct Fold {
  uint32_t from;
  uint32_t to;
};
constexpr Fold kFolds[] = {{3, 4},      {55, 3},      {439, 3},     {26167, 55},      {30263, 55},
                           {32311, 55}, {26551, 439}, {32695, 439}, {15728631, 26551}};

std::optional<uint32_t> target_without_lfe(uint32_t b) {
  // The table goes first because the general rules would answer differently: 26167 folds to 55
  // here, not straight to stereo.
  for (const Fold& fold : kFolds)
    if (fold.from == b) return fold.to;
  const bool has_left_right = (b & kLeftRight) == kLeftRight;
  if ((b & kElevatedMask) != 0) {
    if (vimo::layout::is_pair_complete(b) && (b == kMono || b == kCenter || has_left_right)) return b & kGroundLayer;
    return std::nullopt;
  }
  if ((b & kHorizontalMask) != 0) {
    if (b == kCenter) return std::nullopt;
    if (vimo::layout::is_pair_complete(b) && (b == kMono || has_left_right)) return b == kMono ? kMono : kLeftRight;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> downmix_target(uint32_t layout) {
  const auto target = target_without_lfe(layout & ~kLfe);
  if (!target) return std::nullopt;
  return *target | (layout & kLfe);
}

}  // namespace vimo::vpm::v1::model
