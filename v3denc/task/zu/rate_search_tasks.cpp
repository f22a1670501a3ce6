/*
 * Searches, pass by pass, for the quality at which a block's coded bits come close to a target
 * without exceeding it. RootFinder proposes a quality from the budget and the size of the last
 * pass; BestSolution measures the pass, remembers the best one that fits and asks through
 * jump_back for another or ends the search. In the Keeper role BestSolution follows a choice
 * already made and only stores the bits. BestSolutionBlockInput then takes over the bits of the
 * solution. The first two keep state between passes and drop it when the time range changes, so
 * all passes of a block must carry the same range.
 */
#include "v3denc/task/zu/rate_search_tasks.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu {

namespace {

// Six decimals, so 0.5 becomes "0.500000". A number too long for the buffer is cut short, not
// written past its end.
std::string fixed6(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

uint64_t block_index_of(const time::Range& r) {
  // Holds for blocks of equal length counted from time zero: 2048 to 3072 has length 1024 and
  // gives index 2. An empty range gives 0, which avoids a division by zero.
  const auto length = static_cast<uint64_t>(r.stop - r.start);
  return length == 0 ? 0 : static_cast<uint64_t>(r.start) / length;
}

std::string joined(const std::vector<uint64_t>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(values[i]);
  }
  return text;
}

}  // namespace

// ---- BestSolution ----

vimo_ReturnCode_t BestSolution::configure(const Config& config, const PortSet& ports) {
  pass_ = ports.bound<binary::BitWriter>(DataType::ZuBitstream);
  range_ = ports.bound<time::Range>(DataType::TimeRange);
  if (pass_ == nullptr || range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no pass bits or time range bound");
  // Which inputs get bound depends on the role, so pointers from an earlier configuration are
  // dropped first.
  proposal_ = nullptr;
  flat_ = nullptr;
  choice_ = nullptr;
  if (config.role == Role::Keeper) {
    if (pick_any(ports, choice_) != Pick::Found) return VIMO_FAIL(VIMO_RC_ERROR, "the keeper's choice not bound once");
  } else if (pick_any(ports, proposal_) != Pick::Found || pick_any(ports, flat_) != Pick::Found) {
    return VIMO_FAIL(VIMO_RC_ERROR, "proposal or flat pass not bound once");
  }
  config_ = config;
  sender_ = msg::Sender(config.receiver);
  return VIMO_RC_OK;
}

void BestSolution::start_block_() {
  // An unchanged range means another pass over the same block, and the best so far stays. An empty
  // last range counts as no block seen yet.
  if (last_range_.stop == last_range_.start || *range_ != last_range_) {
    // The old best's buffer is set aside before the reset, so that keep_ can use it again for the
    // next block.
    if (value_.best) std::swap(spare_bits_, value_.best->bits);
    value_.best.reset();
    value_.current_bit_size = 0;
    value_.current_quality = 0.0f;
    passes_ = 0;
  }
  last_range_ = *range_;
}

vimo_ReturnCode_t BestSolution::keep_() {
  if (!value_.best) {
    value_.best.emplace(Solution{});
    std::swap(value_.best->bits, spare_bits_);
  }
  // Both a reused spare buffer and an earlier best still hold old bits, and append would add the
  // new ones after them.
  value_.best->bits.clear();
  if (!value_.best->bits.append(*pass_)) return VIMO_FAIL(VIMO_RC_ERROR, "pass bits not kept as the best");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BestSolution::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (pass_ == nullptr || range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no pass or range");
  start_block_();
  if (config_.role == Role::Keeper) {
    // The choice decided on the pass's count; the writers wrote the pass
    // only when it kept it.
    if (choice_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no choice");
    value_.current_bit_size = choice_->current_bit_size;
    value_.current_quality = choice_->current_quality;
    value_.jump_back = choice_->jump_back;
    value_.kept = choice_->kept;
    value_.writing = choice_->writing;
    // Both values come with the end of a block's search, so only then are there final bits to
    // store. For the others value_.best stays as it is.
    if (choice_->writing == Writing::Current || choice_->writing == Writing::Saved) {
      // The size was decided by counting, before the bits were written. If 970 bits were counted
      // and 972 written, the fit to the target would no longer be assured, so the block fails.
      if (!choice_->best || pass_->total_bits() != choice_->best->bit_size)
        return VIMO_FAIL(VIMO_RC_ERROR, "the kept pass written with another size than it was counted at");
      // keep_ creates value_.best when there is none, so it has to run before the fields below are
      // set.
      VIMO_RETURN_IF_ERROR(keep_());
      value_.best->bit_size = choice_->best->bit_size;
      value_.best->quality = choice_->best->quality;
      value_.best->has_silence = choice_->best->has_silence;
    }
    ++passes_;
    return VIMO_RC_OK;
  }
  if (proposal_ == nullptr || flat_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no proposal or flat pass");
  const uint64_t block_ix = block_index_of(*range_);

  const uint64_t bits = pass_->total_bits();
  const float quality = proposal_->quality;
  value_.current_bit_size = bits;
  value_.current_quality = quality;
  const std::optional<uint64_t>& target = proposal_->target_bit_size;
  // Without a target every pass fits; a pass of exactly the target size fits too.
  const bool fits = !target || bits <= *target;
  // A pass over the target is not kept even when there is no best yet. At equal quality the
  // earlier pass stays.
  value_.kept = fits && (!value_.best || quality > value_.best->quality);
  if (value_.kept) {
    // Only Whole stores the bits here. The other role records size and quality and leaves the
    // best's bits empty.
    if (config_.role == Role::Whole) {
      VIMO_RETURN_IF_ERROR(keep_());
    } else if (!value_.best) {
      value_.best.emplace(Solution{});
    }
    value_.best->bit_size = bits;
    value_.best->quality = quality;
    value_.best->has_silence = flat_->any_silent != 0;
  }
  // Close enough means within about five percent below the target: for 1000 bits, 960 ends the
  // search and 900 does not.
  const bool sufficient =
      fits && target && static_cast<double>(static_cast<float>(bits) / static_cast<float>(*target)) >= 1.0 - 0.05;
  // A step too small to matter ends the search only if there is something to fall back on, which
  // may be the pass just kept.
  const bool step_low = proposal_->quality_step_too_low && value_.best.has_value();
  // Without a target one pass is enough. A pass that is silent throughout and still too large also
  // ends the search.
  const bool done = sufficient || (fits && flat_->all_zero != 0) || (!fits && flat_->all_silent != 0) || step_low ||
                    !target.has_value();
  // With a target of 1000, a first pass of 1200 bits gives Skip and a second of 800 gives Save. A
  // third of 970 at higher quality gives Current; had it come to 1010 with the step too low, the
  // result would be Saved.
  value_.jump_back = !done;
  // A best pass before the last one was saved when it was kept.
  value_.writing =
      value_.kept ? (done ? Writing::Current : Writing::Save) : (done && value_.best ? Writing::Saved : Writing::Skip);
  if (done) {
    // Reached only when a fully silent pass exceeds the target and no earlier pass fitted, since a
    // fitting pass would have left a best.
    if (!value_.best) return VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW;
    // Checked once the search is over, so passes that were tried and discarded cause no warning.
    if (value_.best->has_silence)
      sender_.send(vimo_v3denc_v1_parameter_MessageType_Warning, std::nullopt, VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW,
                   "Target bit rate is too low for the encoder to fit all the audio data, silence will be encoded in "
                   "stead. Encoded block with index ",
                   block_ix, ", has at least some part of some channel/stream encoded as silence.");
  }
  if (config_.trace != nullptr) {
    {
      std::lock_guard<std::mutex> lock(config_.trace->mutex);
      trace_(block_ix, bits, sufficient);
    }
    // Notified after the lock is released, so a woken thread need not wait for it straight away.
    config_.trace->changed.notify_all();
  }
  ++passes_;
  return VIMO_RC_OK;
}

void BestSolution::trace_(uint64_t block_ix, uint64_t bits, bool sufficient) {
  namespace trace = ::vimo::zu::encoder::trace;
  // The caller holds the trace mutex. Each encode and task pair has its own table: encode 2 and
  // task 5 write to best_solution_encode_2_task_5.
  const std::string table =
      "best_solution_encode_" + std::to_string(config_.encode_id) + "_task_" + std::to_string(config_.task_id);
  trace::Record* r = trace::new_record(*config_.trace, table);
  if (r == nullptr) return;
  const std::optional<uint64_t>& target = proposal_->target_bit_size;
  trace::put_unsigned(r, "01_block_ix", block_ix);
  // passes_ is raised after tracing, so a block's first pass is recorded as 0.
  trace::put_unsigned(r, "02_jump_back_ix", passes_);
  trace::put(r, "03_target_bit_size", target ? std::to_string(*target) : "Unconstrained");
  trace::put_unsigned(r, "04_current_bit_size", bits);
  trace::put(r, "05_current_quality", fixed6(value_.current_quality));
  trace::put(r, "06_percent_of_target",
             fixed6(target ? static_cast<float>(bits) * 100.0f / static_cast<float>(*target) : 0.0f));
  trace::put_bool(r, "07_best_solution_sufficient", sufficient);
  // value_ was updated before the trace, so the best recorded here may be this very pass.
  trace::put_bool(r, "08_best_solution_exists", value_.best.has_value());
  if (value_.best) {
    const uint64_t best_bits = value_.best->bit_size;
    trace::put(r, "09_best_solution_quality", fixed6(value_.best->quality));
    trace::put_unsigned(r, "10_best_solution_bit_size", best_bits);
    trace::put(r, "11_best_solution_percent_of_target",
               fixed6(target ? static_cast<float>(best_bits) / static_cast<float>(*target) : 0.0f));
  }
  trace::put_signed(r, "13_time_range_start", range_->start);
  trace::put_signed(r, "14_time_range_stop", range_->stop);
  trace::put(r, "15_scale_factors", joined(flat_->scale_factors));
  trace::put_bool(r, "16_quality_step_too_low", proposal_->quality_step_too_low);
  if (!config_.stream_ixs.empty()) trace::put(r, "17_stream_ixs", joined(config_.stream_ixs));
}

// ---- RootFinder ----

vimo_ReturnCode_t RootFinder::configure(const Config& config, const PortSet& ports) {
  if (pick_any(ports, budget_) != Pick::Found || pick_any(ports, previous_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "budget or previous solution not bound once");
  range_ = ports.bound<time::Range>(DataType::TimeRange);
  if (range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound");
  config_ = config;
  // Points gathered under the earlier configuration must not steer the new search.
  finder_.reset();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t RootFinder::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (range_ == nullptr || budget_ == nullptr || previous_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no range, budget or previous solution");
  // A new range starts a new search. Feedback must therefore be set after the block's first call
  // and before its next one; set any earlier, it would be dropped here.
  if (*range_ != last_range_) {
    feedback.reset();
    finder_.reset();
  }
  last_range_ = *range_;
  jobs.push_back(async::make_job<Capture, &RootFinder::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool RootFinder::run_(const Capture& capture) { return capture.task->run_pass_(); }

bool RootFinder::run_pass_() {
  value_.target_bit_size.reset();
  value_.quality_step_too_low = false;
  if (budget_->bits) {
    const float target = static_cast<float>(*budget_->bits) * config_.budget_factor;
    // Written as a negated comparison so that NaN is refused along with negative values; neither
    // may reach the cast to an unsigned integer. The cast drops the fraction: 1001 bits at factor
    // 0.5 give 500.
    if (!(target >= 0.0f)) return false;
    value_.target_bit_size = static_cast<uint64_t>(target);
  }
  if (!value_.target_bit_size) {
    value_.quality = config_.initial_quality;
    return true;
  }
  // A block's first pass has nothing measured yet, so it starts from the previous solution's
  // quality, or from the configured one if there is none.
  if (!feedback) {
    value_.quality = previous_->best ? previous_->best->quality : config_.initial_quality;
    return true;
  }
  // Sizes are compared per stream and time unit. Two streams over a range of 1024 give n = 2048,
  // so 3072 bits against a target of 2048 is an error of 1.5 - 1.0 = 0.5; positive means too
  // large. The stream list and the range must not be empty, as n is a divisor.
  const double n = static_cast<double>(config_.stream_ixs.size()) * static_cast<double>(range_->stop - range_->start);
  const double error = static_cast<double>(feedback->bit_size) / n - static_cast<double>(*value_.target_bit_size) / n;
  const auto quality = static_cast<float>(finder_.next(static_cast<double>(feedback->quality), error));
  value_.quality = quality;
  // Compares the new proposal with the quality just tried: with a minimum step of 0.01, going from
  // 2.0 to 2.005 sets the flag. BestSolution then stops if it has a best.
  value_.quality_step_too_low = config_.min_quality_step > std::fabs(quality - feedback->quality);
  // A NaN proposal fails the job, so no pass is run with it.
  return !std::isnan(quality);
}

// ---- BestSolutionBlockInput ----

vimo_ReturnCode_t BestSolutionBlockInput::configure(const Config&, const PortSet& ports) {
  return pick_any(ports, solution_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t BestSolutionBlockInput::append_jobs(std::vector<async::Job>&, const PortSet&) {
  // The solution has to come from a Whole or Keeper task, since a best that was only counted
  // carries no bits.
  if (solution_ == nullptr || !solution_->best) return VIMO_FAIL(VIMO_RC_ERROR, "no best solution to take");
  // append adds to the end, so without this the previous block's bits would come first.
  bits_.clear();
  return bits_.append(solution_->best->bits) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

}  // namespace vimo::v3denc::v1::task::zu
