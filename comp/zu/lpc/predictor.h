#pragma once
// Integer linear prediction from quantised reflection coefficients. A
// decoder rebuilds the predictor from the transmitted 6-bit indices, so every
// rounding below is part of the format: the step-up recursion and the filter
// run in Q23 integers, sums wrap in 64 bits and residuals in 32 bits (the
// same bits a decoder's wrapping sums undo).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/lpc/uniform_quantizer.h"
#include "core/std/return_code.h"

namespace vimo::zu::lpc {

inline constexpr uint32_t kMaxOrder = 16;
inline constexpr uint32_t kZeroIndex = 32;

// round(tanh((i - 32) / 8) * 2^23) for the 64 indices.
inline constexpr std::array<int64_t, 64> reflection_q23 = {
    -8382982, -8381384, -8379334, -8376702, -8373323, -8368987, -8363422, -8356283, -8347124, -8335379, -8320322,
    -8301029, -8276321, -8244702, -8204278, -8152659, -8086849, -8003112, -7896830, -7762367, -7592934, -7380521,
    -7115919, -6788909, -6388715, -5904788, -5328016, -4652320, -3876520, -3006120, -2054527, -1043149, 0,
    1043149,  2054527,  3006120,  3876520,  4652320,  5328016,  5904788,  6388715,  6788909,  7115919,  7380521,
    7592934,  7762367,  7896830,  8003112,  8086849,  8152659,  8204278,  8244702,  8276321,  8301029,  8320322,
    8335379,  8347124,  8356283,  8363422,  8368987,  8373323,  8376702,  8379334,  8381384,
};

// The same levels in single precision (exact: every level fits 24 bits).
float reflection_float(uint32_t index);

// Reflection indices to direct-form Q23 coefficients: a[j - 1] weighs the
// sample j steps back. False for more than 16 indices or an index above 63.
[[nodiscard]] bool step_up_q23(std::span<const uint32_t> indices, std::span<int64_t> a);
// Lowers the order of a predictor whose direct-form coefficients leave 32
// bits: a decoder takes every stage of the step-up as 32-bit values, so a
// stage beyond them would predict otherwise there than here. Every index
// from the first stage that leaves 32 bits on becomes kZeroIndex (a zero
// reflection coefficient, which leaves the stages before it as they are):
// the same number of indices, coded at the highest order that fits. False
// when an index had to change.
bool fit_order_q23(std::span<uint32_t> indices);
// The single-precision twin, without scaling.
[[nodiscard]] bool step_up_float(std::span<const uint32_t> indices, std::span<float> c);

// trunc(sum a[j - 1] * history[k - j] / 2^23), the sum wrapping in 64 bits;
// `newest_back` points at the sample one step back; older ones precede it.
inline int32_t predict_one(const int64_t* a, uint32_t order, const int32_t* newest_back) {
  uint64_t sum = 0;
  for (uint32_t j = 0; j < order; ++j)
    sum += static_cast<uint64_t>(a[j]) *
           static_cast<uint64_t>(static_cast<int64_t>(newest_back[-static_cast<int64_t>(j)]));
  return static_cast<int32_t>(static_cast<int64_t>(sum) / (int64_t{1} << 23));
}

namespace lossless {

// The predictor of one stream; the history runs across the subblocks of a
// block and is reset to silence at each block start.
class Encoder {
 public:
  explicit Encoder(uint32_t order = 0) : order_(order > kMaxOrder ? kMaxOrder : order) {}

  uint32_t order() const { return order_; }
  // Exactly `order` indices whose coefficients fit 32 bits; else false and
  // the old predictor stays.
  [[nodiscard]] bool set_coefficients(std::span<const uint32_t> indices);
  // History back to P zeros.
  void reset_history() { history_.fill(0); }
  // The last `order` samples the predictor saw, oldest first.
  std::span<const int32_t> history() const { return {history_.data(), order_}; }
  // Takes the first `order` of the given samples as the history (oldest
  // first); positions the list does not reach become zeros.
  void set_history(std::span<const int32_t> samples) {
    history_.fill(0);
    for (uint32_t k = 0; k < order_ && k < samples.size(); ++k) history_[k] = samples[k];
  }
  // Predictions of x (prediction.size() == x.size()); the history moves on.
  [[nodiscard]] bool predict(std::span<const int32_t> x, std::span<int32_t> prediction);
  // Residuals e = x - prediction, wrapping in 32 bits; the history moves on.
  [[nodiscard]] bool residuals(std::span<const int32_t> x, std::span<int32_t> e);
  const std::array<int64_t, kMaxOrder>& coefficients() const { return a_; }

 private:
  template <typename Out>
  bool run_(std::span<const int32_t> x, std::span<int32_t> out, Out out_of);

  uint32_t order_;
  std::array<int64_t, kMaxOrder> a_{};
  std::array<int32_t, kMaxOrder> history_{};  // oldest first
};

}  // namespace lossless

namespace transparent {

using Quantizer = quantizer::uniform::Quantizer<quantizer::uniform::policy::quantization::MidTread,
                                                quantizer::uniform::policy::dithering::None,
                                                quantizer::uniform::policy::noise_shaping::AdaptiveAllPole<kMaxOrder>>;

// The noise-shaped predictive quantiser of one stream. The prediction runs
// in Q23 integers on the reconstructed samples, exactly as a decoder rebuilds
// it (x^ = prediction + t * p); only the quantiser input and the shaping are
// float. History and shaping state run across the subblocks of a block.
class Encoder {
 public:
  // What carries a stream's coder from one unit to the next.
  struct State {
    std::vector<int32_t> history;  // oldest first
    std::vector<float> noise;      // the shaping filter's error ring
    uint64_t position = 0;         // its write position
    float feedback = 0.0f;
  };

  // Order (both arguments name it; they must agree, at most 16) and bit
  // depth (1..31). Clears steps, shaping and target.
  vimo_ReturnCode_t init(uint32_t order, uint32_t shaping_order, uint32_t bit_depth);
  // Block start: silent history, no shaping memory, first subblock next.
  void reset();
  // Only the reconstruction history back to silence.
  void reset_history() { history_.fill(0); }
  // Only the shaping filter's memory back to silence.
  void clear_noise() { quantizer_.shaping.reset(); }
  void save(State& out) const;
  // The saved fields back (the history cut or padded with zeros to the
  // order; a noise ring that does not fit is cleared), and the next
  // subblock counts as a unit's first.
  void restore(const State& state);
  // Exactly `order` indices (at most 16); else false and nothing changes.
  [[nodiscard]] bool set_coefficients(std::span<const uint32_t> indices);
  // Shaping weights c[j] * gamma^(j + 1) from the float step-up of the indices.
  [[nodiscard]] bool set_noise_shaping(std::span<const uint32_t> indices, double gamma);
  // Quantiser step in full-scale units and in integer sample units.
  void set_step(float step, int32_t int_step) {
    quantizer_.step = step;
    quantizer_.int_step = int_step;
  }
  // A signal-to-noise ratio (dB) the subblock should reach by widening the
  // shaping; empty: none.
  void set_target(std::optional<double> target_db) { target_ = target_db; }

  // Quantiser indices of one subblock (t.size() == x.size()). False for a
  // first subblock not longer than the order, a sample with no index (NaN,
  // infinite or out of range) or a failing fallback.
  [[nodiscard]] bool encode(std::span<const float> x, std::span<int32_t> t);

  // Shaped passes of the last encode: 1 plus one per widening of the
  // shaping (at most 3), the fallback not counted.
  uint32_t passes() const { return passes_; }
  // The shaping factor the last encode ended with, and the quantiser
  // input's prediction gain (dB) it measured before any fallback.
  double gamma() const { return gamma_; }
  double measured_gain_db() const { return measured_gain_db_; }
  uint32_t bit_depth() const { return bit_depth_; }

  // The indices in use (all 32 after a fallback to plain quantisation).
  std::span<const uint32_t> indices() const { return {indices_.data(), order_}; }
  uint32_t order() const { return order_; }
  // Reconstructed integer samples of the last subblock.
  std::span<const int32_t> reconstruction() const { return {recon_.data() + order_, last_count_}; }

 private:
  struct Saved {
    std::array<int32_t, kMaxOrder> history;
    decltype(Quantizer::shaping) shaping;
  };
  [[nodiscard]] bool pass_(std::span<const float> x, std::span<int32_t> t);
  double snr_(std::span<const float> x) const;

  uint32_t order_ = 0;
  uint32_t bit_depth_ = 16;
  std::array<uint32_t, kMaxOrder> indices_{};
  std::array<int64_t, kMaxOrder> a_{};
  std::array<float, kMaxOrder> c_{};
  double gamma_ = 0.0;
  Quantizer quantizer_;
  std::array<int32_t, kMaxOrder> history_{};  // oldest first
  std::vector<int32_t> recon_;                // history, then the subblock
  std::vector<float> v_;                      // quantiser inputs
  uint64_t last_count_ = 0;
  bool first_subblock_ = true;
  std::optional<double> target_;
  uint32_t passes_ = 0;
  double measured_gain_db_ = 0.0;
};

}  // namespace transparent
}  // namespace vimo::zu::lpc
