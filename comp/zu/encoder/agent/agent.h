#pragma once
// The search of one planned unit: choose a signal (the quality control of
// the waveform coding), encode, let the models judge the encoding, and
// either accept the best encoding, give up, or try the next signal that the
// root finder proposes. Four ordered rules over the search record decide.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "comp/zu/encoder/agent/model_port.h"
#include "comp/zu/encoder/agent/root_finder.h"
#include "comp/zu/encoder/planner/planner.h"
#include "comp/zu/encoder/view.h"
#include "comp/zu/encoder/workspace.h"

namespace vimo::zu::encoder::agent {

enum class Status : uint32_t { success = 0, searching = 1, failed = 2 };

const char* status_text(Status status);

class Rules {
 public:
  struct Rule {
    std::function<bool()> condition;
    std::function<Status()> action;
  };

  explicit Rules(const view::View& view);
  Status evaluate();

  std::vector<Rule> rules;
  uint64_t rule_id = 0;
};

// A process-wide request to end every running search (with 45). Nothing in
// the encoder sets it; a host may.
class Termination {
 public:
  static void request(bool on) { flag().store(on, std::memory_order_relaxed); }
  bool requested() const { return flag().load(std::memory_order_relaxed); }

 private:
  static std::atomic<bool>& flag() {
    static std::atomic<bool> value{false};
    return value;
  }
};

class Agent {
 public:
  // The most encodings of one unit before its search counts as failed.
  static constexpr uint64_t kMaximumEncodings = 64;

  Agent(ModelPort& model, view::View& view, double default_slope = RootFinder::kDefaultSlope);

  vimo_ReturnCode_t run(EncodeContext& context, const planner::UnitPlan& unit);
  vimo_ReturnCode_t step(EncodeContext& context);
  double next_signal();

  Status status() const { return status_; }
  double signal() const { return search_.signal; }
  uint64_t encodings() const { return encodings_; }

 private:
  vimo_ReturnCode_t encode(EncodeContext& context);
  void report_status(EncodeContext& context, view::TraceRecord* record);

  struct Search {
    RootFinder root_finder;
    double minimum = 0.0;
    double maximum = 0.0;
    double signal = 0.0;
  };

  ModelPort* model_;
  view::View* view_;
  Status status_ = Status::searching;
  Rules rules_;
  Search search_;
  Termination termination_;
  bool has_encoding_ = false;
  uint64_t encodings_ = 0;
  uint64_t asset_id_ = 0;
};

}  // namespace vimo::zu::encoder::agent
