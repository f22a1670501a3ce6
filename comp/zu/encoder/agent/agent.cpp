/*
 * Runs a unit's search as a loop of steps around one encoding each. run prepares the unit and
 * makes the first encoding; each step then accounts for the latest encoding, asks the rules for a
 * status and, while searching, moves the signal until the coding parameters change and encodes
 * again. The model and the agent communicate through the shared view, which the rules read as
 * well. has_encoding_ carries over from one step to the next whether there is a new encoding to
 * judge.
 */
#include "comp/zu/encoder/agent/agent.h"

#include <cmath>

#include "comp/zu/encoder/agent/accounting.h"
#include "core/std/debug_check.h"

namespace vimo::zu::encoder::agent {

namespace {
// Signals tried without an encoding in one step before the search gives up:
// far more than a clamped search needs to reach its bound.
constexpr uint64_t kMaximumSkippedSignals = 4096;
}  // namespace

const char* status_text(Status status) {
  switch (status) {
    case Status::success:
      return "success";
    case Status::searching:
      return "searching";
    case Status::failed:
      return "failed";
  }
  return "?";
}

// The lambdas hold a pointer to the view, so they see its current values and the view must outlive
// the rules. The verdict compares the best size with the limit: with a maximum of 10, a best of 11
// fails and a best of 10 succeeds.
Rules::Rules(const view::View& view) {
  const view::View* v = &view;
  auto verdict = [v] { return v->bit_size_maximum < v->bit_size_best ? Status::failed : Status::success; };
  rules.push_back({[v] { return v->waveform_coding.waveform_coding_is_oscillating; }, verdict});
  rules.push_back({[v] { return !v->signal_has_changed; }, verdict});
  // Placed before the performance rule, so a stop request cannot end the search while the best
  // encoding is still too large.
  rules.push_back({[v] { return v->bit_size_maximum < v->bit_size_best; }, [] { return Status::searching; }});
  rules.push_back({[v] { return v->performance_must_stop; }, verdict});
}

// The first rule that holds decides, and rule_id keeps its index for the trace; when none holds it
// ends at 4, the number of rules.
Status Rules::evaluate() {
  rule_id = 0;
  for (const Rule& rule : rules) {
    if (rule.condition()) return rule.action();
    ++rule_id;
  }
  return Status::searching;
}

Agent::Agent(ModelPort& model, view::View& view, double default_slope) : model_(&model), view_(&view), rules_(view) {
  search_.root_finder.default_slope = default_slope;
}

vimo_ReturnCode_t Agent::encode(EncodeContext& context) {
  // Set before the model call, so a failed encoding counts towards the cap too.
  has_encoding_ = true;
  ++encodings_;
  return model_->encode_unit(context) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Agent::run(EncodeContext& context, const planner::UnitPlan& unit) {
  view::View& view = *view_;
  if (view.tracing && view.last_trace_index("encoder") == 0) trace::new_record(view, "agent");
  status_ = Status::searching;
  asset_id_ = unit.asset_id();
  encodings_ = 0;
  has_encoding_ = false;
  if (!prepare_unit(*model_, context, unit)) return VIMO_FAIL(VIMO_RC_ERROR, "the unit could not be prepared");
  search_.root_finder.reset();
  search_.minimum = view.waveform_coding.signal_minimum;
  search_.maximum = view.waveform_coding.signal_maximum;
  // A remembered signal takes precedence over the default. It is used as it stands; only signals
  // from next_signal are clamped to the range.
  search_.signal = view.remembered_signal.value_or(view.waveform_coding.signal_default);
  if (!model_->set_signal(context, search_.signal))
    return VIMO_FAIL(VIMO_RC_ERROR, "the first signal could not be set");
  if (encode(context) != VIMO_RC_OK) return VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_INITIALIZATION_FAILED;
  while (status_ == Status::searching) {
    const vimo_ReturnCode_t rc = step(context);
    if (rc != VIMO_RC_OK) return rc;
  }
  // A failed search returns before finish_unit, so nothing of this unit is added to the block.
  if (status_ == Status::failed) return VIMO_ZU_V1_ENCODER_RC_SEARCH_FAILED;
  return finish_unit(*model_, context) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Agent::step(EncodeContext& context) {
  view::View& view = *view_;
  view::TraceRecord* record = trace::last_record(view, "agent");
  if (has_encoding_) {
    if (!account_unit(*model_, context)) return VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_EVALUATION_FAILED;
    if (view.current_is_better && !keep_best(*model_, context))
      return VIMO_FAIL(VIMO_RC_ERROR, "the better encoding could not be kept");
  }
  // The rules run after account_unit and keep_best because they judge the view as the model left
  // it for this encoding.
  status_ = rules_.evaluate();
  // An error that is not a number leads the root finder nowhere (and keeps
  // the signal "changed" forever); a unit that was encoded too often has no
  // search left worth running. Both end the search as failed.
  const double error = view.bits_per_sample_current - view.bits_per_sample_target;
  if (status_ == Status::searching && (std::isnan(error) || encodings_ >= kMaximumEncodings)) status_ = Status::failed;
  report_status(context, record);
  if (status_ != Status::searching) return VIMO_RC_OK;
  for (uint64_t skipped = 0;; ++skipped) {
    if (termination_.requested()) return VIMO_ZU_V1_ENCODER_RC_USER_TERMINATION_REQUESTED;
    if (skipped >= kMaximumSkippedSignals) {
      // VIMO_RC_OK only says that the step itself ran; run turns the failed status into the
      // search's return code.
      has_encoding_ = false;
      status_ = Status::failed;
      return VIMO_RC_OK;
    }
    search_.signal = next_signal();
    if (!model_->set_signal(context, search_.signal))
      return VIMO_FAIL(VIMO_RC_ERROR, "the next signal could not be set");
    // With a range of 0 to 0 the proposal is clamped back to 0 and nothing changes. The status
    // stays searching, and the next step, with no encoding to account for, gets its verdict from
    // the rules.
    if (!view.signal_has_changed) {
      has_encoding_ = false;
      return VIMO_RC_OK;
    }
    // Unchanged coding parameters would only repeat the last encoding, so the root finder is asked
    // again from the new signal with the same error.
    if (!view.waveform_coding.waveform_coding_has_changed) continue;
    if (view.waveform_coding.waveform_coding_is_oscillating) {
      has_encoding_ = false;
      return VIMO_RC_OK;
    }
    return encode(context) == VIMO_RC_OK ? VIMO_RC_OK : VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_FAILED;
  }
}

// Scales the error in bits per sample into a signal step: at signal 0, an error of -0.85 and a
// slope of 0.2 propose 4.25. The result is then clamped to the unit's range.
double Agent::next_signal() {
  const double error = view_->bits_per_sample_current - view_->bits_per_sample_target;
  double signal = search_.root_finder.next(search_.signal, error, 0.0);
  if (signal > search_.maximum)
    signal = search_.maximum;
  else if (search_.minimum > signal)
    signal = search_.minimum;
  search_.signal = signal;
  return signal;
}

void Agent::report_status(EncodeContext& context, view::TraceRecord* record) {
  if (record == nullptr) return;
  view::View& view = *view_;
  trace::put_unsigned(record, "encoder_id", view.last_trace_index("encoder"));
  trace::put_unsigned(record, "asset_id", asset_id_);
  trace::put_double(record, "signal", search_.signal);
  trace::put_unsigned(record, "bit_size_maximum", view.bit_size_maximum);
  trace::put_unsigned(record, "bit_size_target", view.bit_size_target);
  // Left out when the step had no new encoding, as the current size would belong to an earlier
  // one.
  if (has_encoding_) trace::put_unsigned(record, "bit_size_current", view.bit_size_current);
  trace::put_unsigned(record, "bit_size_best", view.bit_size_best);
  trace::put_bool(record, "bit_size_ok", view.bit_size_maximum >= view.bit_size_best);
  trace::put_bool(record, "performance_must_stop", view.performance_must_stop);
  trace::put_bool(record, "signal_has_changed", view.signal_has_changed);
  trace::put_bool(record, "waveform_coding_is_oscillating", view.waveform_coding.waveform_coding_is_oscillating);
  trace::put_unsigned(record, "rule_id", rules_.rule_id);
  trace::put_text(record, "status", status_text(status_));
  (void)context;
  // Opens the record that the next step fills, so a search of one step leaves two records, the
  // second still open.
  trace::new_record(view, "agent");
}

}  // namespace vimo::zu::encoder::agent
