/*
 * Turns the level and predictability of each subblock, together with the quality of the current
 * bit-rate pass, into a quantiser level and step code, then flattens the levels of a pass into one
 * list and compares it with the list of the pass before. Both tasks do their work inside
 * append_jobs and queue no job, so their inputs must be filled before that call and their outputs
 * are complete when it returns. configure keeps pointers to the bound inputs, which must stay
 * alive for later passes. The summary has to be started, filled and finished in that order.
 */
#include "v3denc/task/awc/scale_factor_tasks.h"

#include <algorithm>
#include <cmath>

#include "comp/zu/scale_factor_levels.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu {

namespace awc {

// On a refused bit depth, out is left untouched.
bool scale_factor_of(float rms, double gain, float quality, uint32_t bit_depth, ScaleFactor& out) {
  if (bit_depth != 16 && bit_depth != 24) return false;
  // A gain of 20 costs 12.5 - 0.625 * 10 = 6.25 dB, a gain of 10 or less the full 12.5 dB and a
  // gain of 30 nothing, so the reduction fades out without a jump.
  double q = quality;
  // A poorly predictable subblock gets up to 12.5 dB less quality: the
  // prediction cannot shape its noise.
  if (gain < 30.0) q = static_cast<float>(q - std::min(12.5, 12.5 - 0.625 * (gain - 10.0)));
  // A uniform quantiser of step m has noise power m^2 / 12: sqrt(12) puts
  // the subblock's signal-to-noise ratio at q dB.
  const auto m = static_cast<float>(static_cast<double>(rms) * 3.4641016151 / std::pow(10.0, q / 20.0));
  const uint32_t level = bit_depth == 16 ? ::vimo::zu::scale_factor_quantizer_16.quantize(m)
                                         : ::vimo::zu::scale_factor_quantizer_24.quantize(m);
  out.level_ix = level;
  out.bit_depth = bit_depth;
  const auto offset = static_cast<uint32_t>(::vimo::zu::scale_factor_levels_16_offset);
  // The 24-bit levels start with steps finer than a 16-bit sample can express and continue with
  // the 16-bit levels from offset on. Level 196 thus becomes code 81 with precision 0, while level
  // 28 keeps its number as the code with precision 1.
  if (bit_depth == 24 && level >= offset) {
    out.code = level - offset;
    out.precision = 0;
  } else {
    out.code = level;
    out.precision = 1;
  }
  out.code_bit_depth = bit_depth;
  return true;
}

vimo_ReturnCode_t ScaleFactors::configure(const Config& config, const PortSet& ports) {
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (subblocks_ == nullptr || pick_any(ports, coefficients_) != Pick::Found || pick_any(ports, rms_) != Pick::Found ||
      pick_any(ports, quality_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "no subblocks bound, or coefficients, levels or quality not bound once");
  if (config.stream_ixs.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "no streams");
  config_ = config;
  // Sized by the highest stream index, so a list is found by its stream's number: for stream 1
  // alone there are two lists, and list 0 stays empty.
  value_.streams.resize(*std::max_element(config.stream_ixs.begin(), config.stream_ixs.end()) + 1);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ScaleFactors::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (subblocks_ == nullptr || coefficients_ == nullptr || rms_ == nullptr || quality_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no subblocks, coefficients, levels or quality");
  const auto& list = subblocks_->subblocks();
  const uint64_t n = list.size();
  // subblock_max has one entry per subblock the RMS was taken over, so a different size means the
  // levels belong to another division of the block. The per-stream levels below may be longer than
  // n, but the coefficients must match it exactly.
  if (rms_->subblock_max.size() != n) return VIMO_FAIL(VIMO_RC_ERROR, "subblock levels not one per subblock");
  for (const uint64_t s : config_.stream_ixs) {
    if (s >= rms_->rms.size() || rms_->rms[s].size() < n)
      return VIMO_FAIL(VIMO_RC_ERROR, "a stream's levels missing or shorter than the subblocks");
    if (s >= coefficients_->streams.size() || coefficients_->streams[s].size() != n)
      return VIMO_FAIL(VIMO_RC_ERROR, "a stream's coefficients not one per subblock");
  }
  const auto bit_depth = static_cast<uint32_t>(config_.bit_depth);
  for (const uint64_t s : config_.stream_ixs) {
    VIMO_DASSERT(s < value_.streams.size());  // sized by configure
    auto& out = value_.streams[s];
    out.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
      if (list[i].empty()) continue;
      // Only the bit depth can make this fail, so an unsupported depth passes configure and is
      // reported here.
      if (!scale_factor_of(rms_->rms[s][i], coefficients_->streams[s][i].prediction_gain, quality_->quality, bit_depth,
                           out[i]))
        return VIMO_FAIL(VIMO_RC_ERROR, "no scale factor for a subblock's level and gain");
    }
  }
  return VIMO_RC_OK;
}

}  // namespace awc

namespace details {

bool FlatState::bind_(const PortSet& ports) {
  range_ = ports.bound<time::Range>(DataType::TimeRange);
  return range_ != nullptr && pick_any(ports, quality_) == Pick::Found;
}

bool FlatState::start_pass_() {
  if (range_ == nullptr) return false;
  const time::Range& r = *range_;
  // An empty stored range means that no block has been seen yet, so the first pass takes this
  // branch too.
  if (block_.empty() || r.start != block_.start || r.stop != block_.stop || r.sample_rate != block_.sample_rate) {
    // The history compares passes of one block only.
    has_previous_ = false;
    previous_.scale_factors.clear();
    block_ = r;
  }
  value_.scale_factors.clear();
  // Starting values for the &= and |= of the caller: with no scale factor at all, both all_ flags
  // stay 1 and any_silent stays 0.
  value_.all_zero = 1;
  value_.all_silent = 1;
  value_.any_silent = 0;
  return true;
}

void FlatState::finish_pass_() {
  const float quality = quality_ != nullptr ? quality_->quality : 0.0f;
  value_.unchanged = 0;
  if (has_previous_) {
    // An all-silent pass at a higher quality says nothing about a lower one.
    const bool silent_and_higher = previous_.all_silent != 0 && previous_quality_ > quality;
    value_.unchanged = previous_.scale_factors == value_.scale_factors && !silent_and_higher;
  }
  // Must come after the comparison, otherwise the pass would be compared with itself and always
  // match.
  previous_.scale_factors = value_.scale_factors;
  previous_.all_zero = value_.all_zero;
  previous_.all_silent = value_.all_silent;
  previous_.any_silent = value_.any_silent;
  previous_.unchanged = value_.unchanged;
  previous_quality_ = quality;
  has_previous_ = true;
}

}  // namespace details

namespace awc {

vimo_ReturnCode_t FlatState::configure(const Config&, const PortSet& ports) {
  if (!bind_(ports) || pick_any(ports, scale_factors_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "inputs or scale factors not bound once");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t FlatState::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (!start_pass_() || scale_factors_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or no scale factors");
  for (const auto& stream : scale_factors_->streams) {
    for (const ScaleFactor& sf : stream) {
      // The level is enough for the comparison, since at a given bit depth it determines both code
      // and precision. Streams and subblocks must be visited in the same order each pass, as the
      // lists are compared element by element.
      value_.scale_factors.push_back(sf.level_ix);
      value_.all_zero &= sf.level_ix == 0;
      value_.all_silent &= sf.silent();
      value_.any_silent |= sf.silent();
    }
  }
  finish_pass_();
  return VIMO_RC_OK;
}

}  // namespace awc
}  // namespace vimo::v3denc::v1::task::zu
