#pragma once
// The slots of the composite encoder model that the core encoder, the agent
// and the bit accounting call, in slot order. Every slot but plan_unit
// answers true on success; plan_unit answers a return code.

#include <cstdint>
#include <memory>

#include "comp/zu/encoder/model/waveform_coding.h"

#include "core/std/return_code.h"

namespace vimo::zu::encoder {

class Workspace;
using EncodeContext = Workspace;

namespace planner {
class Planner;
struct UnitPlan;
}  // namespace planner

namespace agent {

class ModelPort {
 public:
  virtual ~ModelPort() = default;

  virtual vimo_ReturnCode_t plan_unit(EncodeContext& context, planner::Planner& planner,
                                      const planner::UnitPlan& unit) = 0;              // 1
  virtual bool begin_block(EncodeContext& context) = 0;                                // 2
  virtual bool end_block(EncodeContext& context) = 0;                                  // 3
  virtual bool begin_unit(EncodeContext& context, const planner::UnitPlan& unit) = 0;  // 4
  virtual bool begin_search(EncodeContext& context) = 0;                               // 5
  virtual bool search_prepared(EncodeContext& context) = 0;                            // 6
  virtual bool end_unit(EncodeContext& context) = 0;                                   // 7
  virtual bool evaluate_encoding(EncodeContext& context) = 0;                          // 8
  virtual bool new_best(EncodeContext& context) = 0;                                   // 9
  virtual bool set_signal(EncodeContext& context, double signal) = 0;                  // 10
  // The waveform-coding model's slots: the unit's state (11; shared with
  // the unit's solution set; `state` comes in holding the previous unit's,
  // if any, for the model to restart in place) and the coding of the unit
  // into the current solution's PDUs (14).
  virtual bool create_state(EncodeContext& context, const planner::UnitPlan& unit,
                            std::unique_ptr<model::waveform_coding::IState>& state) = 0;
  virtual bool encode_unit(EncodeContext& context) = 0;  // 14
};

}  // namespace agent
}  // namespace vimo::zu::encoder
