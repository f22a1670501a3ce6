#include "comp/zu/encoder/model/control.h"

#include <memory>

#include "comp/zu/encoder/model/context.h"
#include "comp/zu/store_keys.h"

namespace vimo::zu::encoder::model::control {

uint64_t signal_key(uint64_t asset_id) { return store_key("signal_previous_block", asset_id); }

bool Model::begin_search(Context& context) {
  last_signal_set_ = false;
  view_->signal_has_changed = true;
  if (context.unit == nullptr) return true;
  const auto it = context.state.find(signal_key(context.unit->asset_id()));
  if (it != context.state.end() && it->second != nullptr) {
    view_->remembered_signal = *std::static_pointer_cast<double>(it->second);
  }
  return true;
}

bool Model::end_unit(Context& context) {
  // A unit without a kept encoding leaves the earlier block's signal.
  const Solution* best = context.solution_set.best();
  if (context.unit == nullptr || best == nullptr) return true;
  // The unit's entry is written in place once it exists.
  std::shared_ptr<void>& entry = context.state[signal_key(context.unit->asset_id())];
  if (entry != nullptr) {
    *static_cast<double*>(entry.get()) = best->signal();
  } else {
    entry = std::make_shared<double>(best->signal());
  }
  return true;
}

bool Model::set_signal(Context& context, double signal) {
  // NaN on either side compares unequal: counted as changed.
  view_->signal_has_changed = !last_signal_set_ || !(signal == last_signal_);
  last_signal_ = signal;
  last_signal_set_ = true;
  // The attempt remembers its signal, so the kept one can start the next block.
  context.solution_set.current().set_signal(signal);
  return true;
}

}  // namespace vimo::zu::encoder::model::control
