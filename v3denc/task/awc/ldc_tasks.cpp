/*
 * Codes the prediction residuals in two stages, each with one job per stream. Optimize chooses
 * coding parameters for every non-empty subblock and records the exact bit count; Serialize writes
 * the bits with those parameters and fails if the count differs. Both stages must therefore see
 * the same residuals and subblocks, and Optimize's jobs must be done before Serialize's run.
 * Results are indexed by stream index, then by subblock.
 */
#include "v3denc/task/awc/ldc_tasks.h"

#include <algorithm>

#include "comp/zu/ldc/vector_log.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::ldc {

namespace ldc = ::vimo::zu::ldc;

// Returns a view into the block, not a copy, so it is valid while the block's samples stay in
// place. An invalid range or stream gives an empty span, which callers treat as a stream without
// residuals.
std::span<const int32_t> residual_slice(const v1::audio::BlockInt& block, uint64_t s, const time::Range& range) {
  const auto span = block.samples_in(s, range);
  if (!span.valid) return {};
  return {span.data(), span.size()};
}

vimo_ReturnCode_t Optimize::configure(const Config& config, const PortSet& ports) {
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (subblocks_ == nullptr || pick_any(ports, residuals_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "no subblocks bound, or residuals not bound once");
  if (config.first_group_length == 0 || config.stream_ixs.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "first group length of 0 or no streams");
  // The empty list was refused above, so max_element has an element to point to. Streams {0, 5}
  // give six lists, though scratch is created just for those two.
  const uint64_t size = *std::max_element(config.stream_ixs.begin(), config.stream_ixs.end()) + 1;
  value_.streams.resize(size);
  scratch_.resize(size);
  // Each stream has its own scratch, so jobs running in parallel share no optimiser or group
  // buffers. Existing scratch is kept on a new configure.
  for (const uint64_t s : config.stream_ixs)
    if (!scratch_[s]) scratch_[s] = std::make_unique<Scratch>();
  config_ = config;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Optimize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (subblocks_ == nullptr || residuals_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no subblocks or residuals");
  const uint64_t rate = residuals_->residuals.range.sample_rate;
  // The first block fixes the rate for the task's lifetime; configure does not reset it, and a
  // later block at another rate is refused.
  if (sample_rate_ == 0) sample_rate_ = rate;
  // Default groups of 20 ms need a rate of at least 50 Hz.
  if (rate != sample_rate_ || rate / 50 == 0) return VIMO_FAIL(VIMO_RC_ERROR, "sample rate changed, or below 50 Hz");
  for (const uint64_t s : config_.stream_ixs)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, s}));
  return VIMO_RC_OK;
}

bool Optimize::run_(const Capture& c) {
  Optimize& t = *c.task;
  const uint64_t s = c.stream_ix;
  if (s >= t.value_.streams.size() || s >= t.scratch_.size() || !t.scratch_[s]) return false;
  Scratch& scratch = *t.scratch_[s];
  // At 48000 Hz this is 960 samples.
  const uint64_t group = t.sample_rate_ / 50;
  const auto& list = t.subblocks_->subblocks();
  auto& codings = t.value_.streams[s];
  // Sized to exactly this block's subblock count, so Serialize can detect a missing coding by the
  // list's length.
  codings.resize(list.size());
  // Residuals are coded raw: no trailing zeros dropped, no differences tried.
  static const ldc::CodingOptions kOptions = ldc::CodingOptions::all(0);
  for (uint64_t j = 0; j < list.size(); ++j) {
    if (list[j].empty()) continue;
    const auto slice = residual_slice(t.residuals_->residuals, s, list[j]);
    // The configured first group length applies to the block's first subblock, the 20 ms length to
    // the others. Delta groups are derived from the raw groups and so have to be assigned after
    // them.
    auto& groups = scratch.constraints;
    if (slice.empty()) {
      // Not held by the residual block: coded as an empty vector.
      if (!groups.raw_groups.resize(0) || !groups.delta_groups.resize(0)) return false;
    } else if (!ldc::group_sizes::assign_even(groups.raw_groups, slice.size(),
                                              j == 0 ? t.config_.first_group_length : group, group) ||
               !ldc::group_sizes::assign_split_first(groups.delta_groups,
                                                     {groups.raw_groups.data(), groups.raw_groups.size()})) {
      return false;
    }
    ResidualCoding& coding = codings[j];
    // Set on every pass because the entry may be reused, and in line with the options above, which
    // try no differences.
    coding.params.delta = 0;
    uint64_t bits = 0;
    if (!scratch.optimizer.configure(bits, coding.params.coding, slice, true, kOptions, false,
                                     {groups.raw_groups.data(), groups.raw_groups.size()}))
      return false;
    // The extra bit is the delta flag that Serialize writes ahead of the coding: 500 bits from the
    // optimiser are stored as 501.
    coding.bits = bits + 1;
  }
  return true;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (subblocks_ == nullptr || pick_any(ports, residuals_) != Pick::Found || pick_any(ports, codings_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "no subblocks bound, or residuals or codings not bound once");
  if (config.stream_ixs.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "no streams");
  const uint64_t size = *std::max_element(config.stream_ixs.begin(), config.stream_ixs.end()) + 1;
  value_.streams.resize(size);
  stream_ixs_ = config.stream_ixs;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (subblocks_ == nullptr || residuals_ == nullptr || codings_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no subblocks, residuals or codings");
  for (const uint64_t s : stream_ixs_)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, s}));
  return VIMO_RC_OK;
}

bool Serialize::run_(const Capture& c) {
  Serialize& t = *c.task;
  const uint64_t s = c.stream_ix;
  if (s >= t.value_.streams.size() || s >= t.codings_->streams.size()) return false;
  const auto& list = t.subblocks_->subblocks();
  const auto& codings = t.codings_->streams[s];
  auto& out = t.value_.streams[s];
  // Growing only: a block with fewer subblocks than the last would
  // otherwise free the storage the next longer one needs again.
  if (out.size() < list.size()) out.resize(list.size());
  // The list of subblocks sets the bounds, not the size of out, whose further entries may hold
  // bits of an earlier, longer block. Readers have to go by the subblock list too.
  for (uint64_t i = 0; i < list.size(); ++i) {
    if (list[i].empty()) continue;
    // A non-empty subblock without a coding means Optimize did not cover this block, so the job
    // fails.
    if (i >= codings.size()) return false;
    const ResidualCoding& coding = codings[i];
    const auto slice = residual_slice(t.residuals_->residuals, s, list[i]);
    const auto& p = coding.params;
    ::vimo::zu::schema::BitWriter& writer = out[i];
    // Writers are reused from block to block; without clearing, old bits would stay in front and
    // the size check below would fail.
    writer.clear();
    if (!writer.put(p.delta, 1) || !p.coding.write(writer)) return false;
    // With the flag at 0, as Optimize sets it, the residuals themselves are coded; otherwise the
    // differences stored with the parameters are.
    const std::span<const int32_t> values =
        p.delta ? std::span<const int32_t>(p.delta_values.data(), p.delta_values.size()) : slice;
    // The size covers the flag, the coding parameters and the values, and must match Optimize's
    // count to the bit. A mismatch fails the job, so no subblock passes with a length other than
    // the one announced.
    if (!ldc::vector::encoder::encode_logged(values, true, p.coding, writer) || writer.bit_size() != coding.bits)
      return false;
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::ldc
