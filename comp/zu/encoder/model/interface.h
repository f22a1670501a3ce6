#pragma once
// The operations every encoder model offers, in the order the core encoder
// and the agent call them within a block: plan_unit for every planned unit,
// begin_block, then per unit begin_unit, begin_search, search_prepared,
// set_signal before and evaluate_encoding after every encoding, new_best
// when that encoding became the best, end_unit when the search succeeded;
// end_block after the last unit. Every default succeeds.

#include "core/std/return_code.h"

namespace vimo::zu::schema {
class Composer;
}

namespace vimo::zu::encoder {
class Context;
namespace planner {
struct UnitPlan;
}
}  // namespace vimo::zu::encoder

namespace vimo::zu::encoder::model {

class Interface {
 public:
  Interface() = default;
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;
  virtual ~Interface() = default;

  // 1: a non-zero code fails the block.
  virtual vimo_ReturnCode_t plan_unit(Context&, schema::Composer&, const planner::UnitPlan&) { return VIMO_RC_OK; }
  // 2 to 10: false fails the block (or the unit).
  virtual bool begin_block(Context&) { return true; }
  virtual bool end_block(Context&) { return true; }
  virtual bool begin_unit(Context&) { return true; }
  virtual bool begin_search(Context&) { return true; }
  virtual bool search_prepared(Context&) { return true; }
  virtual bool end_unit(Context&) { return true; }
  virtual bool evaluate_encoding(Context&) { return true; }
  virtual bool new_best(Context&) { return true; }
  virtual bool set_signal(Context&, double) { return true; }
};

}  // namespace vimo::zu::encoder::model
