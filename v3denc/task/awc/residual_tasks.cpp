/*
 * Turns the samples of each coded stream into integer prediction residuals, one subblock after
 * another. ComputeErrors does so losslessly on integer blocks, while ComputeErrorsNL quantises
 * float blocks with a step per subblock and noise shaping. Both check their ports through
 * bind_common, then append one job per stream, and a job writes to its own stream's encoder,
 * residuals and index lists. The index lists in the output record what the encoder really used,
 * which can differ from the coefficients that came in.
 */
#include "v3denc/task/awc/residual_tasks.h"

#include <algorithm>
#include <cmath>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::lpc {

namespace {

constexpr uint64_t kMinSubblock = 16;

// The two tasks read different block types, so the input comes back as an untyped pointer. The
// caller casts it to the type that matches the block_type it passed.
template <class Task>
vimo_ReturnCode_t bind_common(const PortSet& ports, DataType block_type, const typename Task::Config& config,
                              const void*& input, const time::Range*& range, const TimeSubblocks*& subblocks,
                              const ComputeCoefficientsOutput*& coefficients, ComputeErrorsOutput& value) {
  input = block_type == DataType::AudioBlockFloat
              ? static_cast<const void*>(ports.bound<v1::audio::BlockFloat>(block_type))
              : static_cast<const void*>(ports.bound<v1::audio::BlockInt>(block_type));
  range = ports.bound<time::Range>(DataType::TimeRange);
  subblocks = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (input == nullptr || range == nullptr || subblocks == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block, time range or subblocks bound");
  if (pick_any(ports, coefficients) != Pick::Found) return VIMO_FAIL(VIMO_RC_ERROR, "coefficients not bound once");
  if (config.order == 0 || config.order > ::vimo::zu::lpc::kMaxOrder || config.stream_ixs.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "prediction order of 0 or above the maximum, or no streams");
  if (!value.residuals.set_streams(config.stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "stream list refused by the residuals");
  // The lists are indexed by stream number, not by position in the configuration: streams {0, 5}
  // need 6 entries, of which 1 to 4 go unused. The empty list was refused above, so max_element
  // has something to point at.
  const uint64_t size = *std::max_element(config.stream_ixs.begin(), config.stream_ixs.end()) + 1;
  value.coefficients.resize(size);
  return VIMO_RC_OK;
}

// Every non-empty subblock of a block of several holds at least 16 samples.
bool subblock_lengths_ok(const std::vector<time::Range>& list) {
  // A block with a single subblock may be of any length: 8 samples alone pass, but 8 followed by
  // 120 are refused.
  if (list.size() <= 1) return true;
  return std::all_of(list.begin(), list.end(), [](const time::Range& r) {
    return r.empty() || static_cast<uint64_t>(r.length()) >= kMinSubblock;
  });
}

// The reflection indices of (s, i) as coded values; false when missing or
// outside 0..63.
bool copy_indices(const ComputeCoefficientsOutput& in, uint64_t s, uint64_t i, std::vector<uint32_t>& out) {
  if (s >= in.streams.size() || i >= in.streams[s].size()) return false;
  const auto& src = in.streams[s][i].indices;
  out.resize(src.size());
  for (size_t k = 0; k < src.size(); ++k) {
    // Tested before the cast, since -1 would turn into 4294967295.
    if (src[k] < 0 || src[k] > 63) return false;
    out[k] = static_cast<uint32_t>(src[k]);
  }
  return true;
}

}  // namespace

// Gives the same step in two forms, as a float relative to the bit depth and as an integer. For a
// table value of 1000 at 24 bits, precision 1 gives 1000 / 32768 / 256, about 0.00012, and the
// integer 1000. Precision 0 is 256 times coarser: about 0.031 and 256000.
bool step_of(const awc::ScaleFactor& sf, uint32_t bit_depth, float& step, int32_t& int_step) {
  // The code is checked before it indexes the table, and a depth below 16 is refused because the
  // unsigned bit_depth - 16 would wrap.
  if (sf.code >= ::vimo::zu::awc::step_table.size() || sf.precision > 1 || bit_depth < 16 || bit_depth > 31)
    return false;
  const uint32_t t = ::vimo::zu::awc::step_table[sf.code];
  const float base = static_cast<float>(t) * (1.0f / 32768.0f);
  const float depth_scale = std::ldexp(1.0f, -static_cast<int>(bit_depth - 16));
  if (sf.precision == 1) {
    step = base * depth_scale;
    int_step = static_cast<int32_t>(t);
  } else {
    step = base * (depth_scale * 256.0f);
    int_step = static_cast<int32_t>(t * 256);
  }
  return true;
}

vimo_ReturnCode_t ComputeErrors::configure(const Config& config, const PortSet& ports) {
  const void* input = nullptr;
  VIMO_RETURN_IF_ERROR(bind_common<ComputeErrors>(ports, DataType::AudioBlockInt32, config, input, range_, subblocks_,
                                                  coefficients_, value_));
  // The cast matches the AudioBlockInt32 type handed to bind_common.
  input_ = static_cast<const v1::audio::BlockInt*>(input);
  config_ = config;
  encoders_.resize(value_.coefficients.size());
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ComputeErrors::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr || range_ == nullptr || subblocks_ == nullptr || coefficients_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input, range, subblocks or coefficients");
  auto& out = value_.residuals;
  // Subblocks that tile the block leave no residual unwritten: every job
  // writes its stream over each of them or fails. The block is then only
  // sized to the range, not kept or zeroed first.
  const bool overwritten = subblocks_->complete() && subblocks_->range() == *range_;
  if (out.streams != config_.stream_ixs ||
      !(overwritten ? out.set_range_for_overwrite(*range_) : out.set_range(*range_)))
    return VIMO_FAIL(VIMO_RC_ERROR, "residual streams differ from the configuration, or range refused");
  out.bit_depth = input_->bit_depth;
  for (const uint64_t s : config_.stream_ixs) {
    // A stream that the input lacks or holds as inactive has no depth to copy, so it is passed
    // over here; its job still gets appended below.
    if (s >= input_->table.size() || !input_->table[s].active) continue;
    const auto& depth = input_->table[s].stream_bit_depth;
    // For example, a 24-bit stream inside a block declared as 16-bit is refused before any job
    // exists.
    if (depth && *depth > out.bit_depth) return VIMO_FAIL(VIMO_RC_ERROR, "a stream's bit depth exceeds the residuals'");
    out.table[s].stream_bit_depth = depth;
  }
  for (const uint64_t s : config_.stream_ixs)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, s}));
  return VIMO_RC_OK;
}

bool ComputeErrors::run_(const Capture& c) {
  ComputeErrors& t = *c.task;
  const uint64_t s = c.stream_ix;
  if (s >= t.encoders_.size() || s >= t.value_.coefficients.size()) return false;
  auto& encoder = t.encoders_[s];
  // Encoders are made by the first job of their stream and kept for later blocks, so streams that
  // are never coded cost nothing but a null pointer.
  if (!encoder) encoder = std::make_unique<::vimo::zu::lpc::lossless::Encoder>(static_cast<uint32_t>(t.config_.order));
  // Every block is predicted from silence.
  encoder->reset_history();
  const auto& list = t.subblocks_->subblocks();
  auto& lists = t.value_.coefficients[s];
  lists.resize(list.size());
  if (!subblock_lengths_ok(list)) return false;
  // The history is reset once per block and runs on from one subblock into the next, so a stream's
  // subblocks must be coded in order within one job.
  for (uint64_t i = 0; i < list.size(); ++i) {
    if (list[i].empty()) continue;
    // Works on a copy in the output, because the order fit below may change the indices and the
    // input coefficients have to stay as they are.
    if (!copy_indices(*t.coefficients_, s, i, lists[i])) return false;
    // A predictor whose coefficients leave 32 bits is coded at the highest
    // order that fits; the list records what was used.
    (void)::vimo::zu::lpc::fit_order_q23(lists[i]);
    // Set from the fitted list, so the residuals agree with the indices that are recorded.
    if (!encoder->set_coefficients(lists[i])) return false;
    const auto x = t.input_->samples_in(s, list[i]);
    auto e = t.value_.residuals.samples_in(s, list[i]);
    if (!x.valid || !e.valid || x.size() != e.size()) return false;
    if (!encoder->residuals({x.data(), x.size()}, {e.data(), e.size()})) return false;
  }
  return true;
}

vimo_ReturnCode_t ComputeErrorsNL::configure(const Config& config, const PortSet& ports) {
  const void* input = nullptr;
  VIMO_RETURN_IF_ERROR(bind_common<ComputeErrorsNL>(ports, DataType::AudioBlockFloat, config, input, range_, subblocks_,
                                                    coefficients_, value_));
  input_ = static_cast<const v1::audio::BlockFloat*>(input);
  // Unlike the lossless task, this one also needs a step for each subblock, so it asks for one
  // more producer.
  if (pick_any(ports, scale_factors_) != Pick::Found) return VIMO_FAIL(VIMO_RC_ERROR, "scale factors not bound once");
  config_ = config;
  encoders_.resize(value_.coefficients.size());
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ComputeErrorsNL::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr || range_ == nullptr || subblocks_ == nullptr || coefficients_ == nullptr ||
      scale_factors_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input, range, subblocks, coefficients or scale factors");
  auto& out = value_.residuals;
  if (out.streams != config_.stream_ixs || !out.set_range(*range_))
    return VIMO_FAIL(VIMO_RC_ERROR, "residual streams differ from the configuration, or range refused");
  out.bit_depth = input_->bit_depth;
  // Silence for the jobs to read in place of the input. It is as long as the whole block, so any
  // subblock fits, and it is filled before the jobs that share it can run.
  zeros_.assign(static_cast<size_t>(range_->length()), 0.0f);
  for (const uint64_t s : config_.stream_ixs)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, s}));
  return VIMO_RC_OK;
}

bool ComputeErrorsNL::run_(const Capture& c) {
  ComputeErrorsNL& t = *c.task;
  const uint64_t s = c.stream_ix;
  if (s >= t.encoders_.size() || s >= t.value_.coefficients.size()) return false;
  const auto bit_depth = static_cast<uint32_t>(t.config_.bit_depth);
  auto& encoder = t.encoders_[s];
  if (!encoder) {
    encoder = std::make_unique<::vimo::zu::lpc::transparent::Encoder>();
    const auto order = static_cast<uint32_t>(t.config_.order);
    if (encoder->init(order, order, bit_depth) != VIMO_RC_OK) {
      // Drops the encoder whose init failed; otherwise the next job of this stream would find it
      // non-null and use it uninitialised.
      encoder.reset();
      return false;
    }
  }
  // Clears what the previous block left in the encoder, so each block can be coded without the one
  // before it.
  encoder->reset();
  const auto& list = t.subblocks_->subblocks();
  auto& lists = t.value_.coefficients[s];
  lists.resize(list.size());
  if (!subblock_lengths_ok(list)) return false;
  const auto& factors = t.scale_factors_->streams;
  for (uint64_t i = 0; i < list.size(); ++i) {
    if (list[i].empty()) continue;
    auto x = t.input_->samples_in(s, list[i]);
    if (!x.valid) return false;
    // Stream and subblock must both have a scale factor; a short list fails the job instead of
    // being read past its end.
    if (s >= factors.size() || i >= factors[s].size()) return false;
    const awc::ScaleFactor& sf = factors[s][i];
    float step = 0.0f;
    int32_t int_step = 0;
    if (!step_of(sf, bit_depth, step, int_step)) return false;
    if (!copy_indices(*t.coefficients_, s, i, lists[i])) return false;
    const float* samples = x.data();
    // A silent subblock is coded from zeros with zero coefficients, whatever the input holds. It
    // still goes through the encoder, so the subblocks after it continue from the encoder's state
    // in the usual order.
    if (sf.silent()) {
      std::fill(lists[i].begin(), lists[i].end(), ::vimo::zu::lpc::kZeroIndex);
      if (t.zeros_.size() < x.size()) return false;
      samples = t.zeros_.data();
    }
    auto residuals = t.value_.residuals.samples_in(s, list[i]);
    if (!residuals.valid || residuals.size() != x.size()) return false;
    // The same indices drive both the prediction and the noise shaping. They and the step have to
    // be set before encode, since they change with each subblock.
    if (!encoder->set_coefficients(lists[i]) || !encoder->set_noise_shaping(lists[i], 0.5)) return false;
    encoder->set_step(step, int_step);
    if (!encoder->encode({samples, x.size()}, {residuals.data(), residuals.size()})) return false;
    // The encoder reports the indices it worked with, and these replace the copied ones so that
    // the output describes the residuals just written.
    const auto used = encoder->indices();
    lists[i].assign(used.begin(), used.end());
    // Silence promises residuals that are all zero, so a single other value fails the job.
    if (sf.silent() &&
        std::any_of(residuals.data(), residuals.data() + residuals.size(), [](int32_t v) { return v != 0; }))
      return false;
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::zu::lpc
