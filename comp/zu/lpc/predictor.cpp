#include "comp/zu/lpc/predictor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/std/debug_check.h"
#include "core/std/vector_clones.h"

#if defined(VIMO_HAS_AVX2_CHECK)
#include <immintrin.h>
#endif

namespace vimo::zu::lpc {

float reflection_float(uint32_t index) {
  return index < 64 ? static_cast<float>(reflection_q23[index]) / float(1 << 23) : 0.0f;
}

namespace {

// One stage of the step-up in place: c[m] -= kk c[k - 1 - m] / 2^23 for m
// below k (each from the stage before: the two ends of a pair are updated
// together), then c[k] = kk. Answers whether c[0..k) fit 32 bits (c[k], a
// reflection coefficient, always does).
bool step_up_stage(std::array<int64_t, kMaxOrder>& c, uint64_t k, int64_t kk) {
  constexpr int64_t kOne = int64_t{1} << 23;
  for (uint64_t m = 0; m < k - 1 - m && m < k; ++m) {
    const int64_t low = c[m];
    const int64_t high = c[k - 1 - m];
    c[m] = low - (kk * high) / kOne;
    c[k - 1 - m] = high - (kk * low) / kOne;
  }
  if (k % 2 == 1) c[k / 2] -= (kk * c[k / 2]) / kOne;
  c[k] = kk;
  bool fits = true;
  for (uint64_t m = 0; m < k; ++m) fits = fits && c[m] >= INT32_MIN && c[m] <= INT32_MAX;
  return fits;
}

}  // namespace

bool step_up_q23(std::span<const uint32_t> indices, std::span<int64_t> a) {
  const uint64_t p = indices.size();
  if (p > kMaxOrder || a.size() < p) return false;
  std::array<int64_t, kMaxOrder> c{};
  for (uint64_t k = 0; k < p; ++k) {
    if (indices[k] > 63) return false;
    (void)step_up_stage(c, k, reflection_q23[indices[k]]);
  }
  std::copy_n(c.begin(), p, a.begin());
  return true;
}

bool fit_order_q23(std::span<uint32_t> indices) {
  const uint64_t p = std::min<uint64_t>(indices.size(), kMaxOrder);
  std::array<int64_t, kMaxOrder> c{};
  for (uint64_t k = 0; k < p; ++k) {
    if (indices[k] > 63) return true;  // refused where the coefficients are set
    // A stage that does not fit ends the list: its result is not kept.
    if (!step_up_stage(c, k, reflection_q23[indices[k]])) {
      std::fill(indices.begin() + static_cast<std::ptrdiff_t>(k), indices.end(), kZeroIndex);
      return false;
    }
  }
  return true;
}

bool step_up_float(std::span<const uint32_t> indices, std::span<float> c) {
  const uint64_t p = indices.size();
  if (p > kMaxOrder || c.size() < p) return false;
  std::array<float, kMaxOrder> old{};
  for (uint64_t k = 0; k < p; ++k) {
    if (indices[k] > 63) return false;
    const float kk = reflection_float(indices[k]);
    std::array<float, kMaxOrder> next{};
    next[k] = kk;
    for (uint64_t m = 0; m < k; ++m) next[m] = old[m] - kk * old[k - 1 - m];
    old = next;
  }
  std::copy_n(old.begin(), p, c.begin());
  return true;
}

namespace lossless {

bool Encoder::set_coefficients(std::span<const uint32_t> indices) {
  if (indices.size() != order_) return false;
  std::array<int64_t, kMaxOrder> a{};
  if (!step_up_q23(indices, a)) return false;
  for (uint32_t j = 0; j < order_; ++j)
    if (a[j] < INT32_MIN || a[j] > INT32_MAX) return false;
  a_ = a;
  return true;
}

namespace {

// The residual first[k] - pred (wrapping in 32 bits) or the prediction
// itself.
template <bool kResidual>
int32_t output_of(int32_t sample, int32_t pred) {
  if constexpr (kResidual) return static_cast<int32_t>(static_cast<uint32_t>(sample) - static_cast<uint32_t>(pred));
  return pred;
}

// Predictions of n samples: pred[k] = predict_one(a, p, first + k - 1), the
// p samples before `first` being the history; with kResidual the residuals
// first[k] - pred[k] instead.
template <bool kResidual>
void predict_scalar(const int64_t* a, uint32_t p, const int32_t* first, uint64_t n, int32_t* out) {
  for (uint64_t k = 0; k < n; ++k) out[k] = output_of<kResidual>(first[k], predict_one(a, p, first + k - 1));
}

#if defined(VIMO_HAS_AVX2_CHECK)
// The same, eight samples at a time: each coefficient fits 32 bits
// (set_coefficients checks), so a signed 32 x 32 multiply into 64-bit lanes
// gives the exact product, and the lane sums wrap in 64 bits as the scalar
// sum does. The multiply reads the even samples from the low words of the
// lanes of one load and the odd ones from those of a load one sample on,
// each straight from memory: no widening shuffle, and no shift of the
// lanes, per coefficient. The division truncates towards zero (a
// bias of 2^23 - 1 for a negative sum), and only the low 32 bits of the
// quotient are kept, which a logical shift gives as well as an arithmetic
// one; an odd sample's quotient lands in its lane's high word directly.
[[gnu::target("avx2")]] inline __m256i truncated(__m256i sum) {
  const __m256i bias = _mm256_set1_epi64x((int64_t{1} << 23) - 1);
  return _mm256_add_epi64(sum, _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), sum), bias));
}

template <bool kResidual, uint32_t P>
[[gnu::target("avx2")]] void predict_taps(const int64_t* a, const int32_t* first, uint64_t n, int32_t* out) {
  __m256i coefficient[P];
  for (uint32_t j = 0; j < P; ++j) coefficient[j] = _mm256_set1_epi64x(a[j]);
  uint64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256i even = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    const int32_t* back = first + k - 1;
#pragma GCC unroll 16
    for (uint32_t j = 0; j < P; ++j) {
      // The odd samples sit in the low words of the lanes one sample on.
      even = _mm256_add_epi64(
          even, _mm256_mul_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(back - j)), coefficient[j]));
      odd = _mm256_add_epi64(
          odd, _mm256_mul_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(back - j + 1)), coefficient[j]));
      // The sums stay two chains in registers: regrouped as a tree, their
      // partial sums went to the stack and back.
      __asm__("" : "+x"(even), "+x"(odd));
    }
    __m256i words =
        _mm256_blend_epi32(_mm256_srli_epi64(truncated(even), 23), _mm256_slli_epi64(truncated(odd), 9), 0xAA);
    if constexpr (kResidual)
      words = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k)), words);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), words);
  }
  predict_scalar<kResidual>(a, P, first + k, n - k, out + k);
}

// One loop for each order, its taps unrolled: with the order known the
// loop over the taps has no test per tap, which cost as many instructions
// as the multiplies and adds themselves.
template <bool kResidual, uint32_t... P>
[[gnu::target("avx2")]] void predict_avx2(const int64_t* a, uint32_t p, const int32_t* first, uint64_t n, int32_t* out,
                                          std::integer_sequence<uint32_t, P...>) {
  using Taps = void (*)(const int64_t*, const int32_t*, uint64_t, int32_t*);
  static constexpr Taps kTaps[] = {predict_taps<kResidual, P + 1>...};
  kTaps[p - 1](a, first, n, out);
}

template <bool kResidual>
[[gnu::target("avx2")]] void predict_avx2(const int64_t* a, uint32_t p, const int32_t* first, uint64_t n,
                                          int32_t* out) {
  predict_avx2<kResidual>(a, p, first, n, out, std::make_integer_sequence<uint32_t, kMaxOrder>{});
}

#endif

template <bool kResidual>
void predict_block(const int64_t* a, uint32_t p, const int32_t* first, uint64_t n, int32_t* out) {
  if (p == 0) {
    if constexpr (kResidual) {
      std::copy_n(first, n, out);
    } else {
      std::fill_n(out, n, 0);
    }
    return;
  }
#if defined(VIMO_HAS_AVX2_CHECK)
  if (cpu::has_avx2()) return predict_avx2<kResidual>(a, p, first, n, out);
#endif
  predict_scalar<kResidual>(a, p, first, n, out);
}

}  // namespace

template <typename Out>
bool Encoder::run_(std::span<const int32_t> x, std::span<int32_t> out, Out out_of) {
  if (out.size() != x.size()) return false;
  const uint32_t p = order_;
  // History and input side by side, so every prediction reads one
  // contiguous window; a block works through it in chunks.
  constexpr uint64_t kChunk = 256;
  std::array<int32_t, kMaxOrder + kChunk> window;
  std::array<int32_t, kChunk> prediction;
  std::copy_n(history_.begin(), p, window.begin());
  uint64_t at = 0;
  while (at < x.size()) {
    const uint64_t n = std::min<uint64_t>(kChunk, x.size() - at);
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(at), n, window.begin() + p);
    predict_block<false>(a_.data(), p, window.data() + p, n, prediction.data());
    for (uint64_t k = 0; k < n; ++k) out[at + k] = out_of(x[at + k], prediction[k]);
    // Keep the last P samples at the front for the next chunk.
    std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(n), p, window.begin());
    at += n;
  }
  std::copy_n(window.begin(), p, history_.begin());
  return true;
}

bool Encoder::predict(std::span<const int32_t> x, std::span<int32_t> prediction) {
  return run_(x, prediction, [](int32_t, int32_t pred) { return pred; });
}

bool Encoder::residuals(std::span<const int32_t> x, std::span<int32_t> e) {
  if (e.size() != x.size()) return false;
  const uint64_t n = x.size();
  const int32_t* const x_end = x.data() + n;
  const int32_t* const e_begin = e.data();
  if (n != 0 && e_begin < x_end && x.data() < e_begin + n) {
    // Residuals over their own samples: the predictions read copies.
    return run_(x, e, [](int32_t v, int32_t pred) { return output_of<true>(v, pred); });
  }
  // One pass straight over the samples, the residual made as the prediction
  // is; only the first P predictions reach into the history, through a
  // window of the history and the first samples.
  const uint32_t p = order_;
  const uint64_t head = std::min<uint64_t>(p, n);
  std::array<int32_t, 2 * kMaxOrder> window{};
  std::copy_n(history_.begin(), p, window.begin());
  std::copy_n(x.data(), head, window.begin() + p);
  predict_block<true>(a_.data(), p, window.data() + p, head, e.data());
  if (n > head) predict_block<true>(a_.data(), p, x.data() + head, n - head, e.data() + head);
  // The last P samples seen, oldest first.
  if (n >= p) {
    std::copy_n(x_end - p, p, history_.begin());
  } else {
    std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(n), p, history_.begin());
  }
  return true;
}

}  // namespace lossless

namespace transparent {

vimo_ReturnCode_t Encoder::init(uint32_t order, uint32_t shaping_order, uint32_t bit_depth) {
  if (order > kMaxOrder || shaping_order != order || bit_depth < 1 || bit_depth > 31)
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "an order above the maximum, a shaping order of its own or a bit depth outside 1 to 31");
  order_ = order;
  bit_depth_ = bit_depth;
  indices_.fill(kZeroIndex);
  a_.fill(0);
  c_.fill(0.0f);
  gamma_ = 0.0;
  quantizer_ = Quantizer{};
  quantizer_.shaping.set_order(order);
  target_.reset();
  reset();
  return VIMO_RC_OK;
}

void Encoder::save(State& out) const {
  out.history.assign(history_.begin(), history_.begin() + order_);
  const auto memory = quantizer_.shaping.memory();
  out.noise.assign(memory.begin(), memory.end());
  out.position = quantizer_.shaping.position();
  out.feedback = quantizer_.shaping.feedback();
}

void Encoder::restore(const State& state) {
  history_.fill(0);
  std::copy_n(state.history.begin(), std::min<size_t>(order_, state.history.size()), history_.begin());
  if (!quantizer_.shaping.restore(state.noise, state.position, state.feedback)) quantizer_.shaping.reset();
  first_subblock_ = true;
}

void Encoder::reset() {
  history_.fill(0);
  first_subblock_ = true;
  quantizer_.shaping.reset();
}

bool Encoder::set_coefficients(std::span<const uint32_t> indices) {
  if (indices.size() != order_) return false;
  std::array<int64_t, kMaxOrder> a{};
  if (!step_up_q23(indices, a)) return false;
  a_ = a;
  std::copy(indices.begin(), indices.end(), indices_.begin());
  return true;
}

bool Encoder::set_noise_shaping(std::span<const uint32_t> indices, double gamma) {
  if (indices.size() != order_) return false;
  std::array<float, kMaxOrder> c{};
  if (!step_up_float(indices, c)) return false;
  c_ = c;
  gamma_ = gamma;
  quantizer_.shaping.set_weights({c_.data(), order_}, static_cast<float>(gamma));
  return true;
}

bool Encoder::pass_(std::span<const float> x, std::span<int32_t> t) {
  const uint32_t p = order_;
  const uint64_t n = x.size();
  recon_.resize(p + n);
  v_.resize(n);
  std::copy_n(history_.begin(), p, recon_.begin());
  const float scale = 1.0f / static_cast<float>(uint32_t{1} << (bit_depth_ - 1));
  const auto int_step = static_cast<uint32_t>(quantizer_.int_step);
  for (uint64_t k = 0; k < n; ++k) {
    const int32_t pred = p == 0 ? 0 : predict_one(a_.data(), p, recon_.data() + p + k - 1);
    const float u = x[k] - static_cast<float>(pred) * scale;
    if (!quantizer_.quantize(u, v_[k], t[k])) return false;
    recon_[p + k] = static_cast<int32_t>(static_cast<uint32_t>(pred) + static_cast<uint32_t>(t[k]) * int_step);
  }
  std::copy_n(recon_.begin() + static_cast<std::ptrdiff_t>(n), p, history_.begin());
  last_count_ = n;
  return true;
}

double Encoder::snr_(std::span<const float> x) const {
  const uint64_t skip = first_subblock_ ? order_ : 0;
  double s = 0.0;
  double e = 0.0;
  for (uint64_t k = skip; k < x.size(); ++k) {
    s += static_cast<double>(x[k]) * static_cast<double>(x[k]);
    e += static_cast<double>(v_[k]) * static_cast<double>(v_[k]);
  }
  if (s == 0.0 && e == 0.0) return 0.0;
  return 10.0 * std::log10(s / e);
}

bool Encoder::encode(std::span<const float> x, std::span<int32_t> t) {
  if (t.size() != x.size()) return false;
  if (first_subblock_ && x.size() <= order_) return false;
  Saved saved{history_, quantizer_.shaping};
  if (!pass_(x, t)) return false;
  passes_ = 1;
  double r = snr_(x);
  // At most three widenings: 0.5 becomes 0.55, 0.6 and 0.65 at most.
  for (uint32_t raises = 0; target_ && raises < 3 && r < *target_ - 1.0; ++raises) {
    gamma_ += 0.05;
    history_ = saved.history;
    quantizer_.shaping = saved.shaping;
    quantizer_.shaping.set_weights({c_.data(), order_}, static_cast<float>(gamma_));
    if (!pass_(x, t)) return false;
    ++passes_;
    r = snr_(x);
  }
  measured_gain_db_ = r;
  if (r < 0.1) {
    // Shaping made the residual louder than the signal: quantise the signal
    // itself (all predictors 0, no shaping). The run goes on from the state
    // the last shaped pass left (history and shaping memory as they are):
    // the zero weights leave only that pass's last feedback in the first
    // sample. Restoring the state would change the written bits.
    std::array<uint32_t, kMaxOrder> zero;
    zero.fill(kZeroIndex);
    if (!set_coefficients({zero.data(), order_}) || !set_noise_shaping({zero.data(), order_}, 0.5)) return false;
    if (!pass_(x, t)) return false;
  }
  first_subblock_ = false;
  return true;
}

}  // namespace transparent
}  // namespace vimo::zu::lpc
