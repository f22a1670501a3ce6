#pragma once
// A uniform scalar quantiser assembled from three policies: how a value maps
// to an index, whether dither is added, and how the quantisation error is fed
// back into the next value (noise shaping). The transparent waveform coder
// uses it with a mid-tread mapping, no dither and an all-pole shaping filter
// whose weights follow the stream's spectral envelope.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace vimo::zu::quantizer::uniform {

namespace policy::quantization {
// Index of the nearest reconstruction level, 0 included (floor(v / step + 0.5)).
// False for a value whose index does not fit 32 bits (NaN and infinities
// included): converting it would be undefined.
struct MidTread {
  [[nodiscard]] static bool index(float v, float step, int32_t& t) {
    const float q = std::floor(v / step + 0.5f);
    if (!(q >= -2147483648.0f && q < 2147483648.0f)) return false;
    t = static_cast<int32_t>(q);
    return true;
  }
};
}  // namespace policy::quantization

namespace policy::dithering {
struct None {
  static float value() { return 0.0f; }
};
}  // namespace policy::dithering

namespace policy::noise_shaping {
// f = sum w[j] * e[k - 1 - j] over the last P reconstruction errors. The
// errors sit in a ring stored twice over, so the P most recent are always
// contiguous from the write position.
template <uint32_t MaxOrder>
class AdaptiveAllPole {
 public:
  void set_order(uint32_t order) {
    order_ = order > MaxOrder ? MaxOrder : order;
    reset();
  }
  uint32_t order() const { return order_; }
  // w[j] = c[j] * gamma^(j + 1), the power built by repeated multiplication.
  void set_weights(std::span<const float> c, float gamma) {
    float g = 1.0f;
    for (uint32_t j = 0; j < order_; ++j) {
      g *= gamma;
      weights_[j] = j < c.size() ? c[j] * g : 0.0f;
    }
  }
  void reset() {
    errors_.fill(0.0f);
    position_ = 0;
    feedback_ = 0.0f;
  }
  float feedback() const { return feedback_; }
  void push(float error) {
    const uint32_t ring = order_ + 1;
    position_ = position_ == 0 ? ring - 1 : position_ - 1;
    errors_[position_] = error;
    errors_[position_ + ring] = error;
    float f = 0.0f;
    for (uint32_t j = 0; j < order_; ++j) f += weights_[j] * errors_[position_ + j];
    feedback_ = f;
  }
  std::span<const float> weights() const { return {weights_.data(), order_}; }
  // The error ring as stored (2 (P + 1) values), its write position and the
  // pending feedback: what a coder saves to resume the filter later.
  std::span<const float> memory() const { return {errors_.data(), 2 * (order_ + 1)}; }
  uint32_t position() const { return position_; }
  // Takes a saved ring back; false, nothing changed, when it does not fit
  // this order.
  [[nodiscard]] bool restore(std::span<const float> memory, uint64_t position, float feedback) {
    if (memory.size() != 2 * (order_ + 1) || position > order_) return false;
    std::copy(memory.begin(), memory.end(), errors_.begin());
    position_ = static_cast<uint32_t>(position);
    feedback_ = feedback;
    return true;
  }

 private:
  uint32_t order_ = 0;
  std::array<float, MaxOrder> weights_{};
  std::array<float, 2 * (MaxOrder + 1)> errors_{};
  uint32_t position_ = 0;
  float feedback_ = 0.0f;
};
}  // namespace policy::noise_shaping

template <class Quantization, class Dithering, class NoiseShaping>
class Quantizer {
 public:
  float step = 0.0f;     // reconstruction step in full-scale units
  int32_t int_step = 0;  // the same step in integer sample units
  NoiseShaping shaping;

  // One value: v = u + feedback (+ dither), its index t, and the shaped error
  // t * step - u pushed into the filter. False when v has no index.
  [[nodiscard]] bool quantize(float u, float& v, int32_t& t) {
    v = u + shaping.feedback() + Dithering::value();
    if (!Quantization::index(v, step, t)) return false;
    shaping.push(static_cast<float>(t) * step - u);
    return true;
  }
};

}  // namespace vimo::zu::quantizer::uniform
