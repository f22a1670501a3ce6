#include "v3denc/task/audio/level_tasks.h"

#include <algorithm>
#include <cmath>

#include "comp/zu/encoder/model/waveform_coding/autoregressive/bit_depth.h"
#include "core/std/debug_check.h"
#include "v3denc/task/output_setup.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task {

namespace {

// Each value divided by 2^shift (1 to 31), rounded toward zero, from `in`
// into `out`: in 32 bits, which vector lanes hold (a negative value plus the
// bias stays below 2^31, and the sign's mask adds the bias to it alone).
void shorten_into(const int32_t* in, int32_t* out, size_t n, uint32_t shift) {
  const int32_t bias = static_cast<int32_t>((uint32_t{1} << shift) - 1);
  for (size_t i = 0; i < n; ++i) out[i] = (in[i] + ((in[i] >> 31) & bias)) >> shift;
}

}  // namespace

bool shift_word_length(std::span<int32_t> samples, uint32_t from, uint32_t to) {
  if (from > 32 || to > 32) return false;
  if (from < to) {
    // Unsigned arithmetic: the product wraps at 32 bits instead of
    // overflowing a signed value.
    const uint32_t shift = to - from;
    for (int32_t& x : samples) {
      const uint64_t wrapped = (static_cast<uint64_t>(static_cast<uint32_t>(x)) << shift) & 0xFFFFFFFFu;
      x = static_cast<int32_t>(static_cast<uint32_t>(wrapped));
    }
  } else if (to < from && from - to < 32) {
    shorten_into(samples.data(), samples.data(), samples.size(), from - to);
  } else if (to < from) {
    // All 32 bits away: every value rounds toward zero, to 0.
    std::fill(samples.begin(), samples.end(), 0);
  }
  return true;
}

namespace audio {

vimo_ReturnCode_t RMS::configure(const Config& config, const PortSet& ports) {
  input_ = ports.bound<v1::audio::BlockFloat>(DataType::AudioBlockFloat);
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (input_ == nullptr || subblocks_ == nullptr || config.stream_ixs.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block or subblocks bound, or no streams");
  stream_ixs_ = config.stream_ixs;
  const uint64_t largest = *std::max_element(stream_ixs_.begin(), stream_ixs_.end());
  value_.rms.resize(largest + 1);
  value_.floored_rms.resize(largest + 1);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t RMS::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr || subblocks_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input block or subblocks");
  // Positions kept from earlier blocks keep their peak.
  value_.subblock_max.resize(subblocks_->subblocks().size(), 0.0F);
  jobs.push_back(async::make_job<RMS*, &run_>(ports_of(kIndex).job_name, this));
  return VIMO_RC_OK;
}

bool RMS::run_(RMS* const& task) {
  MyOutput& v = task->value_;
  const auto& subblocks = task->subblocks_->subblocks();
  if (v.subblock_max.size() < subblocks.size()) return false;
  for (size_t i = 0; i < subblocks.size(); ++i) {
    const time::Range& sb = subblocks[i];
    if (sb.length() <= 0) continue;
    for (const uint64_t s : task->stream_ixs_) {
      VIMO_DASSERT(s < v.rms.size() && s < v.floored_rms.size());  // sized by configure
      auto& rms = v.rms[s];
      if (rms.size() < i + 1) rms.resize(i + 1, 0.0F);
      const auto span = task->input_->samples_in(s, sb);
      if (!span.valid) return false;
      const uint64_t n = span.size();
      double sum = 0.0;
      for (const float* p = span.begin; p != span.end; ++p) sum += static_cast<double>(*p) * static_cast<double>(*p);
      rms[i] = n == 0 ? 0.0F : static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
      v.subblock_max[i] = std::max(v.subblock_max[i], rms[i]);
    }
    for (const uint64_t s : task->stream_ixs_) {
      auto& floored = v.floored_rms[s];
      if (floored.size() < i + 1) floored.resize(i + 1, 0.0F);
      if (!task->input_->samples_in(s, sb).valid) return false;
      floored[i] =
          static_cast<float>(std::max(static_cast<double>(v.subblock_max[i]) * 0.1, static_cast<double>(v.rms[s][i])));
    }
  }
  return true;
}

}  // namespace audio

namespace bit_depth {

vimo_ReturnCode_t Reduce::configure(const Config& config, const PortSet& ports) {
  input_ = ports.bound<v1::audio::BlockInt>(DataType::AudioBlockInt32);
  if (input_ == nullptr || config.stream_ixs.empty() || config.stream_ixs.size() != config.bit_depths.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound, no streams, or bit depths not one per stream");
  config_ = config;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Reduce::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input block");
  // Every stream's job copies it whole first: the jobs may follow the
  // producer's stream by stream, and nothing here reads its samples.
  VIMO_RETURN_IF_ERROR(set_up_output(*input_, output_, config_.stream_ixs, true));
  if (input_->bit_depth <= 0) return VIMO_FAIL(VIMO_RC_ERROR, "input bit depth not positive");
  for (const uint64_t s : config_.stream_ixs) {
    const auto in = input_->samples_of(s);
    const auto out = output_.samples_of(s);
    if (!in.valid || !out.valid || in.size() != out.size())
      return VIMO_FAIL(VIMO_RC_ERROR, "a stream's input and output samples differ in length");
  }
  for (size_t i = 0; i < config_.stream_ixs.size(); ++i) {
    const bool given = config_.bit_depths[i].has_value();
    jobs.push_back(async::make_job<Capture, &run_>(
        ports_of(kIndex).job_name, Capture{config_.stream_ixs[i], given ? *config_.bit_depths[i] : 0, this,
                                           !given && config_.find_wasted_bits, given || config_.find_wasted_bits}));
  }
  return VIMO_RC_OK;
}

bool Reduce::run_(const Capture& c) {
  v1::audio::BlockInt& out = c.task->output_;
  v1::audio::BlockInt& in = *c.task->input_;
  const auto from = in.samples_of(c.stream_ix);
  auto span = out.samples_of(c.stream_ix);
  if (!from.valid || !span.valid || from.size() != span.size()) return false;
  out.table[c.stream_ix].stream_bit_depth = in.table[c.stream_ix].stream_bit_depth;
  const auto copy = [&] {
    if (!c.task->config_.take_unchanged) {
      std::copy(from.begin, from.end, span.begin);
      return true;
    }
    // The input's very samples: its buffer and the output's change places
    // (each stream's job touches only its own stream of either block).
    out.table[c.stream_ix].samples.swap(in.table[c.stream_ix].samples);
    span = out.samples_of(c.stream_ix);
    return span.valid && span.size() == from.size();
  };
  if (!c.reduce) return copy();
  const int32_t current = out.stream_property(c.stream_ix);
  if (current <= 0 || static_cast<uint32_t>(current) < c.target || current > 32) return false;
  uint32_t target = c.target;
  if (c.find_wasted_bits) {
    // The same rule as the whole Zu encoder's: silence keeps its width, and
    // nothing narrower than 16 bits is coded. Looked for in the input, so
    // that a stream that is shortened is written once, shortened.
    const auto width = static_cast<uint64_t>(current);
    target = ::vimo::zu::encoder::model::waveform_coding::details::autoregressive::effective_bit_depth(
        from.begin, static_cast<uint64_t>(from.end - from.begin), width, width);
    if (target >= static_cast<uint32_t>(current)) return copy();
  }
  if (const uint32_t shift = static_cast<uint32_t>(current) - target; shift > 0 && shift < 32) {
    shorten_into(from.begin, span.begin, static_cast<size_t>(from.end - from.begin), shift);
  } else if (!copy() || !shift_word_length({span.begin, span.end}, static_cast<uint32_t>(current), target)) {
    return false;
  }
  // A target of 0 records the block's word length: a stream never claims
  // fewer than one significant bit.
  const int32_t recorded = target == 0 ? out.bit_depth : static_cast<int32_t>(target);
  if (recorded > out.bit_depth) return false;
  out.table[c.stream_ix].stream_bit_depth = recorded;
  return true;
}

}  // namespace bit_depth
}  // namespace vimo::v3denc::v1::task
