#pragma once
// Decimation of single-precision streams by a fixed integer factor. A
// decimator keeps its history between calls, so a stream may be fed in
// blocks of any size; each call's output count is fixed in advance by
// output_length, and flush drains the filter delay with zeros.
//
// phase(): the number of input samples consumed before the one that
// completes the next output; below factor(), and n more inputs make it
// (phase - n) mod factor.

#include <cstdint>
#include <span>

#include "comp/audio/multirate/stage_list.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/unique_ptr.h"

namespace vimo::zu::multirate::decimation {

template <typename T>
class Interface;

template <>
class Interface<float> {
 public:
  virtual ~Interface() = default;
  // False, before anything changes (a chain included), unless
  // output.size() == output_length(input.size()).
  virtual bool process(std::span<const float> input, std::span<float> output) = 0;
  virtual uint64_t output_length(uint64_t n) const = 0;
  virtual uint64_t factor() const = 0;
  virtual uint64_t phase() const = 0;
  // Phase p with an all-zero history; false, and no change, for p >=
  // factor().
  virtual bool reset(uint64_t p) = 0;
  virtual uint64_t delay() const = 0;
  virtual uint64_t output_length_with_flush(uint64_t n) const = 0;
  // process() on delay() zeros; false, and no change, unless output.size()
  // == output_length_with_flush(0).
  virtual bool flush(std::span<float> output) = 0;
};

namespace type1fir_nyquist2_factor2 {

// The symmetric half-band FIR of 4K-1 taps (centre 0.5, the K coefficients
// at the odd offsets, coefficient 0 outermost) with D extra samples of
// delay; computes only the outputs it emits.
template <typename T, uint32_t K, uint32_t D>
class Decimator;

template <uint32_t K, uint32_t D>
class Decimator<float, K, D> final : public Interface<float> {
 public:
  static constexpr uint64_t kHistory = 4 * K - 2 + D;

  explicit Decimator(const float* coefficients);

  bool process(std::span<const float> input, std::span<float> output) override;
  uint64_t output_length(uint64_t n) const override { return (n + 1 - phase()) / 2; }
  uint64_t factor() const override { return 2; }
  uint64_t phase() const override { return position_ & 1U; }
  bool reset(uint64_t p) override;
  uint64_t delay() const override { return 2 * K - 1 + D; }
  uint64_t output_length_with_flush(uint64_t n) const override { return output_length(n + delay()); }
  bool flush(std::span<float> output) override;

 private:
  float value_at(const float* window) const;

  uint64_t fill_ = kHistory;
  float history_[2 * kHistory + 1] = {};
  float coefficients_[K] = {};
  uint64_t position_ = 0;
};

}  // namespace type1fir_nyquist2_factor2

namespace polyphase::direct_form_transpose {

template <typename T>
class Decimator;

// A prototype of N taps split into M phases of K = ceil(N/M) taps, run in
// transposed direct form: each input costs K multiply-adds into the
// accumulators and an output is read off the first one.
template <>
class Decimator<float> final : public Interface<float> {
 public:
  explicit Decimator(const memory::Manager& manager);

  // False for no taps or M < 2, or when the arrays cannot be allocated.
  bool configure(std::span<const float> taps, uint64_t m);

  bool process(std::span<const float> input, std::span<float> output) override;
  uint64_t output_length(uint64_t n) const override { return (n + factor_ - phase_ - 1) / factor_; }
  uint64_t factor() const override { return factor_; }
  uint64_t phase() const override { return phase_; }
  bool reset(uint64_t p) override;
  uint64_t delay() const override { return delay_; }
  uint64_t output_length_with_flush(uint64_t n) const override { return output_length(n + delay()); }
  bool flush(std::span<float> output) override;

 private:
  uint64_t phase_ = 0;
  uint64_t factor_ = 1;
  uint64_t order_ = 0;
  uint64_t delay_ = 0;
  uint64_t rows_ = 0;
  uint64_t columns_ = 0;
  vector::Dynamic<float> matrix_;
  vector::Dynamic<float> state_;
};

}  // namespace polyphase::direct_form_transpose

template <typename T>
class MultiStage;

// Stages run first to last through two work buffers.
template <>
class MultiStage<float> final : public Interface<float> {
 public:
  MultiStage(const memory::Manager& manager, uint64_t delay);

  // False for an empty stage or when the list cannot grow (the stage is
  // then destroyed); multiplies the chain's factor by the stage's.
  bool add_stage(UniquePtr<Interface<float>> stage) { return stages_.add(std::move(stage)); }
  uint64_t stage_count() const { return stages_.size(); }
  Interface<float>& stage(uint64_t i) { return stages_[i]; }

  bool process(std::span<const float> input, std::span<float> output) override;
  uint64_t output_length(uint64_t n) const override;
  uint64_t factor() const override { return stages_.factor(); }
  uint64_t phase() const override;
  bool reset(uint64_t p) override;
  uint64_t delay() const override { return delay_; }
  uint64_t output_length_with_flush(uint64_t n) const override { return output_length(n + delay()); }
  bool flush(std::span<float> output) override;

 private:
  memory::Manager manager_;
  StageList<Interface<float>> stages_;
  vector::Dynamic<float> work_[2];
  uint8_t toggle_ = 0;
  uint64_t delay_ = 0;
};

// The decimator for 2, 4, 40, 80, 160, 320 or 640; empty for any other factor
// and when memory cannot be had.
UniquePtr<Interface<float>> make_decimator(uint64_t factor, memory::Manager& manager);

}  // namespace vimo::zu::multirate::decimation
