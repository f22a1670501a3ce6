#pragma once
// The pre-processing model: plans and runs a unit's pre-processing stages
// (LFE, parametric channel and object coding, delays) ahead of the
// waveform coder. It acts when a unit is planned and when its search
// begins; every other slot succeeds.

#include <memory>

#include "comp/zu/encoder/model/interface.h"

namespace vimo::zu::encoder::model::pre_processing {

class Model : public Interface {
 public:
  Model() = default;
  vimo_ReturnCode_t plan_unit(Context& context, schema::Composer& composer, const planner::UnitPlan& unit) override;
  bool begin_search(Context& context) override;
};

}  // namespace vimo::zu::encoder::model::pre_processing
