/*
 * Turns a configured bit rate into limits for each block and unit, and judges each encoding of a
 * unit's search against them. begin_block() derives the block's figures, begin_search() scales
 * them by the unit's share, and evaluate_encoding() writes sizes and a verdict to the shared view;
 * uvbr needs no search step, as it sets no limit. Only the cvbr model carries state from block to
 * block: its end_block() updates the buffer fullness that the next begin_block() reads, so the two
 * have to alternate.
 */
#include "comp/zu/encoder/model/bit_rate.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "comp/zu/encoder/model/context.h"

namespace vimo::zu::encoder::model::bit_rate {

namespace {

// Bits of one block at the bit rate (kbit/s), multiplications first; none
// without a sample rate or when the product overflows.
std::optional<uint64_t> block_bits(uint64_t block_size, uint64_t kbps, uint64_t sample_rate) {
  if (sample_rate == 0) return std::nullopt;
  // For 256 samples at 128 kbit/s and 48 kHz this is 32768000 / 48000, cut to 682 bits. Dividing
  // earlier would lose more than this one fraction.
  const unsigned __int128 bits = static_cast<unsigned __int128>(block_size) * kbps * 1000u / sample_rate;
  if (bits > UINT64_MAX) return std::nullopt;
  return static_cast<uint64_t>(bits);
}

// Drops the fraction, so a limit is rounded down. Negative values become 0, since converting them
// to an unsigned type is not defined in general.
uint64_t truncate(double value) { return value <= 0.0 ? 0 : static_cast<uint64_t>(value); }

// Samples of the unit's waveform-coded streams.
uint64_t unit_samples(const Context& context) {
  const SignalFormat format = context.solution_set.signal_format();
  return format.block_size * format.stream_count;
}

double per_sample(uint64_t bits, uint64_t samples) {
  // A unit without streams has no samples and reports 0 instead of dividing by zero.
  return samples == 0 ? 0.0 : static_cast<double>(bits) / static_cast<double>(samples);
}

std::string percent_text(uint64_t part, uint64_t whole) {
  char text[64];
  // A part of 1 in a whole of 4 gives "25.000000". The whole is 0 when the cvbr buffer holds
  // exactly one block target.
  std::snprintf(text, sizeof text, "%f", whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / whole);
  return text;
}

// Subtracts the smaller from the larger, because an unsigned difference would wrap around.
uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// Keeps the current encoding when `better`; the best size follows.
void settle(view::View& view, const SolutionSet& set, bool better) {
  const uint64_t current = set.current().bit_size();
  view.current_is_better = better;
  // The set's best is still the one from before this verdict. If the first encoding is rejected
  // there is no best yet, and its own size is reported.
  view.bit_size_best = better ? current : (set.has_best() ? set.best()->bit_size() : current);
}

}  // namespace

namespace cbr {

bool Model::begin_block(Context& context) {
  if (!config_->bit_rate.has_value()) return false;
  const auto bits = block_bits(context.input.block_size, *config_->bit_rate, context.input.sample_rate);
  if (!bits.has_value()) return false;
  // Rounded down to whole bytes: 682 bits become 680. With 200 metadata bits, 480 remain for the
  // units. A budget that does not exceed the metadata fails the block, which also keeps the
  // subtraction from wrapping.
  const uint64_t budget = *bits / 8 * 8;
  if (budget <= context.metadata_bits) return false;
  block_budget_ = budget - context.metadata_bits;
  return true;
}

bool Model::begin_search(Context& context) {
  if (context.unit == nullptr || !context.unit->bit_rate_share.has_value()) return false;
  const uint64_t maximum = truncate(static_cast<double>(block_budget_) * *context.unit->bit_rate_share);
  view_->bit_size_maximum = maximum;
  view_->bit_size_target = maximum;
  view_->bit_size_current = 0;
  view_->bit_size_best = 0;
  view_->bits_per_sample_current = 0.0;
  return true;
}

bool Model::evaluate_encoding(Context& context) {
  const SolutionSet& set = context.solution_set;
  const uint64_t current = set.current().bit_size();
  const uint64_t n = unit_samples(context);
  view_->bit_size_current = current;
  view_->bits_per_sample_current = per_sample(current, n);
  view_->bits_per_sample_target = per_sample(view_->bit_size_maximum, n);
  // Among the encodings that fit, the largest wins.
  const bool better = current <= view_->bit_size_maximum && (!set.has_best() || current > set.best()->bit_size());
  settle(*view_, set, better);
  return true;
}

}  // namespace cbr

namespace cvbr::no_lookahead {

bool Model::begin_block(Context& context) {
  if (!config_->bit_rate.has_value()) return false;
  const auto t = block_bits(context.block_size, *config_->bit_rate, context.sample_rate);
  // The buffer size is configured in bytes, and this check keeps the multiplication by 8 from
  // overflowing.
  if (!t.has_value() || config_->buffer_size > UINT64_MAX / 8) return false;
  const uint64_t target = *t;
  const uint64_t buffer = config_->buffer_size * 8;
  // The buffer must hold at least one block's target, so that buffer - target below cannot wrap.
  if (buffer < target) return false;
  const uint64_t m = context.metadata_bits;
  const uint64_t available = (buffer > fullness_ ? buffer - fullness_ : 0) / 8 * 8;
  if (available <= m) return false;
  const uint64_t doubled = truncate(2.0 * static_cast<double>(target));
  const uint64_t threshold = buffer > doubled ? buffer - doubled : 0;
  // A block may aim at twice the target while the buffer is less full than the threshold. With
  // target 1000 and buffer 4000 the threshold is 2000: an empty buffer allows 2000, a fullness of
  // 2500 only 1000. A buffer no larger than twice the target has threshold 0 and never allows the
  // double.
  const uint64_t upper = std::min(fullness_ < threshold ? doubled : target, available);
  if (upper <= m) return false;
  // A block smaller than this would empty the buffer and lose the unused bits. The lower bound is
  // also at least 90% of the target if space allows, and it never exceeds the upper one, since
  // both are capped by the available space.
  const uint64_t drained = fullness_ < target ? target - fullness_ : 0;
  const uint64_t lower = std::min(std::max(drained, truncate(0.9 * static_cast<double>(target))), available);

  // The members change only after every check has passed, so a failed call leaves the previous
  // block's figures in place.
  block_target_ = target;
  excess_capacity_ = buffer - target;
  block_maximum_ = available - m;
  block_upper_target_ = upper - m;
  block_lower_target_ = lower > m ? lower - m : 0;
  if (context.tracing()) {
    std::lock_guard<std::mutex> lock(context.trace.mutex);
    trace::put(trace::new_record(context.trace, "bit_rate_cvbr"), "buffer_usage_threshold",
               percent_text(threshold, excess_capacity_));
  }
  return true;
}

bool Model::begin_search(Context& context) {
  if (context.unit == nullptr || !context.unit->bit_rate_share.has_value()) return false;
  const double share = *context.unit->bit_rate_share;
  view_->bit_size_maximum = truncate(static_cast<double>(block_maximum_) * share);
  unit_upper_target_ = truncate(static_cast<double>(block_upper_target_) * share);
  unit_lower_target_ = truncate(static_cast<double>(block_lower_target_) * share);
  view_->bit_size_current = 0;
  view_->bit_size_best = 0;
  view_->bits_per_sample_current = 0.0;
  // The target depends on the first encoding's size, so it is cleared here and set in
  // evaluate_encoding().
  unit_target_.reset();
  return true;
}

bool Model::evaluate_encoding(Context& context) {
  const SolutionSet& set = context.solution_set;
  const uint64_t current = set.current().bit_size();
  if (!unit_target_.has_value()) {
    // The first encoding, clamped into the unit's range, fixes the target.
    unit_target_ = current > unit_upper_target_   ? unit_upper_target_
                   : current < unit_lower_target_ ? unit_lower_target_
                                                  : current;
  }
  const uint64_t target = *unit_target_;
  const uint64_t n = unit_samples(context);
  view_->bit_size_current = current;
  view_->bit_size_target = target;
  view_->bits_per_sample_current = per_sample(current, n);
  view_->bits_per_sample_target = per_sample(target, n);
  // An encoding has to fit and be strictly closer to the target than the best. When the first one
  // lies within the range, its distance is 0 and nothing later replaces it.
  const bool better = current <= view_->bit_size_maximum &&
                      (!set.has_best() || distance(current, target) < distance(set.best()->bit_size(), target));
  settle(*view_, set, better);
  return true;
}

bool Model::end_block(Context& context) {
  // The buffer never drains below empty.
  const uint64_t filled = fullness_ + context.block_bits;
  // With target 1000, a block of 1400 bits raises an empty buffer to 400, and a following one of
  // 700 lowers it to 100.
  fullness_ = filled > block_target_ ? filled - block_target_ : 0;
  if (context.tracing()) {
    std::lock_guard<std::mutex> lock(context.trace.mutex);
    auto& records = context.trace.tables["bit_rate_cvbr"];
    // The figure joins the record opened by begin_block(); an empty table gets a record first,
    // because back() needs one.
    if (records.empty()) records.emplace_back();
    trace::put(&records.back(), "excess_buffer_used", percent_text(fullness_, excess_capacity_));
  }
  return true;
}

}  // namespace cvbr::no_lookahead

namespace uvbr {

// No bit rate is read, so this model works without a configured one. The limits hold for all units
// of the block.
bool Model::begin_block(Context&) {
  view_->bit_size_maximum = UINT64_MAX;
  view_->bit_size_target = 0;
  view_->bit_size_current = 0;
  view_->bit_size_best = 0;
  view_->bits_per_sample_target = 0.0;
  view_->bits_per_sample_current = 0.0;
  return true;
}

bool Model::evaluate_encoding(Context& context) {
  const SolutionSet& set = context.solution_set;
  view_->bit_size_current = set.current().bit_size();
  view_->bit_size_best = set.has_best() ? set.best()->bit_size() : view_->bit_size_current;
  // Every encoding replaces the kept one.
  view_->current_is_better = true;
  return true;
}

}  // namespace uvbr

}  // namespace vimo::zu::encoder::model::bit_rate
