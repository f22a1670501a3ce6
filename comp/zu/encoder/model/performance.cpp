/*
 * Decides when the search for a unit may stop, by writing a flag reached through must_stop_. The
 * just-in-time model measures time from begin_unit and rewrites the flag after every encoding,
 * while the other two act only when a new best is found.
 */
#include "comp/zu/encoder/model/performance.h"

#include <chrono>
#include <mutex>

#include "comp/zu/encoder/model/context.h"

namespace vimo::zu::encoder::model::performance {

namespace just_in_time {

// A steady clock never runs backwards when the system time is adjusted.
uint64_t steady_now_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool Model::begin_unit(Context&) {
  start_ = clock_();
  count_ = 0;
  return true;
}

bool Model::evaluate_encoding(Context& context) {
  // Counted before the division below, so the divisor is at least 1.
  ++count_;
  const uint64_t now = clock_();
  const uint64_t elapsed = now > start_ ? now - start_ : 0;
  const uint64_t average = elapsed / count_;
  const uint64_t predicted = elapsed + average;
  const double share = context.unit != nullptr ? context.unit->stream_share : 0.0;
  // In nanoseconds, like the clock. A 20 ms block with a share of 0.5 allows 10,000,000: three
  // encodings in 7.5 ms predict 10 ms and go on, while 7.8 ms predicts 10.4 ms and stops.
  const double budget = static_cast<double>(context.block_duration_ms()) * share * 1000000.0;
  const uint64_t maximum = budget > 0.0 ? static_cast<uint64_t>(budget) : 0;
  // Stop when one more encoding of average length would overrun the unit's
  // share of the block's real-time duration.
  *must_stop_ = predicted > maximum;
  if (context.tracing()) {
    std::lock_guard<std::mutex> lock(context.trace.mutex);
    auto& agent = context.trace.tables["agent"];
    // An empty table would make size() - 1 below wrap around.
    if (agent.empty()) agent.emplace_back();
    trace::Record* record = trace::new_record(context.trace, "performance_just_in_time");
    trace::put_unsigned(record, "agent_id", agent.size() - 1);
    trace::put_unsigned(record, "asset_id", context.unit != nullptr ? context.unit->asset_id() : 0);
    trace::put_unsigned(record, "elapsed", elapsed);
    trace::put_unsigned(record, "average", average);
    trace::put_unsigned(record, "predicted", predicted);
    trace::put_unsigned(record, "maximum", maximum);
  }
  return true;
}

}  // namespace just_in_time

namespace details {

// With a tolerance of 0.05 and a target of 1000 bits, a best of 960 stops the search and 940
// clears the flag.
bool WithinTolerance::new_best(Context&) {
  // A target of 0 makes the ratio infinite or NaN: never within tolerance.
  const double ratio = static_cast<double>(view_->bit_size_best) / static_cast<double>(view_->bit_size_target);
  *must_stop_ = ratio >= 1.0 - tolerance_ && ratio <= 1.0 + tolerance_;
  return true;
}

}  // namespace details

namespace once {

bool Model::new_best(Context&) {
  *must_stop_ = true;
  return true;
}

}  // namespace once

}  // namespace vimo::zu::encoder::model::performance
