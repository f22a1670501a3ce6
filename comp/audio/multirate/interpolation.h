#pragma once
// Interpolation of single-precision streams by a fixed integer factor,
// driven by the number of outputs the caller wants: input_length says how
// many inputs that takes. Outputs computed but not yet asked for are held
// back and delivered first by the next call.
//
// phase(): the number of outputs computed and held back; below factor().

#include <cstdint>
#include <span>

#include "comp/audio/multirate/stage_list.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/unique_ptr.h"

namespace vimo::zu::multirate::interpolation {

template <typename T>
class Interface;

template <>
class Interface<float> {
 public:
  virtual ~Interface() = default;
  // False, before anything changes, unless input.size() ==
  // input_length(output.size()).
  virtual bool process(std::span<const float> input, std::span<float> output) = 0;
  virtual uint64_t input_length(uint64_t c) const = 0;
  virtual uint64_t output_length(uint64_t n) const = 0;
  virtual uint64_t factor() const = 0;
  virtual uint64_t phase() const = 0;
  // History and held outputs zero, the next p outputs zeros; false, and no
  // change, for p >= factor().
  virtual bool reset(uint64_t p) = 0;
  virtual uint64_t delay() const = 0;
  virtual uint64_t output_length_with_flush(uint64_t n) const = 0;
  virtual bool flush(std::span<float> output) = 0;
};

namespace type1fir_nyquist2_factor2 {

template <typename T, uint32_t K, uint32_t D>
class Interpolator;

// Half-band stage: one output of each pair passes an input through, the
// other is the K-coefficient symmetric sum.
template <uint32_t K, uint32_t D>
class Interpolator<float, K, D> final : public Interface<float> {
 public:
  static constexpr uint64_t kHistory = K == 9 ? 17 : 4;

  explicit Interpolator(const float* coefficients);

  bool process(std::span<const float> input, std::span<float> output) override;
  uint64_t input_length(uint64_t c) const override { return c > held_ ? (c - held_ + 1) / 2 : 0; }
  uint64_t output_length(uint64_t n) const override { return 2 * n + held_; }
  uint64_t factor() const override { return 2; }
  uint64_t phase() const override { return held_; }
  bool reset(uint64_t p) override;
  uint64_t delay() const override { return 2 * K - 1 + D; }
  uint64_t output_length_with_flush(uint64_t n) const override { return output_length(n) + delay(); }
  bool flush(std::span<float> output) override;

 public:
  // The outputs of one position, and of `count` positions whose windows
  // start at consecutive inputs.
  void position(const float* window, float* pair) const;
  void block(const float* window, uint64_t count, float* pairs) const;

 private:
  float coefficients_[K] = {};
  float history_[2 * kHistory] = {};
  uint64_t held_ = 0;
  float held_outputs_[2] = {};
};

}  // namespace type1fir_nyquist2_factor2

namespace polyphase::direct_form {

template <typename T, uint32_t N, uint32_t L>
class Interpolator2;

// A prototype of N taps split into L phases of K = ceil(N/L) taps, each
// output phase a dot product over the last K inputs.
template <uint32_t N, uint32_t L>
class Interpolator2<float, N, L> final : public Interface<float> {
 public:
  static constexpr uint32_t kTaps = (N + L - 1) / L;

  explicit Interpolator2(const float* taps);

  bool process(std::span<const float> input, std::span<float> output) override;
  uint64_t input_length(uint64_t c) const override { return c > L - held_index_ ? (c + held_index_ - 1) / L : 0; }
  uint64_t output_length(uint64_t n) const override { return n * L + phase(); }
  uint64_t factor() const override { return L; }
  uint64_t phase() const override { return L - held_index_; }
  bool reset(uint64_t p) override;
  uint64_t delay() const override { return delay_; }
  uint64_t output_length_with_flush(uint64_t n) const override { return output_length(n) + delay(); }
  bool flush(std::span<float> output) override;

 public:
  void position(const float* window, float* outputs) const;
  void block(const float* window, uint64_t count, float* outputs) const;

 private:
  float matrix_[L][kTaps] = {};
  float history_[2 * (kTaps - 1) + 1] = {};
  uint64_t held_index_ = L;
  float held_outputs_[L] = {};
  uint64_t delay_ = 0;
};

}  // namespace polyphase::direct_form

template <typename T>
class MultiStage;

template <>
class MultiStage<float> final : public Interface<float> {
 public:
  MultiStage(const memory::Manager& manager, uint64_t delay);

  bool add_stage(UniquePtr<Interface<float>> stage) { return stages_.add(std::move(stage)); }
  uint64_t stage_count() const { return stages_.size(); }
  Interface<float>& stage(uint64_t i) { return stages_[i]; }

  bool process(std::span<const float> input, std::span<float> output) override;
  uint64_t input_length(uint64_t c) const override;
  uint64_t output_length(uint64_t n) const override { return n * stages_.factor() + phase(); }
  uint64_t factor() const override { return stages_.factor(); }
  uint64_t phase() const override;
  bool reset(uint64_t p) override;
  uint64_t delay() const override { return delay_; }
  uint64_t output_length_with_flush(uint64_t n) const override { return output_length(n) + delay(); }
  bool flush(std::span<float> output) override;

 private:
  memory::Manager manager_;
  StageList<Interface<float>> stages_;
  vector::Dynamic<float> work_[2];
  uint8_t toggle_ = 0;
  vector::Dynamic<uint64_t> counts_;
  uint64_t delay_ = 0;
};

// The interpolator for 2, 4, 40, 80, 160, 320 or 640; empty for any other
// factor and when memory cannot be had.
UniquePtr<Interface<float>> make_interpolator(uint64_t factor, memory::Manager& manager);

}  // namespace vimo::zu::multirate::interpolation
