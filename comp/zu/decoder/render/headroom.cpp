// The headroom operation: per-channel gains that glide through one-pole
// smoothers, applied in place on the output slot.

#include <algorithm>
#include <bit>
#include <cmath>

#include "comp/zu/decoder/render/operations.h"
#include "comp/zu/mix/gain_q23.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::render::operation {

HeadroomProcessor::HeadroomProcessor(const description::HeadroomProcessor& d) : description_(d) {
  for (uint32_t c = 0; c < 31; ++c) {
    if (((d.channel_mask >> c) & 1U) == 0) continue;
    smoothers_[c].value = 1.0f;
    smoothers_[c].target = 1.0f;
  }
}

vimo_ReturnCode_t HeadroomProcessor::update(const RenderUnit& unit) {
  const uint32_t rate = unit.config != nullptr ? unit.config->sample_rate : 0;
  if (rate == rate_) return VIMO_RC_OK;
  rate_ = rate;
  const float x = static_cast<float>(rate) * description_.time_constant;
  // A step reaches the target within 60 dB after the time constant.
  const float coefficient = x > 0.0f ? std::pow(10.0f, -3.0f / x) : 0.0f;
  for (uint32_t c = 0; c < 31; ++c)
    if ((description_.channel_mask >> c) & 1U) smoothers_[c].coefficient = coefficient;
  return VIMO_RC_OK;
}

bool HeadroomProcessor::set_headroom(uint32_t channel, float db) {
  if (channel > 30) return false;
  const float level = -db;
  vimo_IntegralGain_t gain{};
  if (level < -3000.0f || std::isnan(level)) {
    gain.is_mute = 1;
  } else {
    gain.value_in_cB = static_cast<int32_t>(std::lround(level * 10.0f));
  }
  const float linear = static_cast<float>(gain_to_linear_q23(gain)) / 8388608.0f;
  Smoother& s = smoothers_[channel];
  s.target = linear;
  if (immediate_) s.value = linear;
  const uint32_t bit = 1U << channel;
  if ((description_.channel_mask & bit) != 0)
    moving_ = s.value == 1.0f && s.target == 1.0f ? moving_ & ~bit : moving_ | bit;
  return true;
}

vimo_ReturnCode_t HeadroomProcessor::process(RenderBuffers& slots, const RenderUnit&) {
  BedSlot* slot = slots.at(description_.bed);
  if (slot == nullptr || !slot->in_use) return VIMO_FAIL(VIMO_RC_ERROR, "headroom bed slot missing or unused");
  apply(BedWriter(slots, *slot).view().channels, slots.segment_length());
  return VIMO_RC_OK;
}

void HeadroomProcessor::apply(const std::array<float*, 31>& channels, uint64_t n) {
  immediate_ = false;
  if (moving_ == 0) return;
  if (gain_buffer_.size() < n) gain_buffer_.resize(n);
  for (uint32_t left = moving_; left != 0; left &= left - 1) {
    const auto c = static_cast<uint32_t>(std::countr_zero(left));
    Smoother& s = smoothers_[c];
    const float a = s.coefficient;
    const float b = 1.0f - a;
    for (uint64_t i = 0; i < n; ++i) {
      s.value = s.value * a + b * s.target;
      gain_buffer_[i] = s.value;
    }
    // At unity with a unity target the smoother stays exactly at 1 (a plus
    // the rounded 1 - a is 1): nothing more to do for it.
    if (s.value == 1.0f && s.target == 1.0f) moving_ &= ~(1U << c);
    // A channel the slot does not hold still advances its smoother.
    float* x = channels[c];
    if (x == nullptr) continue;
    for (uint64_t i = 0; i < n; ++i) x[i] *= gain_buffer_[i];
  }
}

}  // namespace vimo::zu::decoder::v1::render::operation
