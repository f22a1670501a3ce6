#include "comp/zu/perceptual/log10.h"

#include <immintrin.h>

#include <bit>
#include <cstring>
#include <limits>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace vimo::zu::perceptual::log10_detail {

namespace {

// log(c) and 1 / c for the centre c of each of 16 subintervals of
// [0x3f330000, 0x3fb30000) as float bit patterns (about [0.7, 1.4]).
struct Centre {
  double inverse;
  double log;
};
constexpr Centre kCentres[16] = {
    {0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2}, {0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2},
    {0x1.49539f0f010b0p+0, -0x1.01eae7f513a67p-2}, {0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3},
    {0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3}, {0x1.25e227b0b8ea0p+0, -0x1.1aa2bc79c8100p-3},
    {0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4}, {0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4},
    {0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5}, {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5},  {0x1.ca4b31f026aa0p-1, 0x1.c5e53aa362eb4p-4},
    {0x1.b2036576afce6p-1, 0x1.526e57720db08p-3},  {0x1.9c2d163a1aa2dp-1, 0x1.bc2860d224770p-3},
    {0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2},  {0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2},
};
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
// log1p(r) ~ r + A0 r^4 ... evaluated as r2 (A0 r2 + A1 r + A2) + r.
constexpr double kA0 = -0x1.00ea348b88334p-2;
constexpr double kA1 = 0x1.5575b0be00b6ap-2;
constexpr double kA2 = -0x1.ffffef20a4123p-2;
constexpr float kInverseLn10 = std::bit_cast<float>(0x3ede5bd9U);
constexpr float kLog10Of2High = std::bit_cast<float>(0x3e9a2080U);
constexpr float kLog10Of2Low = std::bit_cast<float>(0x355427dbU);

// The natural logarithm of m in [0.5, 2), every step a fused multiply-add
// where the library takes one, in its order.
[[gnu::target("avx2,fma")]] float log_of_mantissa(uint32_t m) {
  const uint32_t from_centre = m - 0x3f330000U;
  const Centre& c = kCentres[(from_centre >> 19) & 15U];
  const int32_t k = static_cast<int32_t>(from_centre) >> 23;  // -1 or 0
  float z;
  const uint32_t reduced = m - (from_centre & 0xff800000U);
  std::memcpy(&z, &reduced, sizeof z);
  const __m128d r = _mm_fmadd_sd(_mm_set_sd(static_cast<double>(z)), _mm_set_sd(c.inverse), _mm_set_sd(-1.0));
  const __m128d y0 = _mm_fmadd_sd(_mm_set_sd(static_cast<double>(k)), _mm_set_sd(kLn2), _mm_set_sd(c.log));
  const __m128d r2 = _mm_mul_sd(r, r);
  __m128d y = _mm_fmadd_sd(r, _mm_set_sd(kA1), _mm_set_sd(kA2));
  y = _mm_fmadd_sd(r2, _mm_set_sd(kA0), y);
  y = _mm_fmadd_sd(r2, y, _mm_add_sd(r, y0));
  return static_cast<float>(_mm_cvtsd_f64(y));
}

// The logarithms of the mantissas of four floats at a time into out,
// each lane with the steps of log_of_mantissa in their order.
[[gnu::target("avx2,fma")]] void mantissa_logs_avx2(const float* x, float* out, uint64_t n) {
  const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  for (uint64_t i = 0; i + 4 <= n; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i below = _mm_srli_epi32(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)), 31);
    const __m128i m = _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)),
                                   _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(0x7f), below), 23));
    const __m128i from_centre = _mm_sub_epi32(m, _mm_set1_epi32(0x3f330000));
    const __m128i entry = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(from_centre, 19), _mm_set1_epi32(15)), 1);
    const __m128i k = _mm_srai_epi32(from_centre, 23);
    const __m128i reduced =
        _mm_sub_epi32(m, _mm_and_si128(from_centre, _mm_set1_epi32(static_cast<int32_t>(0xff800000U))));
    const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(reduced));
    const __m256d inverse = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), &kCentres[0].inverse, entry, every, 8);
    const __m256d log_c = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), &kCentres[0].log, entry, every, 8);
    const __m256d r = _mm256_fmadd_pd(z, inverse, _mm256_set1_pd(-1.0));
    const __m256d y0 = _mm256_fmadd_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(kLn2), log_c);
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d p = _mm256_fmadd_pd(r, _mm256_set1_pd(kA1), _mm256_set1_pd(kA2));
    p = _mm256_fmadd_pd(r2, _mm256_set1_pd(kA0), p);
    p = _mm256_fmadd_pd(r2, p, _mm256_add_pd(r, y0));
    _mm_storeu_ps(out + i, _mm256_cvtpd_ps(p));
  }
}

// The exponents' shares added to the mantissas' logarithms in out, four at
// a time, as positive_normal adds them: in a function without fused
// multiply-adds, which the compiler would otherwise make of them. A lane
// of +0 takes -infinity, as std::log10 gives it; one that is neither +0
// nor a positive normal float is then taken by std::log10.
[[gnu::target("avx2")]] void add_exponents_avx2(const float* x, float* out, uint64_t n) {
  for (uint64_t i = 0; i + 4 <= n; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    const __m128 y = _mm_cvtepi32_ps(_mm_add_epi32(e, _mm_srli_epi32(e, 31)));
    const __m128 log_m = _mm_loadu_ps(out + i);
    const __m128 low =
        _mm_add_ps(_mm_mul_ps(y, _mm_set1_ps(kLog10Of2Low)), _mm_mul_ps(_mm_set1_ps(kInverseLn10), log_m));
    const __m128 own = _mm_add_ps(low, _mm_mul_ps(y, _mm_set1_ps(kLog10Of2High)));
    // +0 (a silent partition) gives -infinity without a branch.
    const __m128i zero = _mm_cmpeq_epi32(bits, _mm_setzero_si128());
    _mm_storeu_ps(out + i,
                  _mm_blendv_ps(own, _mm_set1_ps(-std::numeric_limits<float>::infinity()), _mm_castsi128_ps(zero)));
    // Positive normal: bits - 2^23 below 0x7f000000, compared unsigned.
    const __m128i offset = _mm_sub_epi32(bits, _mm_set1_epi32(static_cast<int32_t>(0x80800000U)));
    const __m128i normal = _mm_cmplt_epi32(offset, _mm_set1_epi32(static_cast<int32_t>(0xff000000U)));
    const auto others = static_cast<uint32_t>(~_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(normal, zero))) & 15);
    for (uint32_t lanes = others; lanes != 0; lanes &= lanes - 1) {
      const uint64_t j = i + static_cast<uint64_t>(std::countr_zero(lanes));
      out[j] = std::log10(x[j]);
    }
  }
}

}  // namespace

bool own_steps() {
#if defined(__GLIBC__) && defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("fma") == 0 || __builtin_cpu_supports("avx2") == 0) return false;
  return std::strcmp(gnu_get_libc_version(), "2.36") == 0;
#else
  return false;
#endif
}

// x = 2^e m with m in [1, 2) for e >= 0 and in [0.5, 1) below (its
// logarithm then keeps its precision near 1): log10 x = e log10(2) +
// log(m) / ln(10), log10(2) in a high part and a low one.
float positive_normal(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int32_t e = static_cast<int32_t>(bits >> 23) - 127;
  const int32_t below = e < 0 ? 1 : 0;
  const uint32_t m = (bits & 0x007fffffU) | static_cast<uint32_t>(0x7f - below) << 23;
  const auto y = static_cast<float>(e + below);
  const float log_m = log_of_mantissa(m);
  const float z = y * kLog10Of2Low + kInverseLn10 * log_m;
  return z + y * kLog10Of2High;
}

}  // namespace vimo::zu::perceptual::log10_detail

namespace vimo::zu::perceptual {

void library_log10s(const float* x, float* out, uint64_t n) {
  static const bool own = log10_detail::own_steps();
  if (own) {
    log10_detail::mantissa_logs_avx2(x, out, n);
    log10_detail::add_exponents_avx2(x, out, n);
    for (uint64_t i = n / 4 * 4; i < n; ++i) out[i] = library_log10(x[i]);
    return;
  }
  for (uint64_t i = 0; i < n; ++i) out[i] = std::log10(x[i]);
}

}  // namespace vimo::zu::perceptual
