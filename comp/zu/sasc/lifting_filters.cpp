/*
 * Splits a signal into half-rate low and high bands by lifting, and rebuilds it by the same steps
 * in reverse. Alternate samples are separated, a filtered high band is added to the low one, and a
 * filtered low band is then subtracted from the high one; synthesis undoes the second step before
 * the first. Filter histories, delay lines and the parity or carry flag persist between calls, so
 * block lengths may vary but blocks must come in stream order. The factor-4 classes chain two
 * factor-2 stages, splitting the low band once more.
 */
#include "comp/zu/sasc/lifting_filters.h"

#include <algorithm>

#include "comp/zu/sasc/sample_conversion.h"
#include "core/std/debug_check.h"

namespace vimo::zu::sasc::sample_rate {

// The float filter relies on the symmetry, as it stores just the first eight weights.
const std::array<int64_t, 16> predict_coefficients = {-54,      928,     -7678,   40666,    -156853, 483108,
                                                      -1341966, 5176153, 5176153, -1341966, 483108,  -156853,
                                                      40666,    -7678,   928,     -54};
// Half the predict weights, rounded. Once the filters have filled, a constant 100 gives a low band
// of 100 + 100 = 200 and a high band of 100 - 200 / 2 = 0.
const std::array<int64_t, 16> update_coefficients = {-27,     464,     -3839,  20333,  -78427, 241554, -670983, 2588077,
                                                     2588077, -670983, 241554, -78427, 20333,  -3839,  464,     -27};

namespace {
// Used as a divisor and not as a shift: division rounds toward zero, so a total of -1 gives 0
// where an arithmetic shift would give -1. Analysis and synthesis must round alike for the integer
// path to cancel.
constexpr int64_t kQ23 = int64_t{1} << 23;
// The first 15 outputs of a call need the filter's history; from then on the
// whole window lies in the input and is read from it directly.
constexpr uint64_t kTaps = 16;
}  // namespace

// ---- integer lifting filter ------------------------------------------------

void LiftingFilter<int32_t>::set_coefficients(const std::array<int64_t, 16>& c) {
  // The narrowing loses nothing, as the largest weight is 5176153.
  for (size_t j = 0; j < 16; ++j) coefficients_[j] = static_cast<int32_t>(c[j]);
}

void LiftingFilter<int32_t>::clear_history() {
  history_.fill(0);
  position_ = 0;
}

template <bool kSubtract>
void LiftingFilter<int32_t>::run_(int32_t* __restrict destination, const int32_t* __restrict input, uint64_t n) {
  // `destination` and `input` must not overlap, as __restrict promises.
  const int32_t* c = coefficients_.data();
  const uint64_t head = std::min<uint64_t>(n, kTaps - 1);
  uint32_t p = position_;
  for (uint64_t i = 0; i < head; ++i) {
    // Storing each sample twice makes the window one unbroken run from p + 1 to p + 16, oldest
    // first. With p = 15 the sample goes to 15 and 31 and the sum reads 16 to 31, with no wrap
    // inside the loop.
    history_[p] = input[i];
    history_[p + 16] = input[i];
    int64_t total = 0;
    for (uint32_t j = 0; j < 16; ++j) total += static_cast<int64_t>(c[j]) * history_[p + 1 + j];
    const auto y = static_cast<int32_t>(total / kQ23);
    destination[i] = kSubtract ? wrapping_sub(destination[i], y) : wrapping_add(destination[i], y);
    p = (p + 1) & 15U;
  }
  position_ = p;
  // Up to 15 samples are finished by the loop above, which has also left the history ready.
  if (n < kTaps) return;

  for (uint64_t i = kTaps - 1; i < n; ++i) {
    // The window of 16 inputs that ends at i; for i = 15 it starts at input[0].
    const int32_t* w = input + (i - (kTaps - 1));
    int64_t total = 0;
    for (uint32_t j = 0; j < 16; ++j) total += static_cast<int64_t>(c[j]) * w[j];
    const auto y = static_cast<int32_t>(total / kQ23);
    destination[i] = kSubtract ? wrapping_sub(destination[i], y) : wrapping_add(destination[i], y);
  }
  // The last 16 inputs become the history, oldest at position 0.
  for (uint32_t k = 0; k < 16; ++k) {
    history_[k] = input[n - 16 + k];
    history_[k + 16] = input[n - 16 + k];
  }
  // Slot 0 holds the oldest sample, so it is the one the next call overwrites.
  position_ = 0;
}

// ---- float lifting filter ----------------------------------------------------

void LiftingFilter<float>::set_coefficients(const std::array<int64_t, 16>& c) {
  for (size_t j = 0; j < 8; ++j) coefficients_[j] = c[j];
}

void LiftingFilter<float>::clear_history() {
  history_.fill(0.0F);
  position_ = 0;
}

namespace {
// Symmetric pairs summed in single precision, weighted in double, the
// running sum rounded to single precision after each pair, outermost first.
inline float symmetric_sum(const double* weights, const float* w) {
  float s = 0.0F;
  for (int k = 0; k < 8; ++k) {
    // The order of the pairs and the rounding to float are part of the result: float addition is
    // not associative, so another order could give different bands.
    const float pair = w[15 - k] + w[k];
    s = static_cast<float>(static_cast<double>(s) + weights[k] * static_cast<double>(pair));
  }
  return s;
}
}  // namespace

template <bool kSubtract>
void LiftingFilter<float>::run_(float* __restrict destination, const float* __restrict input, uint64_t n) {
  double weights[8];
  // Scaling by a power of two is exact in double, so the weights lose no precision.
  for (int k = 0; k < 8; ++k) weights[k] = static_cast<double>(coefficients_[k]) * 0x1p-23;
  const uint64_t head = std::min<uint64_t>(n, kTaps - 1);
  uint32_t p = position_;
  for (uint64_t i = 0; i < head; ++i) {
    history_[p] = input[i];
    history_[p + 16] = input[i];
    const float s = symmetric_sum(weights, history_.data() + p + 1);
    destination[i] = kSubtract ? destination[i] - s : destination[i] + s;
    p = (p + 1) & 15U;
  }
  position_ = p;
  if (n < kTaps) return;

  for (uint64_t i = kTaps - 1; i < n; ++i) {
    const float s = symmetric_sum(weights, input + (i - (kTaps - 1)));
    destination[i] = kSubtract ? destination[i] - s : destination[i] + s;
  }
  for (uint32_t k = 0; k < 16; ++k) {
    history_[k] = input[n - 16 + k];
    history_[k + 16] = input[n - 16 + k];
  }
  position_ = 0;
}

namespace factor2 {

// ---- factor-2 analysis ---------------------------------------------------

template <typename T>
vimo_ReturnCode_t Analyzer<T>::initialize(const memory::Manager& manager, uint32_t mute) {
  parity_ = false;
  if (!low_delay_.initialize(manager, 8) || !high_delay_.initialize(manager, 15))
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the analyzer's delays");
  predict_.set_coefficients(predict_coefficients);
  update_.set_coefficients(update_coefficients);
  predict_.clear_history();
  update_.clear_history();
  held_ = T{};
  mute_ = mute;
  return VIMO_RC_OK;
}

template <typename T>
bool Analyzer<T>::process(SampleSpan<T> low, SampleSpan<T> high, SampleSpan<const T> input) {
  const uint64_t length = input.size();
  // With no odd sample due, the first input goes to the low band, so 5 samples give 3 per band;
  // the next 5 then give 2.
  const uint64_t n = (length + (parity_ ? 0 : 1)) / 2;
  if (low.size() != n || high.size() != n) return false;
  // A single sample with parity set also gives n = 0 but must go on, because it has to be stored
  // in `held_`.
  if (n == 0 && length == 0) return true;

  const T* x = input.begin;
  T* lo = low.begin;
  T* hi = high.begin;
  uint64_t idx = 0;
  // The previous call ended on a low-band sample, so this input begins with the odd sample that
  // waits for the next pair.
  if (parity_) {
    held_ = x[0];
    idx = 1;
    parity_ = false;
  }
  uint64_t k = 0;
  // Each low sample is paired with the odd sample before it. From a fresh start, a b c d e gives
  // low a, c, e and high 0, b, d.
  for (; idx + 1 < length; idx += 2, ++k) {
    lo[k] = x[idx];
    hi[k] = held_;
    held_ = x[idx + 1];
  }
  if (idx < length) {
    lo[k] = x[idx];
    hi[k] = held_;
    parity_ = true;
  }

  // The order matters: prediction reads the high band before its delay and adds to the low band
  // after its own, which lines the filter's centre up with the sample.
  low_delay_.push(low);
  predict_.add(lo, hi, n);
  // Muting comes before the update step, so that the high band is formed from the very low band
  // that is put out and synthesis can cancel it. The count runs down across calls.
  if (mute_ > 0) {
    const uint64_t m = std::min<uint64_t>(n, mute_);
    std::fill(lo, lo + m, T{});
    mute_ -= static_cast<uint32_t>(m);
  }
  high_delay_.push(high);
  update_.subtract(hi, lo, n);
  return true;
}

// ---- factor-2 synthesis --------------------------------------------------

template <typename T>
vimo_ReturnCode_t Synthesizer<T>::initialize(const memory::Manager& manager, uint32_t mute) {
  // The delay lengths are swapped against the analyzer, so that each band is delayed by 8 + 15 =
  // 23 samples over the round trip.
  if (!low_delay_.initialize(manager, 15) || !high_delay_.initialize(manager, 8))
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the synthesizer's delays");
  predict_.set_coefficients(predict_coefficients);
  update_.set_coefficients(update_coefficients);
  predict_.clear_history();
  update_.clear_history();
  pending_ = T{};
  carry_ = false;
  held_ = T{};
  mute_ = mute;
  return VIMO_RC_OK;
}

template <typename T>
void Synthesizer<T>::restart(bool phase) {
  low_delay_.clear();
  high_delay_.clear();
  predict_.clear_history();
  update_.clear_history();
  held_ = T{};
  pending_ = T{};
  carry_ = phase;
}

template <typename T>
bool Synthesizer<T>::process(SampleSpan<T> output, SampleSpan<T> high, SampleSpan<T> low) {
  const uint64_t n = low.size();
  if (high.size() != n) return false;
  const uint64_t available = 2 * n + (carry_ ? 1 : 0);
  const uint64_t out_length = output.size();
  // The separate case for zero keeps `available - 1` from wrapping around. With n = 3 and a carry,
  // 7 or 6 samples are accepted.
  if (available == 0 ? out_length != 0 : (out_length != available && out_length != available - 1)) return false;

  T* lo = low.begin;
  T* hi = high.begin;
  // Undoes the analyzer's last step while the low band is still undelayed; the restored high band
  // then feeds the prediction. Both input spans are overwritten.
  update_.add(hi, lo, n);
  low_delay_.push(low);
  predict_.subtract(lo, hi, n);
  high_delay_.push(high);

  T* out = output.begin;
  uint64_t o = 0;
  if (carry_ && out_length > 0) {
    out[o++] = pending_;
    carry_ = false;
  }
  if (n > 0) {
    T* po = out + o;
    // The last low sample of the previous call leads. For n = 2 the order is held, hi[0], lo[0],
    // hi[1], and lo[1] waits.
    po[0] = held_;
    for (uint64_t i = 0; i + 1 < n; ++i) {
      po[2 * i + 1] = hi[i];
      po[2 * i + 2] = lo[i];
    }
    if (out_length - o == 2 * n) {
      po[2 * n - 1] = hi[n - 1];
    } else {
      // The output is one sample short, so the last high sample is kept and comes out first next
      // time.
      pending_ = hi[n - 1];
      carry_ = true;
    }
    held_ = lo[n - 1];
  }

  if (mute_ > 0 && out_length > 0) {
    const uint64_t m = std::min<uint64_t>(out_length, mute_);
    std::fill(out, out + m, T{});
    mute_ -= static_cast<uint32_t>(m);
  }
  return true;
}

// The template bodies are defined here and not in the header, so other code can use just these two
// sample types.
template class Analyzer<int32_t>;
template class Analyzer<float>;
template class Synthesizer<int32_t>;
template class Synthesizer<float>;

}  // namespace factor2

namespace factor4 {

template <typename T>
vimo_ReturnCode_t Analyzer<T>::initialize(const memory::Manager& manager) {
  scratch_.set_manager(manager);
  VIMO_RETURN_IF_ERROR(first_.initialize(manager, 8));
  VIMO_RETURN_IF_ERROR(second_.initialize(manager, 12));
  // A factor-2 round trip takes 48 samples at its own input rate. The second stage runs at half
  // rate, so the first high band waits 48 half-rate samples to stay level with it.
  if (!high1_delay_.initialize(manager, 48)) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the high band delay");
  return VIMO_RC_OK;
}

template <typename T>
bool Analyzer<T>::process(SampleSpan<T> high1, SampleSpan<T> high2, SampleSpan<T> low, SampleSpan<const T> input) {
  const uint64_t half = high1.size();
  if (!scratch_.resize(half)) return false;
  const SampleSpan<T> scratch = SampleSpan<T>::of(scratch_.data(), half);
  if (!first_.process(scratch, high1, input)) return false;
  const bool ok = second_.process(low, high2, SampleSpan<const T>{scratch.begin, scratch.end, scratch.valid});
  // Pushed even when the second stage refuses, since the first has already consumed the input and
  // this delay must keep step with it.
  high1_delay_.push(high1);
  return ok;
}

template <typename T>
vimo_ReturnCode_t Synthesizer<T>::initialize(const memory::Manager& manager, uint32_t first_mute,
                                             uint32_t second_mute) {
  scratch_.set_manager(manager);
  VIMO_RETURN_IF_ERROR(first_.initialize(manager, first_mute));
  VIMO_RETURN_IF_ERROR(second_.initialize(manager, second_mute));
  return VIMO_RC_OK;
}

template <typename T>
bool Synthesizer<T>::process(SampleSpan<T> output, SampleSpan<T> high2, SampleSpan<T> high1, SampleSpan<T> low) {
  // The names are the other way round from the analyzer's: `high2` is the half-rate band and
  // `high1` the one that goes with `low`. The first stage here undoes the analyzer's second.
  const uint64_t half = high2.size();
  if (!scratch_.resize(half)) return false;
  const SampleSpan<T> scratch = SampleSpan<T>::of(scratch_.data(), half);
  if (!first_.process(scratch, high1, low)) return false;
  return second_.process(output, high2, scratch);
}

template class Analyzer<int32_t>;
template class Analyzer<float>;
template class Synthesizer<int32_t>;
template class Synthesizer<float>;

}  // namespace factor4

}  // namespace vimo::zu::sasc::sample_rate
