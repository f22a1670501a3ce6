/*
 * Brings decoded float blocks to the render rate, delays them to a common latency, and takes the
 * rendered channels on to the output rate. A StreamStage is configured first, which picks pass,
 * interpolate or decimate, then aligned, and then run block by block through convert_exact,
 * process_absent or delay_only, which all finish in its FixedDelay. Resampler phase and held delay
 * samples carry over from call to call, so blocks must come in order. OutputUpsampler keeps one
 * interpolator per masked channel when its factor is above 1, and copies otherwise.
 */
#include "comp/zu/decoder/render/rate_stage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

using sasc::sample_rate::resampler_delay;

void FixedDelay::run(std::span<float> samples) {
  const uint64_t d = held_.size();
  const uint64_t m = samples.size();
  if (d == 0 || m == 0) return;
  // With held samples a b c and a block 1 2 3 4 5, the block becomes a b c 1 2 and 3 4 5 are held
  // for the next call.
  if (m >= d) {
    // The tail is saved before the memmove, which overwrites it.
    scratch_.assign(samples.end() - static_cast<std::ptrdiff_t>(d), samples.end());
    std::memmove(samples.data() + d, samples.data(), (m - d) * sizeof(float));
    std::copy(held_.begin(), held_.end(), samples.begin());
    held_.swap(scratch_);
    return;
  }
  // Shorter than the line: the block comes out of the held samples and
  // goes in behind them.
  scratch_.assign(held_.begin(), held_.end());
  // With a b c held and a block 1 2, the joined run is a b c 1 2: a b go out and c 1 2 stay, so
  // the line keeps its length.
  scratch_.insert(scratch_.end(), samples.begin(), samples.end());
  std::copy_n(scratch_.begin(), m, samples.begin());
  held_.assign(scratch_.begin() + static_cast<std::ptrdiff_t>(m), scratch_.end());
}

vimo_ReturnCode_t StreamStage::configure(const StreamShape& s, uint32_t t, memory::Manager manager) {
  const uint64_t g = s.block_length;
  const uint64_t f = s.rate_multiple;
  // The zero tests come first because the divisions and remainders below use t and f * t as
  // divisors.
  if (t == 0 || f == 0 || g < t || g % t != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "stream stage block length not a positive multiple of the render rate");
  manager_ = std::move(manager);
  interpolator_.reset();
  decimator_.reset();
  // Reconfiguring drops the alignment delay, so align has to follow each configure that needs one.
  delay_.resize(0);
  stream_latency_ = s.latency;
  block_length_ = g;
  rate_multiple_ = s.rate_multiple;
  phase_ = s.phase / (g / t);
  stream_latency_flag_ = s.latency_flag;
  target_length_ = t;
  mode_ = kPass;
  factor_ = 1;
  resampling_ = false;
  if (f * t > g) {
    if ((f * t) % g != 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "stream stage upsampled length not a multiple of the block length");
    // A block of 1024 at multiple 2 against a target of 1024 gives k = 2048 / 1024 = 2.
    const uint64_t k = f * t / g;
    interpolator_ = multirate::interpolation::make_interpolator(k, manager_);
    if (!interpolator_ || interpolator_->factor() != k || phase_ >= k || !interpolator_->reset(phase_))
      return VIMO_FAIL(VIMO_RC_ERROR, "stream stage interpolator not made for the factor or phase");
    mode_ = kInterpolate;
    factor_ = static_cast<uint32_t>(k);
    resampling_ = true;
    // The stream's own latency counts input samples, each worth k outputs, while the resampler's
    // delay is already in outputs: latency 5 at factor 2 gives 18 + 2 * 5 = 28.
    latency_ = resampler_delay(k) + k * stream_latency_;
    latency_flag_ = false;
    return VIMO_RC_OK;
  }
  if (f * t == g) {
    latency_ = stream_latency_;
    latency_flag_ = stream_latency_flag_;
    return VIMO_RC_OK;
  }
  if (g % (f * t) != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "stream stage block length not a multiple of the downsampled length");
  const uint64_t k = g / (f * t);
  decimator_ = multirate::decimation::make_decimator(k, manager_);
  if (!decimator_ || decimator_->factor() != k || !decimator_->reset(s.phase % k))
    return VIMO_FAIL(VIMO_RC_ERROR, "stream stage decimator not made for the factor or phase");
  // A remainder would leave a fraction of a render sample that no whole-sample delay could align,
  // such as 3 / 2.
  if (stream_latency_ % k != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "stream stage latency not a multiple of the decimation factor");
  mode_ = kDecimate;
  factor_ = static_cast<uint32_t>(k);
  resampling_ = true;
  // Here both delays count input samples, so the sum is divided: (4 + 18) / 2 = 11.
  latency_ = (stream_latency_ + resampler_delay(k)) / k;
  latency_flag_ = false;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t StreamStage::align(uint64_t pipeline_latency) {
  if (pipeline_latency < latency_) return VIMO_FAIL(VIMO_RC_ERROR, "pipeline latency below the stream stage's");
  delay_.resize(pipeline_latency - latency_);
  latency_ = pipeline_latency;
  return VIMO_RC_OK;
}

uint64_t StreamStage::output_count(uint64_t x) const {
  if (mode_ == kInterpolate) return interpolator_->output_length(x);
  if (mode_ == kDecimate) return decimator_->output_length(x);
  return x;
}

uint64_t StreamStage::input_count(uint64_t n) const {
  if (mode_ == kInterpolate) return interpolator_->input_length(n);
  if (mode_ == kDecimate) {
    VIMO_DASSERT(decimator_);
    // The fewest inputs that yield n outputs from the current phase.
    if (n == 0) return 0;
    // The first output needs phase + 1 inputs and each further one factor_ more: at phase 1 and
    // factor 2, three outputs take 1 + 2 * 2 + 1 = 6.
    return decimator_->phase() + (n - 1) * factor_ + 1;
  }
  return n;
}

vimo_ReturnCode_t StreamStage::convert_exact(std::span<float> out, std::span<const float> in) {
  if (mode_ == kInterpolate) {
    VIMO_DASSERT(interpolator_);
    // Phase and length are compared before process runs, so a mismatch returns with the
    // resampler's memory and the delay line untouched.
    if (interpolator_->phase() != phase_ || in.size() != interpolator_->input_length(out.size()) ||
        !interpolator_->process(in, out))
      return VIMO_FAIL(VIMO_RC_ERROR,
                       "interpolator phase or input length differs from the output's, or interpolation refused");
    phase_ = interpolator_->phase();
  } else if (mode_ == kDecimate) {
    VIMO_DASSERT(decimator_);
    if (decimator_->output_length(in.size()) != out.size() || !decimator_->process(in, out))
      return VIMO_FAIL(VIMO_RC_ERROR, "decimator output length differs, or decimation refused");
  } else {
    if (in.size() != out.size()) return VIMO_FAIL(VIMO_RC_ERROR, "stream stage input length differs from its output's");
    if (!in.empty() && in.data() != out.data()) std::memmove(out.data(), in.data(), in.size() * sizeof(float));
  }
  // The delay comes after resampling because its length is counted in render-rate samples.
  delay_.run(out);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t StreamStage::process_absent(std::span<float> out) {
  const uint64_t need = input_count(out.size());
  zeros_.assign(need, 0.0f);
  if (mode_ == kDecimate && decimator_->output_length(need) != out.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "decimated silence length differs from the output's");
  return convert_exact(out, zeros_);
}

vimo_ReturnCode_t StreamStage::delay_only(std::span<float> samples) {
  if (mode_ != kPass) return VIMO_FAIL(VIMO_RC_ERROR, "delay-only stream stage that resamples");
  delay_.run(samples);
  return VIMO_RC_OK;
}

void StreamStage::scale_timing(Ratio& r) const {
  if (mode_ == kInterpolate) {
    r.scale(factor_);
  } else if (mode_ == kDecimate) {
    const auto d = static_cast<int32_t>(factor_);
    // Division truncates toward zero, so a one-based 1 at factor 2 gives (1 - 2) / 2 + 1 = 1,
    // where plain division would give 0.
    r.whole = r.one_based != 0 ? (r.whole - d) / d + 1 : r.whole / d;
    r.block_length /= d;
    r.numerator *= factor_;
    r.denominator *= factor_;
  }
}

vimo_ReturnCode_t OutputUpsampler::configure(memory::Manager manager, uint32_t mask, uint32_t a, uint32_t b) {
  render_rate_ = a;
  output_rate_ = b;
  // Bit 31 is dropped because the channel arrays have 31 slots.
  channel_mask_ = mask & 0x7fffffffu;
  // The old interpolators are released before the manager they were made with is replaced.
  clear();
  manager_ = std::move(manager);
  if (a == 0 || b < a || b % a != 0 || b / a > 4)
    return VIMO_FAIL(VIMO_RC_ERROR, "output rate not 1, 2, 3 or 4 times the render rate");
  factor_ = b / a;
  if (factor_ > 1) {
    for (uint32_t c = 0; c < 31; ++c) {
      if (((channel_mask_ >> c) & 1) == 0) continue;
      Entry e{c, multirate::interpolation::make_interpolator(factor_, manager_)};
      if (!e.interpolator || e.interpolator->factor() != factor_) {
        // Channels already set up are discarded too, so a failure leaves no partial set and the
        // factor back at 1.
        clear();
        return VIMO_FAIL(VIMO_RC_ERROR, "output rate interpolator not made for the factor");
      }
      entries_.push_back(std::move(e));
    }
  }
  return VIMO_RC_OK;
}

void OutputUpsampler::clear() {
  entries_.clear();
  factor_ = 1;
}

std::pair<uint64_t, uint32_t> OutputUpsampler::latency_info() const { return {resampler_delay(factor_), output_rate_}; }

void OutputUpsampler::scale_timing(std::vector<Ratio>& table) const {
  for (uint32_t c = 0; c < 31 && c < table.size(); ++c)
    if (((channel_mask_ >> c) & 1) != 0 && table[c].valid != 0) table[c].scale(factor_);
}

uint64_t OutputUpsampler::output_length(uint64_t count) const {
  // The first interpolator answers for all of them: they share one factor, and write_output feeds
  // them equal lengths.
  return entries_.empty() ? count : entries_.front().interpolator->output_length(count);
}

uint64_t OutputUpsampler::input_length(uint64_t count) const {
  return entries_.empty() ? count : entries_.front().interpolator->input_length(count);
}

vimo_ReturnCode_t OutputUpsampler::write_output(const std::array<float*, 31>& out, uint64_t n, uint64_t offset,
                                                const std::array<const float*, 31>& rendered, uint64_t m) {
  if (!entries_.empty()) {
    silence_.assign(m, 0.0f);
    for (Entry& e : entries_) {
      float* to = out[e.channel];
      if (to == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "output rate channel buffer missing");
      // A missing channel still runs through its interpolator as zeros, so the tail of earlier
      // samples plays out and its phase stays level with the other channels.
      const float* from = rendered[e.channel] != nullptr ? rendered[e.channel] : silence_.data();
      if (!e.interpolator->process({from, m}, {to + offset, n}))
        return VIMO_FAIL(VIMO_RC_ERROR, "output rate interpolation refused");
    }
    return VIMO_RC_OK;
  }
  for (uint32_t c = 0; c < 31; ++c) {
    if (((channel_mask_ >> c) & 1) == 0) continue;
    if (n != m || out[c] == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "output rate sample counts differ, or channel buffer missing");
    if (rendered[c] != nullptr) {
      std::copy_n(rendered[c], n, out[c] + offset);
    } else {
      // The caller's buffer may hold old samples, so silence is written out: 8 samples at offset 2
      // clear indexes 2 to 9.
      std::fill_n(out[c] + offset, n, 0.0f);
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder
