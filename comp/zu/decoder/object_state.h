#pragma once
// Object values carried from configuration to configuration: every object's
// last gain, position and spread, and the filling of interpolated entries of
// the per-subblock value lists between their explicit neighbours.

#include <cstdint>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

struct ObjectState {
  vimo_IntegralGain_t gain{};
  bool has_gain = false;
  vimo_zu_schema_Position_t position{};
  bool has_position = false;
  vimo_zu_schema_Spread_t spread{};
  bool has_spread = false;
};

class ObjectStates {
 public:
  void reset() { states_.clear(); }
  // Fills the interpolated entries of every object's lists (in place) and
  // keeps each list's last entry. 1 when a run of interpolated entries has
  // no explicit end, or a head run has neither a previous value nor any
  // explicit entry.
  vimo_ReturnCode_t update(vimo_zu_schema_Config_t& config);

  const std::vector<ObjectState>& states() const { return states_; }

 private:
  std::vector<ObjectState> states_;
};

}  // namespace vimo::zu::decoder
