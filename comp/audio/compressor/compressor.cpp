/*
 * Turns a signal envelope into a gain for each frame and multiplies it, with a fixed make-up gain,
 * into the samples. The caller asks for the size, construct lays out the object and its float
 * arrays in that memory, and process works through it block by block. Within a block the gains are
 * formed in the work buffer and applied last. Linked channels share slot 0, unlinked ones have a
 * slot each. Envelopes and last gains survive between calls, so blocks must arrive in stream
 * order.
 */
#include "comp/audio/compressor/compressor.h"
#include "core/std/debug_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vimo::compressor {

namespace {

constexpr uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

struct Layout {
  uint64_t last_gains;
  uint64_t work;
  uint64_t envelopes;
  uint64_t total;
};

// Offsets count bytes from the start of the storage, with the Processor itself at 0. For 3 slots
// the arrays need 12, 384 and 12 bytes; padded, they add 16 + 384 + 16 = 416 to the object. The
// 64-bit sums cannot wrap for any 32-bit slot count.
Layout layout_for(uint32_t slots) {
  Layout l{};
  l.last_gains = align8(sizeof(Processor));
  l.work = align8(l.last_gains + uint64_t{slots} * sizeof(float));
  l.envelopes = align8(l.work + uint64_t{slots} * kGranule * sizeof(float));
  l.total = align8(l.envelopes + uint64_t{slots} * sizeof(float));
  return l;
}

uint32_t slots_of(const vimo_compressor_v1_parameter_Static_t& s) {
  return s.linked != 0 ? 1 : std::max<uint32_t>(1, s.channel_count);
}

float db_to_linear(float db) { return db > -144.0F ? std::pow(10.0F, db * 0.05F) : 0.0F; }

}  // namespace

// ---- detector ---------------------------------------------------------------

void Detector::initialize(uint32_t slot_count, uint32_t sample_rate, float* envelopes) {
  slot_count_ = slot_count;
  sample_rate_ = sample_rate;
  envelopes_ = envelopes;
  level_ = kLevel;
  reset();
}

float Detector::coefficient(float t) const {
  if (t == 0.0F) return 0.0F;
  // The envelope keeps the share level_ of its old value after t seconds. For 10 ms at 48000 Hz
  // the exponent is about -1/480 and the result 0.9979.
  const auto log_level = static_cast<float>(std::log(static_cast<double>(level_)));
  const float exponent = log_level / (static_cast<float>(sample_rate_) * t);
  return static_cast<float>(std::exp(static_cast<double>(exponent)));
}

void Detector::set_times(float attack, float release) {
  attack_ = attack;
  release_ = release;
  level_ = kLevel;
  alpha_attack_ = coefficient(attack);
  alpha_release_ = coefficient(release);
  one_minus_attack_ = 1.0F - alpha_attack_;
  one_minus_release_ = 1.0F - alpha_release_;
}

void Detector::process(uint32_t slot, const float* x, float* out) {
  float env = envelopes_[slot];
  for (uint32_t n = 0; n < kGranule; ++n) out[n] = env = step(env, x[n]);
  envelopes_[slot] = env;
}

void Detector::process_pair(uint32_t slot, const float* x0, const float* x1, float* out0, float* out1) {
  float e0 = envelopes_[slot];
  float e1 = envelopes_[slot + 1];
  for (uint32_t n = 0; n < kGranule; ++n) {
    out0[n] = e0 = step(e0, x0[n]);
    out1[n] = e1 = step(e1, x1[n]);
  }
  envelopes_[slot] = e0;
  envelopes_[slot + 1] = e1;
}

void Detector::reset() {
  for (uint32_t s = 0; s < slot_count_; ++s) envelopes_[s] = 0.0F;
}

// ---- processor --------------------------------------------------------------

uint32_t Processor::size(const vimo_compressor_v1_parameter_Static_t* statics) {
  if (statics == nullptr) return 0;
  const uint64_t total = layout_for(slots_of(*statics)).total;
  // A total too large for the return type is reported as 0. At 136 bytes a slot that takes over 31
  // million unlinked channels.
  return total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
}

Processor* Processor::construct(void* storage, const vimo_compressor_v1_parameter_Static_t* statics) {
  // The storage itself is taken on trust: it must hold size() bytes and suit the alignment of
  // Processor.
  if (storage == nullptr || statics == nullptr || statics->block_size != kGranule || statics->mode >= 2) return nullptr;
  if (statics->linked == 0 && statics->channel_count == 0) return nullptr;
  auto* p = new (storage) Processor();
  p->channel_count_ = statics->channel_count;
  p->mode_ = statics->mode;
  p->linked_ = statics->linked != 0;
  p->slot_count_ = slots_of(*statics);
  const Layout l = layout_for(p->slot_count_);
  auto* base = static_cast<unsigned char*>(storage);
  p->last_gains_ = reinterpret_cast<float*>(base + l.last_gains);
  p->work_ = reinterpret_cast<float*>(base + l.work);
  // The detector needs its sample rate before set_parameters below turns times into coefficients,
  // and reset needs the array pointers because the arrays hold no values yet.
  p->detector_.initialize(p->slot_count_, statics->sample_rate, reinterpret_cast<float*>(base + l.envelopes));
  p->reset();
  vimo_compressor_v1_Parameters_t defaults;
  default_parameters(defaults);
  (void)p->set_parameters(defaults);
  return p;
}

void Processor::default_parameters(vimo_compressor_v1_Parameters_t& out) { out = {0.01F, 0.5F, 50.0F, 6.0F, -6.0F}; }

vimo_ReturnCode_t Processor::set_parameters(const vimo_compressor_v1_Parameters_t& p) {
  // Comparisons are false for NaN, so a NaN in a ranged field is refused; a
  // NaN threshold would otherwise silence everything.
  if (!(p.ratio >= 1.0F) || !(p.release >= 0.0F) || !(p.attack >= 0.0F) || !(p.make_up_gain_dB >= 0.0F) ||
      std::isnan(p.threshold_dB))
    return VIMO_FAIL(VIMO_RC_ERROR, "a compressor ratio below 1, a negative time or gain, or a NaN threshold");
  // Everything has been validated by now, so a refused set leaves the old one fully in force.
  // Envelopes and last gains are kept, which lets parameters change between blocks.
  detector_.set_times(p.attack, p.release);
  threshold_ = db_to_linear(p.threshold_dB);
  inverse_threshold_ = 1.0F / threshold_;
  // Ratio 2 gives 0.5, ratio 50 gives 0.98, and ratio 1 gives 0, which is a gain of 1 at any
  // level.
  exponent_ = p.ratio >= kInfiniteRatio ? 1.0F : 1.0F - 1.0F / p.ratio;
  make_up_ = db_to_linear(p.make_up_gain_dB);
  parameters_ = p;
  return VIMO_RC_OK;
}

void Processor::reset() {
  detector_.reset();
  std::memset(work_, 0, uint64_t{slot_count_} * kGranule * sizeof(float));
  for (uint32_t s = 0; s < slot_count_; ++s) last_gains_[s] = 1.0F;
}

float Processor::curve_gain(float envelope) const {
  // With a threshold of 0.5 and ratio 2, an envelope of 1 gives v = 2 and a gain of 2^-0.5, about
  // 0.707. The cap at 1 matters in block mode, where the last frame may lie below the threshold.
  const float v = envelope * inverse_threshold_;
  if (v == 0.0F && exponent_ > 0.0F) return 0.0F;
  return std::min(1.0F, std::pow(v, -exponent_));
}

void Processor::compute_gains(uint32_t slot) {
  float* g = work_ + uint64_t{slot} * kGranule;
  if (mode_ == 0) {
    for (uint32_t n = 0; n < kGranule; ++n) g[n] = sample_gain(g[n]);
    return;
  }
  // A reference, so the assignment at the end stores the gain from which the next block's ramp
  // starts.
  float& last = last_gains_[slot];
  uint32_t k = 0;
  for (uint32_t n = 1; n < kGranule; ++n)
    if (g[n] >= g[k]) k = n;
  if (g[k] > threshold_) {
    const float gk = curve_gain(g[k]);
    // Both target gains must be taken before the ramps, which overwrite the envelope values they
    // come from.
    const float g31 = k < kGranule - 1 ? curve_gain(g[kGranule - 1]) : gk;
    // There are k + 1 steps, since frame 0 already moves: for k = 20, frame 5 has covered 6/21 of
    // the way.
    const float s = (gk - last) / static_cast<float>(k + 1);
    float value = last;
    for (uint32_t n = 0; n <= k; ++n) g[n] = value += s;
    if (k < kGranule - 1) {
      const float s2 = (g31 - gk) / static_cast<float>(kGranule - 1 - k);
      value = g[k];
      for (uint32_t n = k + 1; n < kGranule; ++n) g[n] = value += s2;
    }
  } else if (last < 1.0F) {
    // Summing 32 steps may miss 1 by a rounding error. In the next quiet block a result just below
    // 1 ramps again, and one at or above 1 gives exact ones.
    const float s = (1.0F - last) / static_cast<float>(kGranule);
    float value = last;
    for (uint32_t n = 0; n < kGranule; ++n) g[n] = value += s;
  } else {
    for (uint32_t n = 0; n < kGranule; ++n) g[n] = 1.0F;
  }
  last = g[kGranule - 1];
}

void Processor::envelope_and_gains(uint32_t slot, const float* x, float* gains) {
  float env = detector_.envelope(slot);
  for (uint32_t n = 0; n < kGranule; ++n) {
    env = detector_.step(env, x[n]);
    gains[n] = sample_gain(env);
  }
  detector_.set_envelope(slot, env);
}

namespace {

// out = in x gain x make-up, in this order (the same rounding as always).
void apply_gains(float* out, const float* in, const float* __restrict gains, float make_up) {
  // The local buffer lets output and input be the same memory: all 32 products exist before
  // anything is written.
  float y[kGranule];
  for (uint32_t n = 0; n < kGranule; ++n) y[n] = in[n] * gains[n] * make_up;
  std::memcpy(out, y, sizeof y);
}

}  // namespace

void Processor::process_block(float* const* output, const float* const* input, uint32_t offset) {
  if (linked_) {
    float x[kGranule] = {};
    for (uint32_t c = 0; c < channel_count_; ++c) {
      const float* in = input[c] + offset;
      for (uint32_t n = 0; n < kGranule; ++n) x[n] = std::max(x[n], std::fabs(in[n]));
    }
    if (mode_ == 0) {
      envelope_and_gains(0, x, work_);
    } else {
      detector_.process(0, x, work_);
      compute_gains(0);
    }
    // Applied only after every channel has been read, because in-place output overwrites the
    // input.
    for (uint32_t c = 0; c < channel_count_; ++c) apply_gains(output[c] + offset, input[c] + offset, work_, make_up_);
    return;
  }
  // Channels in pairs: two independent recurrences overlap.
  uint32_t c = 0;
  for (; c + 1 < channel_count_; c += 2) {
    detector_.process_pair(c, input[c] + offset, input[c + 1] + offset, work_ + uint64_t{c} * kGranule,
                           work_ + uint64_t{c + 1} * kGranule);
  }
  if (c < channel_count_) detector_.process(c, input[c] + offset, work_ + uint64_t{c} * kGranule);
  for (c = 0; c < channel_count_; ++c) compute_gains(c);
  for (uint32_t c = 0; c < channel_count_; ++c)
    apply_gains(output[c] + offset, input[c] + offset, work_ + uint64_t{c} * kGranule, make_up_);
}

vimo_ReturnCode_t Processor::process(float* const* output, const float* const* input, uint32_t frames) {
  if (output == nullptr || input == nullptr || frames % kGranule != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "no output or input, or frames not a whole number of granules");
  // Checking all channels before the first block keeps a failed call from writing anything. Null
  // channels pass when frames is 0.
  for (uint32_t c = 0; c < channel_count_; ++c)
    if ((output[c] == nullptr || input[c] == nullptr) && frames != 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "a missing channel buffer");
  for (uint32_t offset = 0; offset < frames; offset += kGranule) process_block(output, input, offset);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Processor::process_in_place(float* const* channels, uint32_t frames) {
  return process(channels, channels, frames);
}

}  // namespace vimo::compressor
