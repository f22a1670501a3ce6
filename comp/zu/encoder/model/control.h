#pragma once
// The control model: tells the agent whether the signal just set differs
// from the previous one of the same search, and carries the signal a unit
// ended with into the next block, so that the unit's next search starts
// from it.

#include <cstdint>

#include "comp/zu/encoder/model/interface.h"
#include "comp/zu/encoder/view.h"

namespace vimo::zu::encoder::model::control {

// The key of a unit's remembered signal in the encode's state table.
uint64_t signal_key(uint64_t asset_id);

class Model final : public Interface {
 public:
  explicit Model(view::View& view) : view_(&view) {}

  bool begin_search(Context& context) override;
  bool end_unit(Context& context) override;
  bool set_signal(Context& context, double signal) override;

 private:
  view::View* view_;
  double last_signal_ = 0.0;
  bool last_signal_set_ = false;
};

}  // namespace vimo::zu::encoder::model::control
