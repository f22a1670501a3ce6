#include "v3denc/task/transient/detection_tasks.h"

#include <algorithm>

#include "core/std/debug_check.h"
#include "core/std/vector_clones.h"

namespace vimo::v3denc::v1::task::transient {

namespace {

namespace kernel = ::vimo::zu::transient;

const v1::audio::BlockFloat* covering(std::span<void* const> inputs, int64_t p) {
  for (void* item : inputs) {
    const auto* b = static_cast<const v1::audio::BlockFloat*>(item);
    if (b->range.start <= p && p < b->range.stop) return b;
  }
  return nullptr;
}

// Sizes a per-stream-index state to the largest configured index + 1.
template <typename T>
bool size_state(std::shared_ptr<std::vector<T>>& state, const StreamIxs& streams) {
  if (!state) return false;
  uint64_t top = 0;
  for (uint64_t s : streams) top = std::max(top, s + 1);
  if (state->size() < top) state->resize(top);
  return true;
}

bool all_bound(std::span<void* const> inputs) {
  return std::none_of(inputs.begin(), inputs.end(), [](void* p) { return p == nullptr; });
}

kernel::FollowerParams follower_params(uint64_t block_size, uint64_t sample_rate) {
  return {block_size, kernel::kEnvelopeFloor, kernel::release_coefficient(sample_rate)};
}

// Runs the follower over one stream's samples into the output's stream.
bool follow(const std::shared_ptr<std::vector<float>>& state, v1::audio::BlockFloat& out, uint64_t stream,
            std::span<const float> in, const kernel::FollowerParams& params) {
  if (!state || stream >= state->size()) return false;
  const auto o = out.samples_of(stream);
  if (!o.valid) return false;
  return kernel::follow_envelope({o.begin, o.size()}, in, (*state)[stream], params);
}

// The two detections of a combiner, both present with equal ranges.
bool pair_of(const PortSet& ports, const v1::transient::Detections*& a, const v1::transient::Detections*& b) {
  const auto items = ports.items(DataType::TransientDetections);
  a = b = nullptr;
  if (items.size() != 2 || items[0] == nullptr || items[1] == nullptr) return false;
  a = static_cast<const v1::transient::Detections*>(items[0]);
  b = static_cast<const v1::transient::Detections*>(items[1]);
  return true;
}

bool same_range(const time::Range& x, const time::Range& y) {
  return x.start == y.start && x.stop == y.stop && x.sample_rate == y.sample_rate;
}

// Or-s both detections' flags into `any`, many bytes to a vector.
VIMO_INTEGER_CLONES void or_flags(uint8_t* __restrict any, const uint8_t* __restrict a, const uint8_t* __restrict b,
                                  uint64_t n) {
  for (uint64_t t = 0; t < n; ++t) any[t] |= a[t] | b[t];
}

// 1.0 where a flag is set, else 0.0.
VIMO_VECTOR_CLONES void flags_to_decision(float* __restrict out, const uint8_t* __restrict flags, uint64_t n) {
  for (uint64_t t = 0; t < n; ++t) out[t] = flags[t] != 0 ? 1.0F : 0.0F;
}

}  // namespace

vimo_ReturnCode_t gather_blocks(std::span<void* const> inputs, v1::audio::BlockFloat& wide) {
  if (inputs.empty() || !all_bound(inputs)) return VIMO_FAIL(VIMO_RC_ERROR, "no input blocks, or one unbound");
  const time::Range r = wide.range;
  int64_t f = r.start;
  if (r.start < 0) {
    int64_t g = INT64_MAX;
    for (void* item : inputs) g = std::min(g, static_cast<const v1::audio::BlockFloat*>(item)->range.start);
    f = std::max(r.start, g);
    if (f > 0) return VIMO_FAIL(VIMO_RC_ERROR, "the inputs start after the block");
    if (r.start < f) wide.clear_samples();
  }
  while (f < r.stop) {
    const v1::audio::BlockFloat* from = covering(inputs, f);
    if (from == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block covers a part of the block");
    const int64_t t = std::min(r.stop, from->range.stop);
    VIMO_RETURN_IF_ERROR(from->copy_range_to(wide, {f, t, r.sample_rate}));
    f = t;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t EnvelopeFollower::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  input_ = ports.bound<const v1::audio::BlockFloat>(DataType::AudioBlockFloat);
  // A rate without a release (other than 32, 44.1 and 48 kHz) is refused
  // here rather than following a meaningless envelope.
  if (input_ == nullptr || kernel::release_coefficient(config.sample_rate) == 0.0F ||
      !size_state(state, config.stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound, a sample rate without a release time, or state not sized");
  params_ = follower_params(config.block_size, config.sample_rate);
  // The streams stay selected from block to block; each block only sizes
  // them to its range.
  return output_.set_streams(config.stream_ixs) ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "stream list refused");
}

vimo_ReturnCode_t EnvelopeFollower::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  // The follower writes every sample of its stream (or fails the job).
  if (input_ == nullptr || !output_.set_range_for_overwrite(input_->range))
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or range refused by the output");
  async::append_value_jobs<EnvelopeFollower, &EnvelopeFollower::run>(jobs, ports_of(kIndex).job_name, this,
                                                                     config_.stream_ixs);
  return VIMO_RC_OK;
}

bool EnvelopeFollower::run(uint64_t stream) {
  if (input_ == nullptr) return false;
  const auto in = input_->samples_of(stream);
  if (!in.valid || in.size() == 0) return false;
  return follow(state, output_, stream, {in.begin, in.size()}, params_);
}

vimo_ReturnCode_t HighPassEnvelopeFollower::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  range_ = ports.bound<const time::Range>(DataType::TimeRange);
  if (range_ == nullptr || !all_bound(ports.items(DataType::AudioBlockFloat)) ||
      !size_state(state, config.stream_ixs) || config.stream_ixs.empty() ||
      kernel::release_coefficient(config.sample_rate) == 0.0F)
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "inputs unbound, state not sized, no streams, or a sample rate without a release time");
  for (uint64_t s : config.stream_ixs) {
    auto& f = filters_[s];
    if (!f.configure(config.sample_rate, config.block_size))
      return VIMO_FAIL(VIMO_RC_ERROR, "high-pass filter not configured for the rate and block size");
    margin_ = f.margin();
  }
  params_ = follower_params(config.block_size, config.sample_rate);
  // The streams stay selected from block to block; each block only sizes
  // them to its range.
  if (!wide_.set_streams(config.stream_ixs) || !high_.set_streams(config.stream_ixs) ||
      !output_.set_streams(config.stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "stream list refused");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t HighPassEnvelopeFollower::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  if (range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no time range");
  const time::Range r = *range_;
  const auto h = static_cast<int64_t>(margin_);
  // gather_blocks writes every sample of the wide block (or fails).
  if (!wide_.set_range_for_overwrite({r.start - h, r.stop + h, r.sample_rate}))
    return VIMO_FAIL(VIMO_RC_ERROR, "widened range refused");
  VIMO_RETURN_IF_ERROR(gather_blocks(ports.items(DataType::AudioBlockFloat), wide_));
  // The filter and the follower each write every sample of their stream (or
  // fail the job), so neither block needs its samples kept or zeroed.
  if (!high_.set_range_for_overwrite(r) || !output_.set_range_for_overwrite(r))
    return VIMO_FAIL(VIMO_RC_ERROR, "range refused by the filtered or output block");
  async::append_value_jobs<HighPassEnvelopeFollower, &HighPassEnvelopeFollower::run>(jobs, ports_of(kIndex).job_name,
                                                                                     this, config_.stream_ixs);
  return VIMO_RC_OK;
}

bool HighPassEnvelopeFollower::run(uint64_t stream) {
  const auto f = filters_.find(stream);
  if (f == filters_.end()) return false;
  const auto wide = wide_.samples_of(stream);
  const auto high = high_.samples_of(stream);
  if (!wide.valid || !high.valid) return false;
  if (!f->second.filter({wide.begin, wide.size()}, {high.begin, high.size()})) return false;
  return follow(state, output_, stream, {high.begin, high.size()}, params_);
}

vimo_ReturnCode_t EnvelopeDetector::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  range_ = ports.bound<const time::Range>(DataType::TimeRange);
  if (range_ == nullptr || !all_bound(ports.items(DataType::AudioBlockFloat)))
    return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound, or an input block port unbound");
  // A rate without a look-back (other than 32, 44.1 and 48 kHz) is refused
  // here, as is a block size that is not a multiple of 32.
  if (!detector_.configure(config.block_size, kernel::detector_lookback(config.sample_rate)) ||
      !size_state(state, config.stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "detector not configured for the block size, or state not sized");
  for (auto& record : *state) detector_.prepare(record);
  // The streams stay selected from block to block; each block only sizes
  // them to its range.
  output_.set_streams(config.stream_ixs);
  return envelope_.set_streams(config.stream_ixs) ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "stream list refused");
}

vimo_ReturnCode_t EnvelopeDetector::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  if (range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no time range");
  const time::Range r = *range_;
  const auto d = static_cast<int64_t>(detector_.lookback());
  // gather_blocks writes every sample of the envelopes (or fails).
  if (!envelope_.set_range_for_overwrite({r.start, r.stop + d + 1, r.sample_rate}))
    return VIMO_FAIL(VIMO_RC_ERROR, "envelope range refused");
  VIMO_RETURN_IF_ERROR(gather_blocks(ports.items(DataType::AudioBlockFloat), envelope_));
  // The detector writes every flag of its stream (or fails the job).
  output_.set_range_for_overwrite(r);
  async::append_value_jobs<EnvelopeDetector, &EnvelopeDetector::run>(jobs, ports_of(kIndex).job_name, this,
                                                                     config_.stream_ixs);
  return VIMO_RC_OK;
}

bool EnvelopeDetector::run(uint64_t stream) {
  if (!state || stream >= state->size()) return false;
  const auto e = envelope_.samples_of(stream);
  if (!e.valid) return false;
  return detector_.detect((*state)[stream], {e.begin, e.size()}, output_.flags_of(stream));
}

vimo_ReturnCode_t StreamDetectionCombiner::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  if (!pair_of(ports, a_, b_)) return VIMO_FAIL(VIMO_RC_ERROR, "not two detections bound");
  output_.set_streams(config.stream_ixs);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t StreamDetectionCombiner::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (a_ == nullptr || b_ == nullptr || !same_range(a_->range, b_->range))
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or the two detections differ in range");
  // Each stream's job writes every flag of its stream (or fails).
  output_.set_range_for_overwrite(a_->range);
  async::append_value_jobs<StreamDetectionCombiner, &StreamDetectionCombiner::run>(jobs, ports_of(kIndex).job_name,
                                                                                   this, config_.stream_ixs);
  return VIMO_RC_OK;
}

bool StreamDetectionCombiner::run(uint64_t stream) {
  const auto out = output_.flags_of(stream);
  const auto a = a_->flags_of(stream);
  const auto b = b_->flags_of(stream);
  if (out.empty() || a.size() != out.size() || b.size() != out.size()) return false;
  for (uint64_t t = 0; t < out.size(); ++t) out[t] = a[t] != 0 || b[t] != 0 ? 1 : 0;
  return true;
}

vimo_ReturnCode_t DetectionCombiner::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  return pair_of(ports, a_, b_) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t DetectionCombiner::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (a_ == nullptr || b_ == nullptr || !same_range(a_->range, b_->range))
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or the two detections differ in range");
  // The job writes every flag of the decision (or fails).
  output_.set_range_for_overwrite(a_->range);
  async::append_task_job<DetectionCombiner, &DetectionCombiner::run>(jobs, ports_of(kIndex).job_name, this);
  return VIMO_RC_OK;
}

bool DetectionCombiner::run() {
  auto& out = output_.flags;
  const uint64_t n = out.size();
  // The streams' flags are gathered as bytes, many to a vector, and turned
  // into the decision's floats once at the end.
  any_.assign(n, 0);
  for (uint64_t s : config_.stream_ixs) {
    const auto a = a_->flags_of(s);
    const auto b = b_->flags_of(s);
    if (a.empty() || a.size() != b.size() || a.size() != n) return false;
    or_flags(any_.data(), a.data(), b.data(), n);
  }
  flags_to_decision(out.data(), any_.data(), n);
  return true;
}

}  // namespace vimo::v3denc::v1::task::transient
