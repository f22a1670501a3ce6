#pragma once
// The bit accounting of a block: the block steps the core encoder calls
// around the agent and the unit steps the agent calls around each encoding.
// Every step calls the model at a fixed point and answers false on the first
// failure, without undoing what was done before.

#include "comp/zu/encoder/agent/model_port.h"
#include "comp/zu/encoder/planner/planner.h"
#include "comp/zu/encoder/workspace.h"

namespace vimo::zu::encoder::agent {

bool begin_block(ModelPort& model, EncodeContext& context);
bool prepare_unit(ModelPort& model, EncodeContext& context, const planner::UnitPlan& unit);
bool account_unit(ModelPort& model, EncodeContext& context);
bool keep_best(ModelPort& model, EncodeContext& context);
bool finish_unit(ModelPort& model, EncodeContext& context);
bool end_block(ModelPort& model, EncodeContext& context);

}  // namespace vimo::zu::encoder::agent
