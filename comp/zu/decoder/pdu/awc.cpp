#include "comp/zu/decoder/pdu/awc.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "comp/zu/decoder/pdu/coupling.h"
#include "comp/zu/ldc/bit_widths.h"
#include "comp/zu/lpc/predictor.h"
#include "comp/zu/mix/q23_vector.h"
#include "comp/zu/scale_factor_levels.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu::generation::awc {

namespace {

constexpr uint32_t kCoefficientBits = 6;
constexpr uint32_t kZeroCoefficient = 32;
constexpr auto kScaleFactorGains = scale_factor_detail::numerators();

// Unsigned arithmetic keeps corrupt data defined: the same bits as the
// wrapping signed sums.
inline int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// trunc(sum a[m] y[-1 - m] / 2^23) over `taps` taps, the sum wrapping in 64
// bits.
template <uint32_t kTaps>
inline int32_t predict_fixed(const int32_t* a, const int32_t* y) {
  uint64_t sum = 0;
  for (uint32_t m = 0; m < kTaps; ++m)
    sum += static_cast<uint64_t>(int64_t{a[m]}) * static_cast<uint64_t>(int64_t{y[-1 - static_cast<int64_t>(m)]});
  return static_cast<int32_t>(static_cast<int64_t>(sum) / (int64_t{1} << 23));
}

inline int32_t predict(const int32_t* a, uint32_t taps, const int32_t* y) {
  uint64_t sum = 0;
  for (uint32_t m = 0; m < taps; ++m)
    sum += static_cast<uint64_t>(int64_t{a[m]}) * static_cast<uint64_t>(int64_t{y[-1 - static_cast<int64_t>(m)]});
  return static_cast<int32_t>(static_cast<int64_t>(sum) / (int64_t{1} << 23));
}

// y[i] from the residual and the prediction; lossless adds the residual,
// transparent scales it by g.
template <bool kLossless>
inline int32_t output(int32_t e, int32_t g, int32_t p) {
  if constexpr (kLossless) {
    return add32(p, e);
  } else {
    return add32(mul32(e, g), p);
  }
}

// Calls f.template operator()<K>() for K = order (1 to 16); nothing else.
template <typename F, uint32_t... K>
void dispatch_order(uint32_t order, F& f, std::integer_sequence<uint32_t, K...>) {
  (void)((order == K + 1 ? (f.template operator()<K + 1>(), true) : false) || ...);
}
template <typename F>
void with_order(uint32_t order, F&& f) {
  dispatch_order(order, f, std::make_integer_sequence<uint32_t, 16>{});
}

// Reflection indexes to direct-form Q23 coefficients; each stage's values
// are taken as 32-bit. a[m] weighs the sample m + 1 back. The order fixed,
// the stages unroll and their values stay in registers.
template <uint32_t kOrder>
void step_up_fixed(const uint8_t* indices, int32_t* a) {
  const std::array<int64_t, 64>& table = reflection_table();
  const auto less = [](int32_t v, int64_t k, int32_t w) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>((k * w) / (int64_t{1} << 23)));
  };
  // Each stage in place: coefficients m and l - 1 - m take each other's
  // values of the stage before.
  int32_t c[kOrder];
  for (uint32_t l = 0; l < kOrder; ++l) {
    const int64_t k = table[indices[l] & 63];
    for (uint32_t m = 0; 2 * m + 1 < l; ++m) {
      const int32_t low = c[m];
      const int32_t high = c[l - 1 - m];
      c[m] = less(low, k, high);
      c[l - 1 - m] = less(high, k, low);
    }
    if (l % 2 == 1) c[l / 2] = less(c[l / 2], k, c[l / 2]);
    c[l] = static_cast<int32_t>(k);
  }
  for (uint32_t m = 0; m < kOrder; ++m) a[m] = c[m];
}

void step_up(const uint8_t* indices, uint32_t order, int32_t* a) {
  with_order(order, [&]<uint32_t K>() { step_up_fixed<K>(indices, a); });
}

template <bool kLossless, uint32_t kTaps>
void run_fixed(const int32_t* a, const int32_t* e, int32_t g, int32_t* y, uint64_t from, uint64_t n) {
  for (uint64_t i = from; i < n; ++i) y[i] = output<kLossless>(e[i], g, predict_fixed<kTaps>(a, y + i));
}

// Samples from `from` to n of one stream, every tap reaching back into
// samples of the same stream and unit.
template <bool kLossless>
void run_steady(const int32_t* a, uint32_t order, const int32_t* e, int32_t g, int32_t* y, uint64_t from, uint64_t n) {
  with_order(order, [&]<uint32_t K>() { run_fixed<kLossless, K>(a, e, g, y, from, n); });
}

// The first w0 samples of a unit: only the samples already produced in it
// are history.
template <bool kLossless>
void warm_up(const int32_t* a, uint32_t order, const int32_t* e, int32_t g, int32_t* y, uint64_t w0) {
  for (uint64_t i = 0; i < w0; ++i) {
    const uint32_t taps = static_cast<uint32_t>(i < order ? i : order);
    y[i] = output<kLossless>(e[i], g, predict(a, taps, y + i));
  }
}

#if defined(VIMO_Q23_AVX2)
// Streams in groups of four, one per 64-bit lane, kGroups groups at a time:
// the recursion runs through rows of 4 x kGroups samples (y in the low 32
// bits of each lane), so every tap is one exact 32 x 32 -> 64 product per
// lane and the sums wrap in 64 bits as the scalar ones do. Each step is
// bound by the latency of its newest tap; the groups are independent
// recursions that overlap in the core. Only the low 32 bits of the quotient
// are kept, so a logical shift gives the same bits as the arithmetic one.
// The rounding bias (2^23 - 1 for a negative sum) comes from the sign of the
// lane's high word spread by two shifts. A lone group has no other
// recursion to overlap with, so there the rounding leaves the path: the
// residual, shifted into the quotient's place, joins the older taps before
// the newest arrives, the floor and the floor with the bias are both formed,
// and the sign of the sum picks the truncated one (more work per step, which
// several groups pay for in throughput). `rows` holds order + n - from rows.
// The low 32 bits of the lanes of rows [from, n) (kLanes lanes a row) into
// the lanes' streams. Eight rows of a group of four lanes at a time become
// eight samples of each of its streams, one 32-byte store each: a store per
// sample into a dozen streams, whose buffers tend to lie at the same offset
// of a page and so in the same set of the cache, took three quarters of a
// 7.1.4 unit's synthesis.
template <uint32_t kLanes>
[[gnu::target("avx2")]] void copy_out(const int64_t* out, int32_t* const* y, uint64_t from, uint64_t n) {
  const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  uint64_t i = from;
  for (; i + 8 <= n; i += 8, out += 8 * kLanes) {
    for (uint32_t l = 0; l < kLanes; l += 4) {
      // Row t's four samples in the low half of v[t], row t + 4's in the high.
      __m256i v[4];
      for (uint32_t t = 0; t < 4; ++t) {
        const __m256i a = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + kLanes * t + l)), low_words);
        const __m256i b = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + kLanes * (t + 4) + l)), low_words);
        v[t] = _mm256_permute2x128_si256(a, b, 0x20);
      }
      // A 4 x 4 transpose in each half: lane k's rows 0-3 and 4-7.
      const __m256i p0 = _mm256_unpacklo_epi32(v[0], v[1]);
      const __m256i p1 = _mm256_unpackhi_epi32(v[0], v[1]);
      const __m256i p2 = _mm256_unpacklo_epi32(v[2], v[3]);
      const __m256i p3 = _mm256_unpackhi_epi32(v[2], v[3]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y[l] + i), _mm256_unpacklo_epi64(p0, p2));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y[l + 1] + i), _mm256_unpackhi_epi64(p0, p2));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y[l + 2] + i), _mm256_unpacklo_epi64(p1, p3));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y[l + 3] + i), _mm256_unpackhi_epi64(p1, p3));
    }
  }
  for (; i < n; ++i, out += kLanes)
    for (uint32_t k = 0; k < kLanes; ++k) y[k][i] = static_cast<int32_t>(out[k]);
}

// The residuals of samples [from, n) of the lanes' streams into rows of
// kLanes 64-bit lanes (each sign-extended), the layout the recursion reads:
// eight samples of four streams at a time, one 32-byte load per stream,
// turned into eight rows of four lanes. The recursion then takes a row's
// residuals with one load per group of four instead of a load and an
// insert per lane on every step.
template <uint32_t kLanes>
[[gnu::target("avx2")]] void copy_in(const int32_t* const* e, int64_t* out, uint64_t from, uint64_t n) {
  uint64_t i = from;
  for (; i + 8 <= n; i += 8, out += 8 * kLanes) {
    for (uint32_t l = 0; l < kLanes; l += 4) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e[l] + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e[l + 1] + i));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e[l + 2] + i));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e[l + 3] + i));
      const __m256i ab_lo = _mm256_unpacklo_epi32(a, b), ab_hi = _mm256_unpackhi_epi32(a, b);
      const __m256i cd_lo = _mm256_unpacklo_epi32(c, d), cd_hi = _mm256_unpackhi_epi32(c, d);
      // Rows t (low half) and t + 4 (high half) of the four streams.
      const __m256i rows[4] = {_mm256_unpacklo_epi64(ab_lo, cd_lo), _mm256_unpackhi_epi64(ab_lo, cd_lo),
                               _mm256_unpacklo_epi64(ab_hi, cd_hi), _mm256_unpackhi_epi64(ab_hi, cd_hi)};
      for (uint32_t t = 0; t < 4; ++t) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kLanes * t + l),
                            _mm256_cvtepi32_epi64(_mm256_castsi256_si128(rows[t])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kLanes * (t + 4) + l),
                            _mm256_cvtepi32_epi64(_mm256_extracti128_si256(rows[t], 1)));
      }
    }
  }
  for (; i < n; ++i, out += kLanes)
    for (uint32_t k = 0; k < kLanes; ++k) out[k] = e[k][i];
}

template <bool kLossless, uint32_t kOrder, uint32_t kGroups>
[[gnu::target("avx2")]] void run_lanes_fixed(const int32_t* const* a, const int32_t* const* e, const int32_t* g,
                                             int32_t* const* y, uint64_t from, uint64_t n, int64_t* rows) {
  constexpr uint32_t kLanes = 4 * kGroups;
  __m256i coefficients[kGroups][kOrder];
  __m256i gains[kGroups];
  for (uint32_t j = 0; j < kGroups; ++j) {
    const uint32_t l = 4 * j;
    for (uint32_t m = 0; m < kOrder; ++m)
      coefficients[j][m] = _mm256_set_epi64x(a[l + 3][m], a[l + 2][m], a[l + 1][m], a[l][m]);
    gains[j] = _mm256_set_epi64x(g[l + 3], g[l + 2], g[l + 1], g[l]);
  }
  for (uint32_t r = 0; r < kOrder; ++r) {
    const int64_t t = static_cast<int64_t>(from) - kOrder + r;
    for (uint32_t k = 0; k < kLanes; ++k) rows[kLanes * r + k] = y[k][t];
  }
  int64_t* row = rows + kLanes * uint64_t{kOrder};
  copy_in<kLanes>(e, row, from, n);
  // The newest row stays in registers: only it lies on the recursion's path.
  const __m256i rounding = _mm256_set1_epi64x((int64_t{1} << 23) - 1);
  __m256i newest[kGroups];
  for (uint32_t j = 0; j < kGroups; ++j)
    newest[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row - kLanes + 4 * j));
  for (uint64_t i = from; i < n; ++i, row += kLanes) {
    for (uint32_t j = 0; j < kGroups; ++j) {
      const uint32_t l = 4 * j;
      __m256i older = _mm256_setzero_si256();
      for (uint32_t m = 1; m < kOrder; ++m) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row - kLanes * (m + 1) + l));
        older = _mm256_add_epi64(older, _mm256_mul_epi32(coefficients[j][m], h));
      }
      // The row's residuals, which its samples replace.
      __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + l));
      if constexpr (!kLossless) r = _mm256_mul_epu32(r, gains[j]);
      const __m256i product = _mm256_mul_epi32(coefficients[j][0], newest[j]);
      const __m256i sum = _mm256_add_epi64(older, product);
      if constexpr (kGroups == 1) {
        const __m256i floor_base = _mm256_add_epi64(older, _mm256_slli_epi64(r, 23));
        const __m256i ceil_base = _mm256_add_epi64(floor_base, rounding);
        const __m256i down = _mm256_srli_epi64(_mm256_add_epi64(floor_base, product), 23);
        const __m256i up = _mm256_srli_epi64(_mm256_add_epi64(ceil_base, product), 23);
        newest[j] = _mm256_castpd_si256(
            _mm256_blendv_pd(_mm256_castsi256_pd(down), _mm256_castsi256_pd(up), _mm256_castsi256_pd(sum)));
      } else {
        const __m256i bias = _mm256_srli_epi64(_mm256_srai_epi32(sum, 31), 41);
        newest[j] = _mm256_add_epi32(_mm256_srli_epi64(_mm256_add_epi64(sum, bias), 23), r);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + l), newest[j]);
    }
  }
  copy_out<kLanes>(rows + kLanes * uint64_t{kOrder}, y, from, n);
}

// One step of the pair recursion below from the two streams' residuals
// (each the low 32 bits of a lane); the new samples are the low 32 bits of
// each lane, and become the newest history.
template <bool kLossless, uint32_t kOrder>
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i pair_step(const __m128i (&coefficients)[kOrder],
                                                                     __m128i (&history)[kOrder], __m128i gains,
                                                                     __m128i rounding, __m128i r) {
  if constexpr (!kLossless) r = _mm_mul_epu32(r, gains);
  // The taps two steps back and older, with the residual and the rounding
  // beside them: summed while the step before runs. The tap one step back
  // leans on the sample the step before produced: its product joins each
  // of the three sums last, one addition from the step's own product.
  __m128i rest = _mm_setzero_si128();
  for (uint32_t m = 2; m < kOrder; ++m) rest = _mm_add_epi64(rest, _mm_mul_epi32(coefficients[m], history[m]));
  __m128i rest_floor = _mm_add_epi64(rest, _mm_slli_epi64(r, 23));
  __m128i rest_ceil = _mm_add_epi64(rest_floor, rounding);
  // Kept as they are: the compiler would otherwise fold the tap one step
  // back in earlier, putting more additions after it.
  asm("" : "+x"(rest), "+x"(rest_floor), "+x"(rest_ceil));
  const __m128i back1 =
      kOrder > 1 ? _mm_mul_epi32(coefficients[kOrder > 1 ? 1 : 0], history[kOrder > 1 ? 1 : 0]) : _mm_setzero_si128();
  const __m128i older = _mm_add_epi64(rest, back1);
  const __m128i floor_base = _mm_add_epi64(rest_floor, back1);
  const __m128i ceil_base = _mm_add_epi64(rest_ceil, back1);
  const __m128i product = _mm_mul_epi32(coefficients[0], history[0]);
  const __m128i sum = _mm_add_epi64(older, product);
  const __m128i down = _mm_srli_epi64(_mm_add_epi64(floor_base, product), 23);
  const __m128i up = _mm_srli_epi64(_mm_add_epi64(ceil_base, product), 23);
  // The pick stays among the integer units: a blend of doubles would move
  // the sample there and back on the path, a cycle each way.
  const __m128i newest = _mm_blendv_epi8(down, up, _mm_cmpgt_epi64(_mm_setzero_si128(), sum));
  for (uint32_t m = kOrder - 1; m > 0; --m) history[m] = history[m - 1];
  history[0] = newest;
  return newest;
}

// The pair recursion for high orders (12 and up): two steps at a time, the
// taps two and more steps back of both steps summed in the halves of
// 256-bit registers (the first step in the low half, the second in the
// high), each product of two samples one step apart taking one multiply for
// both steps. A step's sample leans on the step before only through its tap
// one step back, added to each step's sums on its own (the second step's
// leans on the first step's sample), then pair_step's pick. The
// history stays in registers, one row per tap: row m holds the samples m + 1
// back of the pair's first step (low half) and of its second (high half).
// With fewer taps the moves between the halves cost more than the
// multiplies saved; from 12 taps on, the multiplies of the lone-group steps
// bind the loop and these rows take a tenth to a third less time.
template <bool kLossless, uint32_t kOrder>
struct PairRows {
  static_assert(kOrder >= 4);
  // The rows of taps two steps back and older (the first two unused).
  __m256i coefficients[kOrder];
  __m256i rows[kOrder];
  __m128i newest_tap;
  __m128i back1_tap;
  // The samples one and two steps back of the next step.
  __m128i back1;
  __m128i back2;
  __m256i gains;

  // One step from its sums without the two newest taps, and those taps'
  // samples.
  [[gnu::target("avx2"), gnu::always_inline]] inline __m128i step(__m128i older, __m128i floor_base, __m128i ceil_base,
                                                                  __m128i two_back, __m128i one_back) const {
    const __m128i b = _mm_mul_epi32(back1_tap, two_back);
    older = _mm_add_epi64(older, b);
    floor_base = _mm_add_epi64(floor_base, b);
    ceil_base = _mm_add_epi64(ceil_base, b);
    const __m128i product = _mm_mul_epi32(newest_tap, one_back);
    const __m128i sum = _mm_add_epi64(older, product);
    const __m128i down = _mm_srli_epi64(_mm_add_epi64(floor_base, product), 23);
    const __m128i up = _mm_srli_epi64(_mm_add_epi64(ceil_base, product), 23);
    // The pick stays among the integer units: a blend of doubles would move
    // the sample there and back on the path, a cycle each way.
    return _mm_blendv_epi8(down, up, _mm_cmpgt_epi64(_mm_setzero_si128(), sum));
  }

  // A pair of steps from its residuals (the first step's in the low half);
  // `first` and `second` are the new samples, the low 32 bits of each lane.
  [[gnu::target("avx2"), gnu::always_inline]] inline void pair(__m256i r, __m128i& first, __m128i& second) {
    if constexpr (!kLossless) r = _mm256_mul_epu32(r, gains);
    // The oldest taps first, the tap two steps back (whose high half is the
    // newest of these samples) last.
    __m256i rest = _mm256_setzero_si256();
    for (uint32_t m = kOrder - 1; m > 2; --m) rest = _mm256_add_epi64(rest, _mm256_mul_epi32(coefficients[m], rows[m]));
    __m256i rest_floor = _mm256_add_epi64(rest, _mm256_slli_epi64(r, 23));
    __m256i rest_ceil = _mm256_add_epi64(rest_floor, _mm256_set1_epi64x((int64_t{1} << 23) - 1));
    const __m256i two_back = _mm256_mul_epi32(coefficients[2], rows[2]);
    rest = _mm256_add_epi64(rest, two_back);
    rest_floor = _mm256_add_epi64(rest_floor, two_back);
    rest_ceil = _mm256_add_epi64(rest_ceil, two_back);
    first = step(_mm256_castsi256_si128(rest), _mm256_castsi256_si128(rest_floor), _mm256_castsi256_si128(rest_ceil),
                 back2, back1);
    second = step(_mm256_extracti128_si256(rest, 1), _mm256_extracti128_si256(rest_floor, 1),
                  _mm256_extracti128_si256(rest_ceil, 1), back1, first);
    // Every row moves two steps on.
    for (uint32_t m = kOrder - 1; m > 3; --m) rows[m] = rows[m - 2];
    rows[3] = _mm256_set_m128i(back1, back2);
    rows[2] = _mm256_set_m128i(first, back1);
    back2 = first;
    back1 = second;
  }
};

template <bool kLossless, uint32_t kOrder>
[[gnu::target("avx2")]] void run_pair_rows(const int32_t* const* a, const int32_t* const* e, const int32_t* g,
                                           int32_t* const* y, uint64_t from, uint64_t n, bool fresh) {
  PairRows<kLossless, kOrder> pr;
  const auto sample = [&](uint32_t back) {
    const int64_t t = static_cast<int64_t>(from) - back;
    return fresh ? _mm_setzero_si128() : _mm_set_epi64x(y[1][t], y[0][t]);
  };
  for (uint32_t m = 0; m < 2; ++m) {
    pr.coefficients[m] = _mm256_setzero_si256();
    pr.rows[m] = _mm256_setzero_si256();
  }
  for (uint32_t m = 2; m < kOrder; ++m) {
    pr.coefficients[m] = _mm256_set_epi64x(a[1][m], a[0][m], a[1][m], a[0][m]);
    pr.rows[m] = _mm256_set_m128i(sample(m), sample(m + 1));
  }
  pr.newest_tap = _mm_set_epi64x(a[1][0], a[0][0]);
  pr.back1_tap = _mm_set_epi64x(a[1][1], a[0][1]);
  pr.back1 = sample(1);
  pr.back2 = sample(2);
  pr.gains = _mm256_set_epi64x(g[1], g[0], g[1], g[0]);
  const int32_t* e0 = e[0];
  const int32_t* e1 = e[1];
  int32_t* y0 = y[0];
  int32_t* y1 = y[1];
  uint64_t i = from;
  for (; i + 2 <= n; i += 2) {
    const __m128i both = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e0 + i)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e1 + i)));
    __m128i first;
    __m128i second;
    pr.pair(_mm256_cvtepi32_epi64(both), first, second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + i), _mm_unpacklo_epi32(first, second));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + i), _mm_unpackhi_epi32(first, second));
  }
  if (i < n) {
    // The last odd sample: a pair whose second step has no residual and
    // whose second samples are dropped.
    __m128i first;
    __m128i second;
    pr.pair(_mm256_set_epi64x(0, 0, e1[i], e0[i]), first, second);
    y0[i] = _mm_cvtsi128_si32(first);
    y1[i] = _mm_extract_epi32(first, 2);
  }
}

// Two streams alone (a stereo unit): the lone-group recursion above on two
// 64-bit lanes. The history stays in registers, one per tap, so the only
// path from one sample to the next is the newest tap's product, the sum, the
// shift and the pick; the older taps of a step lean on samples a step
// older and are summed while the step before it runs. The loop waits on
// that path and on the moves between the lanes and the streams: two steps
// at a time take their residuals with two loads and leave their four
// samples with two stores.
// A fresh run (the first samples of a unit) starts from a history of zeros:
// the taps that reach before the unit weigh nothing, which is the warm-up's
// prediction from the samples produced so far.
template <bool kLossless, uint32_t kOrder>
[[gnu::target("avx2")]] void run_pair_steps(const int32_t* const* a, const int32_t* const* e, const int32_t* g,
                                            int32_t* const* y, uint64_t from, uint64_t n, bool fresh) {
  __m128i coefficients[kOrder];
  __m128i history[kOrder];  // history[m]: the samples m + 1 back
  for (uint32_t m = 0; m < kOrder; ++m) {
    coefficients[m] = _mm_set_epi64x(a[1][m], a[0][m]);
    const int64_t t = static_cast<int64_t>(from) - 1 - m;
    history[m] = fresh ? _mm_setzero_si128() : _mm_set_epi64x(y[1][t], y[0][t]);
  }
  const __m128i gains = _mm_set_epi64x(g[1], g[0]);
  const __m128i rounding = _mm_set1_epi64x((int64_t{1} << 23) - 1);
  const int32_t* e0 = e[0];
  const int32_t* e1 = e[1];
  int32_t* y0 = y[0];
  int32_t* y1 = y[1];
  uint64_t i = from;
  for (; i + 2 <= n; i += 2) {
    const __m128i both = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e0 + i)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e1 + i)));
    const __m128i first = pair_step<kLossless>(coefficients, history, gains, rounding, _mm_cvtepi32_epi64(both));
    const __m128i second = pair_step<kLossless>(coefficients, history, gains, rounding,
                                                _mm_cvtepi32_epi64(_mm_unpackhi_epi64(both, both)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + i), _mm_unpacklo_epi32(first, second));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + i), _mm_unpackhi_epi32(first, second));
  }
  if (i < n) {
    const __m128i last = pair_step<kLossless>(coefficients, history, gains, rounding, _mm_set_epi64x(e1[i], e0[i]));
    y0[i] = _mm_cvtsi128_si32(last);
    y1[i] = _mm_extract_epi32(last, 2);
  }
}

template <bool kLossless, uint32_t kOrder>
void run_pair_fixed(const int32_t* const* a, const int32_t* const* e, const int32_t* g, int32_t* const* y,
                    uint64_t from, uint64_t n, bool fresh) {
  if constexpr (kOrder >= 12) {
    run_pair_rows<kLossless, kOrder>(a, e, g, y, from, n, fresh);
  } else {
    run_pair_steps<kLossless, kOrder>(a, e, g, y, from, n, fresh);
  }
}

// Groups of four streams at a time, up to three groups in one pass.
constexpr uint32_t kMostGroups = 3;

template <bool kLossless>
void run_lanes_avx2(const int32_t* const* a, uint32_t order, const int32_t* const* e, const int32_t* g,
                    int32_t* const* y, uint32_t groups, uint64_t from, uint64_t n, int64_t* rows) {
  with_order(order, [&]<uint32_t K>() {
    switch (groups) {
      case 1:
        return run_lanes_fixed<kLossless, K, 1>(a, e, g, y, from, n, rows);
      case 2:
        return run_lanes_fixed<kLossless, K, 2>(a, e, g, y, from, n, rows);
      default:
        return run_lanes_fixed<kLossless, K, kMostGroups>(a, e, g, y, from, n, rows);
    }
  });
}
#endif

constexpr std::array<int32_t, 16> kSilence{};

std::atomic<bool> vector_synthesis{true};

uint32_t decimated_count(uint32_t L, uint32_t o, uint32_t F) {
  return o < L ? static_cast<uint32_t>((uint64_t{L} - o + F - 1) / F) : 0;
}

}  // namespace

const std::array<int64_t, 64>& reflection_table() { return lpc::reflection_q23; }

int32_t scale_factor_gain(uint32_t index) { return index < 256 ? static_cast<int32_t>(kScaleFactorGains[index]) : 0; }

void set_vector_synthesis(bool enabled) { vector_synthesis.store(enabled, std::memory_order_relaxed); }

uint32_t field_width(uint64_t n) { return ldc::field_width(n); }

namespace common {

template <typename Policy>
Processor<Policy>::Processor(const Description& d, memory::Manager manager)
    : d_(d), manager_(manager), ldc_(manager), direct_(manager), differential_(manager) {}

template <typename Policy>
bool Processor<Policy>::read_groups(uint32_t n, uint32_t first, uint32_t G) {
  return ldc::group_sizes::assign_even(direct_, n, first, G) &&
         ldc::group_sizes::assign_split_first(differential_, {direct_.data(), direct_.size()});
}

template <typename Policy>
bool Processor<Policy>::deserialize(bitstream::Reader& r, const UnitContext& ctx, Payload& p) {
  constexpr bool kLossless = Policy::kLossless;
  const uint32_t F = d_.resample_factor;
  const uint32_t B = ctx.info.bit_depth;
  const uint32_t L = ctx.info.sample_count;
  const uint32_t R = ctx.info.sample_rate;
  if (F == 0) return false;
  uint32_t v = 0;
  // 1. Resampling offset.
  const uint32_t wF = field_width(F);
  p.offset = 0;
  if (wF > 0 && !r.read_guarded(wF, p.offset)) return false;
  // 2. Bit-depth mode.
  p.bit_depth_mode = 0;
  p.bit_depth_value = 0;
  if constexpr (kLossless) {
    BitDepthSelector selector;
    if (!read_bit_depth_selector(r, field_width(B), selector)) return false;
    p.bit_depth_mode = selector.mode;
    p.bit_depth_value = selector.value;
  }
  // 3. Prediction order and the precision escape.
  if (!r.read_guarded(4, v)) return false;
  p.non_default_precision = 0;
  p.order = v + 1;
  if constexpr (!kLossless) {
    if (v == 0) {
      p.non_default_precision = 1;
      if (!r.read_guarded(4, v)) return false;
      p.order = v + 1;
    }
  }
  // 4. Rates and counts.
  if (R % F != 0) return false;
  const uint32_t Z = R / F;
  const uint32_t S = decimated_count(L, p.offset, F);
  const uint32_t G = Z / 50;
  p.samples = S;
  // 5-6. Subblocks; every size but the last is at least one sample, so more
  // subblocks than samples cannot be valid.
  uint64_t c = 0;
  if (!r.read_group_number(2, c) || c >= S) return false;
  const uint32_t n = static_cast<uint32_t>(c + 1);
  const uint32_t wS = field_width(S);
  if (r.bits_left < 0 || static_cast<uint64_t>(r.bits_left) < uint64_t{wS} * c) return false;
  p.subblocks.assign(n, Subblock{});
  uint64_t sum = 0;
  for (uint32_t j = 0; j + 1 < n; ++j) {
    uint32_t s = 0;
    if (wS > 0 && !r.read_guarded(wS, s)) return false;
    p.subblocks[j].sample_count = s + 1;
    sum += s + 1;
  }
  if (sum >= S) return false;
  p.subblocks[n - 1].sample_count = static_cast<uint32_t>(S - sum);
  // 7-8. Stream pairs.
  const uint64_t M = d_.range.size();
  const ldc::BitWidths widths = ldc::BitWidths::of(M);
  const uint32_t count_bits = widths.count_bits;
  const uint32_t index_bits = widths.position_bits;
  p.pairs.clear();
  if (M >= 2) {
    for (uint32_t j = 0; j < n; ++j) {
      Subblock& sub = p.subblocks[j];
      sub.first_pair = static_cast<uint32_t>(p.pairs.size());
      uint32_t has = 0;
      if (!r.read_flag(has)) return false;
      if (has == 0) continue;
      uint32_t k = 0;
      if (count_bits > 0 && !r.read_guarded(count_bits, k)) return false;
      const uint64_t pairs = uint64_t{k} + 1;
      if (pairs > M - 1) return false;
      for (uint64_t q = 0; q < pairs; ++q) {
        Pair pair;
        uint32_t ab = 0;
        if (index_bits > 0) {
          if (!r.read_guarded(2 * index_bits, ab)) return false;
          pair.a = ab & ((1u << index_bits) - 1);
          pair.b = ab >> index_bits;
        }
        if (pair.a >= M || pair.b >= M) return false;
        CouplingEntry entry;
        if (kLossless ? !read_lift_index(r, entry) : !read_rotation_index(r, entry)) return false;
        pair.angle = entry.parameter;
        p.pairs.push_back(pair);
      }
      sub.pair_count = static_cast<uint32_t>(pairs);
    }
  }
  // 9-10. Stream records and bit depths.
  p.bit_depths.assign(M, B);
  if (p.bit_depth_mode == 1) {
    p.bit_depths.assign(M, p.bit_depth_value);
  } else if (p.bit_depth_mode == 2) {
    const uint32_t wB = field_width(B);
    if (r.bits_left < 0 || static_cast<uint64_t>(r.bits_left) < uint64_t{wB} * M) return false;
    for (uint64_t k = 0; k < M; ++k) p.bit_depths[k] = (wB > 0 ? r.read(wB) : 0) + 1;
  } else if (p.bit_depth_mode != 0) {
    return false;
  }
  for (uint32_t depth : p.bit_depths)
    if (depth == 0 || depth > 32) return false;
  p.cells.assign(M * n, Cell{});
  p.residuals.resize(M * S);
  // 11. Per subblock and stream: coefficients, residuals, precision, scale.
  const uint32_t default_precision = B == 16 ? 1 : B == 24 ? 0 : 2;
  uint64_t start = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t count = p.subblocks[j].sample_count;
    bool groups_ready = false;
    for (uint64_t k = 0; k < M; ++k) {
      Cell& cell = p.cells[k * n + j];
      uint32_t flag = 0;
      if (!r.read_flag(flag)) return false;
      cell.has_coefficients = static_cast<uint8_t>(flag);
      if (flag != 0) {
        if (r.bits_left < 0 || static_cast<uint64_t>(r.bits_left) < uint64_t{kCoefficientBits} * p.order) return false;
        for (uint32_t m = 0; m < p.order; ++m) cell.coefficients[m] = static_cast<uint8_t>(r.read(kCoefficientBits));
      } else {
        cell.coefficients.fill(kZeroCoefficient);
      }
      if (!r.read_flag(flag)) return false;
      cell.has_residuals = static_cast<uint8_t>(flag);
      int32_t* e = p.residuals.data() + k * S + start;
      if (flag == 0) {
        std::fill(e, e + count, 0);
        continue;
      }
      if (!groups_ready) {
        if (G == 0 || !read_groups(count, j == 0 ? p.order : G, G)) return false;
        groups_ready = true;
      }
      const ldc::decoder::GroupLists lists{{direct_.data(), direct_.size()},
                                           {differential_.data(), differential_.size()}};
      if (!ldc::decoder::decode_vector(r, ldc_, {e, count}, true, lists)) return false;
      if (p.non_default_precision != 0) {
        if (!r.read_flag(flag)) return false;
        cell.precision = static_cast<uint8_t>(flag);
      } else {
        cell.precision = static_cast<uint8_t>(default_precision);
      }
      if constexpr (!kLossless) {
        uint32_t sf = 0;
        if (!read_byte_field(r, sf)) return false;
        cell.scale_factor = static_cast<uint8_t>(sf);
      }
    }
    start += count;
  }
  return true;
}

template <typename Policy>
vimo_ReturnCode_t Processor<Policy>::execute(Payload& p, const UnitContext& ctx) {
  constexpr bool kLossless = Policy::kLossless;
  if (ctx.pool == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "awc element executed without a stream pool");
  const uint32_t F = d_.resample_factor;
  const uint32_t L = ctx.info.sample_count;
  const uint32_t d = decimated_count(L, p.offset, F);
  if (d != p.samples || p.order > 16)
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "awc decimated sample count differs from the block's, or prediction order beyond 16");
  carried_phase_ = static_cast<uint32_t>(uint64_t{F} * d + p.offset - L);
  const uint64_t M = d_.range.size();
  const uint64_t n = p.subblocks.size();
  if (p.bit_depths.size() != M || p.cells.size() != M * n)
    return VIMO_FAIL(VIMO_RC_ERROR, "awc bit depth or cell count differs from the element's stream count");
  streams_.assign(M, nullptr);
  for (uint64_t k = 0; k < M; ++k) {
    AudioStream* s = ctx.pool->claim(d_.range.begin + k, d, {F, p.offset}, static_cast<int32_t>(p.bit_depths[k]), 0,
                                     AudioStream::kInt);
    if (s == nullptr || s->format != AudioStream::kInt || (d > 0 && s->data == nullptr) || s->sample_count < d)
      return VIMO_FAIL(VIMO_RC_ERROR, "awc stream not claimed as integer samples of the block's length");
    // Lossless streams are marked so the renderer can hand them on unchanged.
    s->marker = static_cast<uint8_t>(d_.is_lossless != 0);
    streams_[k] = s->ints();
  }
  const uint32_t order = p.order;
  const uint32_t P = (order + 3) & ~3u;
  coefficients_.resize(M);
  gains_.assign(M, 1);
  uint32_t warm = 0;
  uint64_t at = 0;
  for (uint64_t j = 0; j < n; ++j) {
    const uint32_t count = p.subblocks[j].sample_count;
    for (uint64_t k = 0; k < M; ++k) {
      const Cell& cell = p.cells[k * n + j];
      step_up(cell.coefficients.data(), order, coefficients_[k].data());
      if constexpr (!kLossless) {
        gains_[k] = scale_factor_gain(cell.scale_factor);
        if (cell.precision == 0) gains_[k] = mul32(gains_[k], 256);
      }
    }
    bool vector = false;
#if defined(VIMO_Q23_AVX2)
    vector = M >= 2 && vector_synthesis.load(std::memory_order_relaxed) && cpu::has_avx2();
#endif
    uint64_t from = 0;
    bool fresh = false;
    if (warm == 0) {
      const uint64_t w0 = count < P ? count : P;
      warm = static_cast<uint32_t>(count - w0);
      if (vector && M == 2) {
        // The pair recursion takes the warm-up too, from a history of zeros.
        fresh = true;
      } else {
        for (uint64_t k = 0; k < M; ++k)
          warm_up<kLossless>(coefficients_[k].data(), order, p.residuals.data() + k * p.samples + at, gains_[k],
                             streams_[k] + at, w0);
        from = w0;
      }
    }
    uint64_t k = 0;
#if defined(VIMO_Q23_AVX2)
    if (vector && count > from) {
      constexpr uint64_t kMostLanes = 4 * kMostGroups;
      if (M == 2) {
        const int32_t* a[2] = {coefficients_[0].data(), coefficients_[1].data()};
        const int32_t* e[2] = {p.residuals.data() + at, p.residuals.data() + p.samples + at};
        int32_t* y[2] = {streams_[0] + at, streams_[1] + at};
        with_order(order,
                   [&]<uint32_t K>() { run_pair_fixed<kLossless, K>(a, e, gains_.data(), y, from, count, fresh); });
        k = M;
      } else {
        rows_.resize(kMostLanes * (uint64_t{order} + count - from));
        spare_.assign(uint64_t{order} + count, 0);
      }
      while (k < M) {
        const auto groups = static_cast<uint32_t>(std::min<uint64_t>((M - k + 3) / 4, kMostGroups));
        const int32_t* a[kMostLanes];
        const int32_t* e[kMostLanes];
        int32_t* y[kMostLanes];
        int32_t g[kMostLanes];
        for (uint64_t l = 0; l < 4 * uint64_t{groups}; ++l) {
          // Lanes past the last stream run on silence into a spare buffer.
          const bool real = k + l < M;
          a[l] = real ? coefficients_[k + l].data() : kSilence.data();
          e[l] = real ? p.residuals.data() + (k + l) * p.samples + at : spare_.data();
          y[l] = real ? streams_[k + l] + at : spare_.data() + order;
          g[l] = real ? gains_[k + l] : 0;
        }
        run_lanes_avx2<kLossless>(a, order, e, g, y, groups, from, count, rows_.data());
        k = std::min<uint64_t>(M, k + 4 * uint64_t{groups});
      }
    }
#endif
    for (; k < M; ++k)
      run_steady<kLossless>(coefficients_[k].data(), order, p.residuals.data() + k * p.samples + at, gains_[k],
                            streams_[k] + at, from, count);
    at += count;
  }
  // Pair steps, subblock by subblock, in reading order.
  at = 0;
  for (uint64_t j = 0; j < n; ++j) {
    const Subblock& sub = p.subblocks[j];
    for (uint32_t q = 0; q < sub.pair_count; ++q) {
      const Pair& pair = p.pairs[sub.first_pair + q];
      AudioStream* sa = ctx.pool->find_used(d_.range.begin + pair.a);
      AudioStream* sb = ctx.pool->find_used(d_.range.begin + pair.b);
      if (sa == nullptr || sb == nullptr || !sa->convert_format(AudioStream::kInt) ||
          !sb->convert_format(AudioStream::kInt))
        return VIMO_FAIL(VIMO_RC_ERROR, "awc rotation pair stream missing or not integer");
      const bool ok = kLossless ? lift(pair.angle, *sa, *sb, at, sub.sample_count)
                                : rotate_pair(pair.angle, *sa, *sb, at, sub.sample_count);
      if (!ok) return VIMO_FAIL(VIMO_RC_ERROR, "awc rotation of a pair refused");
    }
    at += sub.sample_count;
  }
  if (ctx.has_resampling()) {
    VIMO_RETURN_IF_ERROR(write_records(ctx.resampling, d_.range, {0, 0, 0, 0, F, p.offset, 0, 1}));
  }
  return VIMO_RC_OK;
}

template <typename Policy>
vimo_ReturnCode_t Processor<Policy>::describe_streams(const UnitContext& ctx) {
  return write_records(ctx.resampling, d_.range, {0, 1, 0, 0, d_.resample_factor, carried_phase_, 0, 1});
}

template class Processor<lossless::Policy>;
template class Processor<transparent::Policy>;

}  // namespace common

vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext&) {
  for (uint64_t i = record_.range.begin; i < record_.range.end; ++i) {
    StreamEntry* e = store.claim_stream(i, record_.resample_factor);
    if (e == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "awc stream not claimed in the asset store");
    e->flag = record_.is_lossless != 0 ? 1 : 0;
  }
  return VIMO_RC_OK;
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) {
  const Description d{record_.range, record_.is_lossless, record_.resample_factor};
  if (record_.is_lossless != 0)
    return make_managed_unique<common::Processor<lossless::Policy>>(ctx.manager, d, ctx.manager);
  return make_managed_unique<common::Processor<transparent::Policy>>(ctx.manager, d, ctx.manager);
}

}  // namespace vimo::zu::decoder::pdu::generation::awc
