#include "comp/zu/sasc/scg_plan.h"

#include <cstring>

namespace vimo::zu::sasc::scg {

bool Plan::assign(const vimo_zu_sasc_scg_Layer_t* records, uint64_t count) {
  if (records == nullptr && count != 0) return false;
  if (count > layers_.capacity()) {
    // Grow to exactly the new count; the old steps are replaced anyway, so
    // they are not carried over. A refused request leaves the plan as it was.
    vector::Dynamic<vimo_zu_sasc_scg_Layer_t> fresh{layers_.manager()};
    if (!fresh.reserve(count)) return false;
    layers_ = std::move(fresh);
  }
  if (!layers_.resize(count)) return false;
  if (count != 0) std::memcpy(layers_.data(), records, count * sizeof(vimo_zu_sasc_scg_Layer_t));
  return true;
}

}  // namespace vimo::zu::sasc::scg
