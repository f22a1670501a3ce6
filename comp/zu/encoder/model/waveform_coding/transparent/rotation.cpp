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
  if (!(std::fabs(estimate.correlation) >= kMinimumCorrelation) || m == 0) return true;
  PairItem made{p, q, m};
  if (m > 16) {
    // Past 45 degrees the second stream takes the principal component.
    made = {q, p, 32 - m};
    std::swap(a, b);
    m = 32 - m;
  }
  if (!pca::rotate(m, a, b, a, b, n)) return false;
  item = made;
  return true;
}

bool rotate_unit_pairs(std::vector<FloatStreams>& subblocks, const planner::UnitPlan& unit, SolutionSet::Cache& cache) {
  using details::autoregressive::IccItems;
  for (uint64_t j = 0; j < subblocks.size(); ++j) {
    std::shared_ptr<void>& slot = cache[details::autoregressive::keys::icc_data(j)];
    if (slot == nullptr) slot = std::make_shared<IccItems>();
    auto& items = *std::static_pointer_cast<IccItems>(slot);
    items.clear();
    items.reserve(unit.pca_pairs.size());
    for (const auto& [p, q] : unit.pca_pairs) {
      if (p >= unit.stream_order.size() || q >= unit.stream_order.size()) return false;
      auto* x = subblocks[j].get(unit.stream_order[p]);
      auto* y = subblocks[j].get(unit.stream_order[q]);
      if (x == nullptr || y == nullptr || x->size() != y->size()) return false;
      std::optional<PairItem> item;
      if (!rotate_pair(x->data(), y->data(), x->size(), p, q, item)) return false;
      if (item) items.push_back(*item);
    }
  }
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
