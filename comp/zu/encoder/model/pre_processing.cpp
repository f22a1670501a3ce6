#include "comp/zu/encoder/model/pre_processing.h"

namespace vimo::zu::encoder::model::pre_processing {

vimo_ReturnCode_t Model::plan_unit(Context&, schema::Composer&, const planner::UnitPlan&) { return VIMO_RC_OK; }

bool Model::begin_search(Context&) { return true; }

}  // namespace vimo::zu::encoder::model::pre_processing
