/*
 * Turns strongly correlated channel pairs onto their principal axis and records each turn as an
 * item. The angle is estimated and quantised first, and samples change only once the pair has
 * passed both tests.
 */
#include "comp/zu/encoder/model/waveform_coding/transparent/rotation.h"

#include <cmath>
#include <memory>
#include <utility>

#include "comp/zu/encoder/model/waveform_coding/autoregressive/icc.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/icp/pair_prediction.h"
#include "comp/zu/pwc/rotation.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {

namespace {
const pca::AngleTable& angle_table() {
  static const pca::AngleTable table;
  return table;
}
}  // namespace

bool rotate_pair(float* a, float* b, uint64_t n, uint64_t p, uint64_t q, std::optional<PairItem>& item) {
  item.reset();
  const pca::PairAngle estimate = pca::angle_of_pair(a, n, b, 1.0);
  if (!estimate.ok) return false;
  uint32_t m = pca::quantize_angle(angle_table(), estimate.angle);
  // The negated comparison also turns away a NaN correlation. Angle 0 would leave the pair
  // unturned, so it needs no item.
  if (!(std::fabs(estimate.correlation) >= kMinimumCorrelation) || m == 0) return true;
  PairItem made{p, q, m};
  if (m > 16) {
    // Past 45 degrees the second stream takes the principal component.
    made = {q, p, 32 - m};
    // Only the local pointers swap: the rotation then writes its first output into the caller's b,
    // matching the item's {q, p}.
    std::swap(a, b);
    m = 32 - m;
  }
  if (!pca::rotate(m, a, b, a, b, n)) return false;
  // Set last, so a failed rotation leaves the item empty.
  item = made;
  return true;
}

bool rotate_unit_pairs(std::vector<FloatStreams>& subblocks, const planner::UnitPlan& unit, SolutionSet::Cache& cache) {
  return details::autoregressive::for_each_unit_pair(
      subblocks, unit, cache, [](auto& x, auto& y, uint64_t p, uint64_t q, auto& item) {
        return x.size() == y.size() && rotate_pair(x.data(), y.data(), x.size(), p, q, item);
      });
}

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
