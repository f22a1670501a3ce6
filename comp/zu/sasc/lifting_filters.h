#pragma once
// Two-band lifting filter bank of the scalable-sample-rate coding: analyzers
// split a stream into half-rate low and high bands, synthesizers rebuild it.
// Integer analysis followed by integer synthesis is exact, 48 samples later.

#include <array>
#include <cstdint>

#include "comp/zu/sasc/ring_buffer.h"
#include "comp/zu/sasc/sample_span.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::sasc::sample_rate {

// Symmetric 16-tap filters in Q23: P sums to 2^23, U to 2^22.
extern const std::array<int64_t, 16> predict_coefficients;
extern const std::array<int64_t, 16> update_coefficients;

// y(t) = sum c[j] x(t - 15 + j), added to or subtracted from a destination.
template <typename T>
class LiftingFilter;

template <>
class LiftingFilter<int32_t> {
 public:
  void set_coefficients(const std::array<int64_t, 16>& c);
  void clear_history();
  void add(int32_t* destination, const int32_t* input, uint64_t n) { run_<false>(destination, input, n); }
  void subtract(int32_t* destination, const int32_t* input, uint64_t n) { run_<true>(destination, input, n); }

 private:
  template <bool kSubtract>
  void run_(int32_t* destination, const int32_t* input, uint64_t n);

  std::array<int32_t, 16> coefficients_{};
  std::array<int32_t, 32> history_{};  // each sample twice, 16 apart
  uint32_t position_ = 0;
};

template <>
class LiftingFilter<float> {
 public:
  void set_coefficients(const std::array<int64_t, 16>& c);
  void clear_history();
  void add(float* destination, const float* input, uint64_t n) { run_<false>(destination, input, n); }
  void subtract(float* destination, const float* input, uint64_t n) { run_<true>(destination, input, n); }

 private:
  template <bool kSubtract>
  void run_(float* destination, const float* input, uint64_t n);

  std::array<int64_t, 8> coefficients_{};
  std::array<float, 32> history_{};
  uint32_t position_ = 0;
};

namespace factor2 {

template <typename T>
class Analyzer {
 public:
  // Delay lines from `manager`; 1 when it cannot allocate, else 0.
  vimo_ReturnCode_t initialize(const memory::Manager& manager, uint32_t mute);
  // low and high must both hold (L + (parity ? 0 : 1)) / 2 samples for an
  // input of L; false (nothing changed) otherwise.
  [[nodiscard]] bool process(SampleSpan<T> low, SampleSpan<T> high, SampleSpan<const T> input);
  bool parity() const { return parity_; }

 private:
  bool parity_ = false;
  RingBuffer<T> low_delay_;   // 8 samples
  RingBuffer<T> high_delay_;  // 15 samples
  LiftingFilter<T> predict_;
  LiftingFilter<T> update_;
  T held_{};
  uint32_t mute_ = 0;
};

template <typename T>
class Synthesizer {
 public:
  vimo_ReturnCode_t initialize(const memory::Manager& manager, uint32_t mute);
  // high and low of equal length N; the output holds 2N + carry or one
  // sample less (which then waits for the next call).
  [[nodiscard]] bool process(SampleSpan<T> output, SampleSpan<T> high, SampleSpan<T> low);
  bool carry() const { return carry_; }
  // Starts again at the given phase (1: the next block's output is one
  // sample longer, its first sample zero): delay lines, filter histories
  // and the held sample are cleared. The start-up muting is not restored.
  void restart(bool phase);

 private:
  RingBuffer<T> low_delay_;   // 15 samples
  RingBuffer<T> high_delay_;  // 8 samples
  LiftingFilter<T> predict_;
  LiftingFilter<T> update_;
  T pending_{};
  bool carry_ = false;
  T held_{};
  uint32_t mute_ = 0;
};

}  // namespace factor2

namespace factor4 {

template <typename T>
class Analyzer {
 public:
  Analyzer() : scratch_(memory::Manager::heap()) {}
  vimo_ReturnCode_t initialize(const memory::Manager& manager);
  [[nodiscard]] bool process(SampleSpan<T> high1, SampleSpan<T> high2, SampleSpan<T> low, SampleSpan<const T> input);
  const factor2::Analyzer<T>& first() const { return first_; }
  const factor2::Analyzer<T>& second() const { return second_; }

 private:
  vector::Dynamic<T> scratch_;
  factor2::Analyzer<T> first_;
  factor2::Analyzer<T> second_;
  RingBuffer<T> high1_delay_;  // 48 samples
};

template <typename T>
class Synthesizer {
 public:
  Synthesizer() : scratch_(memory::Manager::heap()) {}
  vimo_ReturnCode_t initialize(const memory::Manager& manager, uint32_t first_mute, uint32_t second_mute);
  [[nodiscard]] bool process(SampleSpan<T> output, SampleSpan<T> high2, SampleSpan<T> high1, SampleSpan<T> low);
  // Restarts both stages, each at its phase.
  void restart(bool first_phase, bool second_phase) {
    first_.restart(first_phase);
    second_.restart(second_phase);
  }

 private:
  vector::Dynamic<T> scratch_;
  factor2::Synthesizer<T> first_;
  factor2::Synthesizer<T> second_;
};

}  // namespace factor4

extern template class factor2::Analyzer<int32_t>;
extern template class factor2::Analyzer<float>;
extern template class factor2::Synthesizer<int32_t>;
extern template class factor2::Synthesizer<float>;
extern template class factor4::Analyzer<int32_t>;
extern template class factor4::Analyzer<float>;
extern template class factor4::Synthesizer<int32_t>;
extern template class factor4::Synthesizer<float>;

}  // namespace vimo::zu::sasc::sample_rate
