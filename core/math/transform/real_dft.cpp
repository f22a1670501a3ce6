#include "core/math/transform/real_dft.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "core/std/vector_clones.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vimo::oourafft {

namespace {

// ---------------------------------------------------------------------------
// The caller's tables, kept as the interface promises them.
//
// Twiddle table: nw = N/4 floats holding cos(2 pi k / (N/2)) for k = 0 .. N/8
// (the quarter wave of the half-length complex transform). Cosine table:
// nc = N/4 floats holding cos(2 pi k / N) for k = 0 .. N/4 - 1 (the quarter
// wave of the real post-processing; cos(pi/2) = 0 is implied). N is the
// largest length built so far; smaller lengths read them with a stride.
void make_twiddles(int32_t nw, float* w) {
  const int32_t big_n = 4 * nw;
  const int32_t m = big_n / 2;
  const double delta = 8.0 * std::atan(1.0) / m;
  for (int32_t k = 0; k <= m / 4 && k < nw; ++k) w[k] = static_cast<float>(std::cos(delta * k));
}

void make_cosines(int32_t nc, float* c) {
  const int32_t big_n = 4 * nc;
  const double delta = 8.0 * std::atan(1.0) / big_n;
  for (int32_t k = 0; k < nc; ++k) c[k] = static_cast<float>(std::cos(delta * k));
}

// cos and sin of 2 pi k / len for 0 <= k <= len/2, from a quarter-wave table
// q of cos(2 pi i / (len * stride)); entries at or beyond `limit` are the
// implied zero of cos(pi/2).
struct QuarterWave {
  const float* q;
  int32_t stride;
  int32_t quarter;  // len / 4
  int32_t limit;
  float at(int32_t i) const {
    const int32_t ix = i * stride;
    return ix < limit ? q[ix] : 0.0F;
  }
  void cos_sin(int32_t k, float& c, float& s) const {
    if (k == 0) {
      c = 1.0F;
      s = 0.0F;
    } else if (k <= quarter) {
      c = at(k);
      s = at(quarter - k);
    } else {
      const int32_t r = k - quarter;
      c = -at(quarter - r);
      s = at(r);
    }
  }
};

// ---------------------------------------------------------------------------
// The transform proper runs on a plan per length: the bit-reversal
// permutation, the twiddles of every butterfly pass laid out in the order the
// pass reads them, and the cosines and sines of the real post-processing.
// A plan is built once per length for the whole process and only read after
// that, so any number of threads share it.
//
// The complex half-length transform works on split real and imaginary
// arrays: every butterfly pass is then a plain float loop over contiguous
// memory that the compiler turns into vector code.

constexpr int32_t kMaxPlannedLog2 = 13;  // n up to 8192: plans and scratch stay small

struct Plan {
  int32_t m = 0;  // complex points: n / 2
  uint32_t* reversed = nullptr;
  // Per radix-4 pass of quarter length q: w1 re, w1 im, w2 re, w2 im, w3 re,
  // w3 im (q floats each, w^k for w = exp(-2 pi i / 4q)); then, when log2 m
  // is odd, the final radix-2 pass: w re, w im (m/2 floats each).
  float* twiddles = nullptr;
  // cos(2 pi k / n) and sin(2 pi k / n) for 0 <= k <= m/2.
  float* post_cos = nullptr;
  float* post_sin = nullptr;
};

int32_t log2_of(int32_t v) {
  int32_t l = 0;
  while ((1 << l) < v) ++l;
  return l;
}

int32_t twiddle_count(int32_t m) {
  int32_t count = 0;
  int32_t q = 4;
  for (; 4 * q <= m; q *= 4) count += 6 * q;
  if (m >= 4 && q < m) count += 2 * q;  // final radix-2 pass: q == m / 2
  return count;
}

// Null when memory is short; the caller then takes the table-driven path.
Plan* build_plan(int32_t n) {
  const int32_t m = n / 2;
  const int32_t bits = log2_of(m);
  auto* plan = new (std::nothrow) Plan;
  if (plan == nullptr) return nullptr;
  plan->m = m;
  plan->reversed = new (std::nothrow) uint32_t[static_cast<size_t>(m)];
  const int32_t tw = twiddle_count(m);
  plan->twiddles = new (std::nothrow) float[static_cast<size_t>(tw + 2 * (m / 2 + 1))];
  if (plan->reversed == nullptr || plan->twiddles == nullptr) {
    delete[] plan->reversed;
    delete[] plan->twiddles;
    delete plan;
    return nullptr;
  }
  for (int32_t i = 0; i < m; ++i) {
    uint32_t r = 0;
    for (int32_t b = 0; b < bits; ++b) r |= ((static_cast<uint32_t>(i) >> b) & 1U) << (bits - 1 - b);
    plan->reversed[i] = r;
  }
  const double two_pi = 8.0 * std::atan(1.0);
  float* t = plan->twiddles;
  int32_t q = 4;
  for (; 4 * q <= m; q *= 4) {
    for (int32_t r = 1; r <= 3; ++r) {
      for (int32_t k = 0; k < q; ++k) {
        const double angle = two_pi * r * k / (4.0 * q);
        t[k] = static_cast<float>(std::cos(angle));
        t[q + k] = static_cast<float>(-std::sin(angle));
      }
      t += 2 * q;
    }
  }
  if (m >= 4 && q < m) {
    for (int32_t k = 0; k < q; ++k) {
      const double angle = two_pi * k / (2.0 * q);
      t[k] = static_cast<float>(std::cos(angle));
      t[q + k] = static_cast<float>(-std::sin(angle));
    }
    t += 2 * q;
  }
  plan->post_cos = t;
  plan->post_sin = t + (m / 2 + 1);
  for (int32_t k = 0; k <= m / 2; ++k) {
    const double angle = two_pi * k / n;
    plan->post_cos[k] = static_cast<float>(std::cos(angle));
    plan->post_sin[k] = static_cast<float>(std::sin(angle));
  }
  // The quarter wave ends exactly on zero.
  if (m >= 2) plan->post_cos[m / 2] = 0.0F;
  return plan;
}

// The plan for n (4 <= n <= 2^kMaxPlannedLog2), built on first use. Plans
// live as long as the process.
const Plan* plan_for(int32_t n) {
  static std::once_flag once[kMaxPlannedLog2 + 1];
  static Plan* plans[kMaxPlannedLog2 + 1] = {};
  const int32_t l = log2_of(n);
  std::call_once(once[l], [l] { plans[l] = build_plan(1 << l); });
  return plans[l];
}

// First pass of the forward transform: reads the input in bit-reversed order
// (point j at src_re[j * S], src_im[j * S]) and runs the radix-4 butterflies of
// length 4, whose twiddles are all trivial, into split arrays.
template <int S>
[[gnu::always_inline]] inline void gather_radix4(const float* __restrict src_re, const float* __restrict src_im,
                                                 float* __restrict re, float* __restrict im,
                                                 const uint32_t* __restrict reversed, int32_t m) {
  for (int32_t i = 0; i < m; i += 4) {
    // Offsets 0, 1, 2, 3 hold the residues 0, 2, 1, 3 modulo 4.
    const uint32_t j0 = reversed[i], j2 = reversed[i + 1], j1 = reversed[i + 2], j3 = reversed[i + 3];
    const float ar = src_re[j0 * S], ai = src_im[j0 * S];
    const float br = src_re[j1 * S], bi = src_im[j1 * S];
    const float cr = src_re[j2 * S], ci = src_im[j2 * S];
    const float dr = src_re[j3 * S], di = src_im[j3 * S];
    const float t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
    const float t2r = br + dr, t2i = bi + di, t3r = br - dr, t3i = bi - di;
    re[i] = t0r + t2r;
    im[i] = t0i + t2i;
    re[i + 1] = t1r + t3i;
    im[i + 1] = t1i - t3r;
    re[i + 2] = t0r - t2r;
    im[i + 2] = t0i - t2i;
    re[i + 3] = t1r - t3i;
    im[i + 3] = t1i + t3r;
  }
}

// Four points from j on: (src_re[p * S], src_im[p * S]) for p = j .. j + 3.
// For S = 2 the points are interleaved (src_im = src_re + 1) and read as
// two vectors of four pairs.
template <int S>
[[gnu::always_inline]] inline void load_points(const float* src_re, const float* src_im, int32_t j, __m128& re,
                                               __m128& im) {
  if constexpr (S == 1) {
    re = _mm_loadu_ps(src_re + j);
    im = _mm_loadu_ps(src_im + j);
  } else {
    static_assert(S == 2);
    const __m128 lo = _mm_loadu_ps(src_re + 2 * j);
    const __m128 hi = _mm_loadu_ps(src_re + 2 * j + 4);
    re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
}

// gather_radix4 for m >= 16, four butterflies at a time. The butterfly
// stored at i (a multiple of 4) reads j0 = reversed[i] and j0 + m/4, j0 +
// m/2, j0 + 3m/4; j0 runs over [0, m/4) as i runs over the butterflies, and
// i = reversed[j0]. So the butterflies are taken in the order of j0, four
// neighbouring j0 per vector (their points read as whole vectors), and each
// butterfly's four results are stored together at its own i. Every value
// takes the sums and differences of the scalar butterfly.
template <int S>
[[gnu::always_inline]] inline void gather_radix4_vectors(const float* __restrict src_re, const float* __restrict src_im,
                                                         float* __restrict re, float* __restrict im,
                                                         const uint32_t* __restrict reversed, int32_t m) {
  const int32_t quarter = m / 4;
  for (int32_t j = 0; j < quarter; j += 4) {
    __m128 ar, ai, br, bi, cr, ci, dr, di;
    load_points<S>(src_re, src_im, j, ar, ai);
    load_points<S>(src_re, src_im, j + quarter, br, bi);
    load_points<S>(src_re, src_im, j + 2 * quarter, cr, ci);
    load_points<S>(src_re, src_im, j + 3 * quarter, dr, di);
    const __m128 t0r = _mm_add_ps(ar, cr), t0i = _mm_add_ps(ai, ci);
    const __m128 t1r = _mm_sub_ps(ar, cr), t1i = _mm_sub_ps(ai, ci);
    const __m128 t2r = _mm_add_ps(br, dr), t2i = _mm_add_ps(bi, di);
    const __m128 t3r = _mm_sub_ps(br, dr), t3i = _mm_sub_ps(bi, di);
    __m128 r0 = _mm_add_ps(t0r, t2r), r1 = _mm_add_ps(t1r, t3i);
    __m128 r2 = _mm_sub_ps(t0r, t2r), r3 = _mm_sub_ps(t1r, t3i);
    __m128 i0 = _mm_add_ps(t0i, t2i), i1 = _mm_sub_ps(t1i, t3r);
    __m128 i2 = _mm_sub_ps(t0i, t2i), i3 = _mm_add_ps(t1i, t3r);
    // Lane l of r0 .. r3 holds butterfly j + l's four results in order.
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
    const __m128 rows_re[4] = {r0, r1, r2, r3};
    const __m128 rows_im[4] = {i0, i1, i2, i3};
    for (int32_t l = 0; l < 4; ++l) {
      const uint32_t at = reversed[j + l];
      _mm_storeu_ps(re + at, rows_re[l]);
      _mm_storeu_ps(im + at, rows_im[l]);
    }
  }
}

// Eight lanes of the first two passes fused (below): one AVX register, or
// two SSE ones in the baseline build.
using Floats8 = float __attribute__((vector_size(32)));

// The vectors never cross a call (the helpers are always inlined), so the
// baseline build's calling convention does not matter; GCC reports it at
// the end of the file, so the pragma reaches there.
#pragma GCC diagnostic ignored "-Wpsabi"

// Eight points from j on, as load_points takes four; lane l holds point
// j + lane_point<S>(l): for S = 2 the pairs are split within each half of
// the vectors, which leaves the middle lanes of the halves swapped.
template <int S>
[[gnu::always_inline]] inline void load_points8(const float* src_re, const float* src_im, int32_t j, Floats8& re,
                                                Floats8& im) {
  if constexpr (S == 1) {
    std::memcpy(&re, src_re + j, sizeof re);
    std::memcpy(&im, src_im + j, sizeof im);
  } else {
    static_assert(S == 2);
    Floats8 lo;
    Floats8 hi;
    std::memcpy(&lo, src_re + 2 * j, sizeof lo);
    std::memcpy(&hi, src_re + 2 * j + 8, sizeof hi);
    re = __builtin_shufflevector(lo, hi, 0, 2, 8, 10, 4, 6, 12, 14);
    im = __builtin_shufflevector(lo, hi, 1, 3, 9, 11, 5, 7, 13, 15);
  }
}

template <int S>
constexpr int32_t lane_point(int32_t l) {
  constexpr int32_t kSplit[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  return S == 1 ? l : kSplit[l];
}

// The points of the fused first passes, eight from j on, as load_points8
// reads them.
template <int S>
struct PlainPoints {
  const float* src_re;
  const float* src_im;
  [[gnu::always_inline]] void load(int32_t j, Floats8& re, Floats8& im) const {
    load_points8<S>(src_re, src_im, j, re, im);
  }
};

// Interleaved points (S = 2) of which only the first `used` values are
// given and the rest are zeros. The fused passes read eight points, 16
// values, from multiples of 8 points on, so a read starts either below
// `full` (used rounded down to 16, read from x), at `full` (the rest of x
// and zeros, copied into `tail`), or at or past `used` (zeros).
struct PaddedPoints {
  const float* x;
  int32_t full;
  const float* tail;   // 16 values
  const float* zeros;  // 16 zeros
  [[gnu::always_inline]] void load(int32_t j, Floats8& re, Floats8& im) const {
    const int32_t at = 2 * j;
    const float* p = at < full ? x + at : at == full ? tail : zeros;
    load_points8<2>(p, p + 1, 0, re, im);
  }
};

// r[0 .. 8) transposed: lane l of the result's row k is lane k of row l.
[[gnu::always_inline]] inline void transpose8(Floats8* r) {
  const Floats8 t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const Floats8 t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const Floats8 t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const Floats8 t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
  const Floats8 t4 = __builtin_shufflevector(r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
  const Floats8 t5 = __builtin_shufflevector(r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
  const Floats8 t6 = __builtin_shufflevector(r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
  const Floats8 t7 = __builtin_shufflevector(r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
  const Floats8 u0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  const Floats8 u1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  const Floats8 u2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  const Floats8 u3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
  const Floats8 u4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
  const Floats8 u5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
  const Floats8 u6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
  const Floats8 u7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
  r[0] = __builtin_shufflevector(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
  r[4] = __builtin_shufflevector(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
  r[1] = __builtin_shufflevector(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
  r[5] = __builtin_shufflevector(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
  r[2] = __builtin_shufflevector(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
  r[6] = __builtin_shufflevector(u2, u6, 4, 5, 6, 7, 12, 13, 14, 15);
  r[3] = __builtin_shufflevector(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
  r[7] = __builtin_shufflevector(u3, u7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Eight lanes stored at p; kAligned says p is a multiple of 32 bytes. The
// baseline tuning copies a vector to memory of unknown alignment as two
// halves, each reloaded from the stack where the vector was spilled; an
// aligned store takes it whole.
template <bool kAligned>
[[gnu::always_inline]] inline void store8(float* p, const Floats8& v) {
  if constexpr (kAligned)
    *static_cast<Floats8*>(__builtin_assume_aligned(p, 32)) = v;
  else
    std::memcpy(p, &v, sizeof v);
}

// The first two passes (gather_radix4, then radix4_pass with q = 4 and its
// twiddles tw) in one, for m >= 128. A group of 16 outputs at g (a multiple
// of 16) is made of the four bit-reversed butterflies at g, g + 4, g + 8 and
// g + 12, which read j0 = reversed[g] + {0, m/8, m/16, 3m/16} and the points
// a quarter, a half and three quarters further; reversed[g] runs over [0,
// m/16) as g runs over the groups, and g = reversed[reversed[g]]. So eight
// groups go in the lanes of a vector, taken in the order of reversed[g],
// their points loaded as whole vectors; both passes run lane by lane with
// the operations of the scalar butterflies, and each group's 16 results are
// stored together at its own g. kAligned: re and im start on 32 bytes (g is
// a multiple of 16).
template <int S, bool kAligned, typename Points>
[[gnu::always_inline]] inline void radix16_first(const Points& points, float* __restrict re, float* __restrict im,
                                                 const uint32_t* __restrict reversed, int32_t m,
                                                 const float* __restrict tw) {
  const int32_t quarter = m / 4;
  const int32_t sixteenth = m / 16;
  const int32_t first[4] = {0, m / 8, m / 16, 3 * m / 16};
  for (int32_t j = 0; j < sixteenth; j += 8) {
    // The bit-reversed butterflies, X[4 s + o] their result o.
    Floats8 xr[16];
    Floats8 xi[16];
    for (int32_t s = 0; s < 4; ++s) {
      Floats8 ar, ai, br, bi, cr, ci, dr, di;
      const int32_t j0 = j + first[s];
      points.load(j0, ar, ai);
      points.load(j0 + quarter, br, bi);
      points.load(j0 + 2 * quarter, cr, ci);
      points.load(j0 + 3 * quarter, dr, di);
      const Floats8 t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
      const Floats8 t2r = br + dr, t2i = bi + di, t3r = br - dr, t3i = bi - di;
      xr[4 * s] = t0r + t2r;
      xi[4 * s] = t0i + t2i;
      xr[4 * s + 1] = t1r + t3i;
      xi[4 * s + 1] = t1i - t3r;
      xr[4 * s + 2] = t0r - t2r;
      xi[4 * s + 2] = t0i - t2i;
      xr[4 * s + 3] = t1r - t3i;
      xi[4 * s + 3] = t1i + t3r;
    }
    // The radix-4 butterflies of q = 4 over each group: Y[4 s + k].
    Floats8 yr[16];
    Floats8 yi[16];
    for (int32_t k = 0; k < 4; ++k) {
      const float w1r = tw[k], w1i = tw[4 + k], w2r = tw[8 + k], w2i = tw[12 + k], w3r = tw[16 + k], w3i = tw[20 + k];
      const Floats8 ar = xr[k], ai = xi[k];
      const Floats8 r1 = xr[4 + k], i1 = xi[4 + k];
      const Floats8 r2 = xr[8 + k], i2 = xi[8 + k];
      const Floats8 r3 = xr[12 + k], i3 = xi[12 + k];
      const Floats8 cr = r1 * w2r - i1 * w2i;
      const Floats8 ci = r1 * w2i + i1 * w2r;
      const Floats8 br = r2 * w1r - i2 * w1i;
      const Floats8 bi = r2 * w1i + i2 * w1r;
      const Floats8 dr = r3 * w3r - i3 * w3i;
      const Floats8 di = r3 * w3i + i3 * w3r;
      const Floats8 t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
      const Floats8 t2r = br + dr, t2i = bi + di, t3r = br - dr, t3i = bi - di;
      yr[k] = t0r + t2r;
      yi[k] = t0i + t2i;
      yr[4 + k] = t1r + t3i;
      yi[4 + k] = t1i - t3r;
      yr[8 + k] = t0r - t2r;
      yi[8 + k] = t0i - t2i;
      yr[12 + k] = t1r - t3i;
      yi[12 + k] = t1i + t3r;
    }
    transpose8(yr);
    transpose8(yr + 8);
    transpose8(yi);
    transpose8(yi + 8);
    for (int32_t l = 0; l < 8; ++l) {
      const uint32_t g = reversed[j + lane_point<S>(l)];
      store8<kAligned>(re + g, yr[l]);
      store8<kAligned>(re + g + 8, yr[8 + l]);
      store8<kAligned>(im + g, yi[l]);
      store8<kAligned>(im + g + 8, yi[8 + l]);
    }
  }
}

// The whole transform of two points (n = 4).
template <int S>
void gather_radix2(const float* src_re, const float* src_im, float* re, float* im) {
  const float ar = src_re[0], ai = src_im[0], br = src_re[S], bi = src_im[S];
  re[0] = ar + br;
  im[0] = ai + bi;
  re[1] = ar - br;
  im[1] = ai - bi;
}

// One radix-4 butterfly group: four transforms of length q, stored as the
// residues 0, 2, 1, 3, become one of length 4q. Every pointer covers its own
// q floats. Q is int32_t, or a constant for the shortest groups, whose few
// butterflies then fill exactly one vector each instead of running one at a
// time.
template <typename Q>
[[gnu::always_inline]] inline void radix4_group(float* __restrict r0, float* __restrict r1, float* __restrict r2,
                                                float* __restrict r3, float* __restrict i0, float* __restrict i1,
                                                float* __restrict i2, float* __restrict i3, const float* __restrict tw,
                                                Q q) {
  const float* __restrict w1r = tw;
  const float* __restrict w1i = tw + q;
  const float* __restrict w2r = tw + 2 * q;
  const float* __restrict w2i = tw + 3 * q;
  const float* __restrict w3r = tw + 4 * q;
  const float* __restrict w3i = tw + 5 * q;
  for (int32_t k = 0; k < q; ++k) {
    const float ar = r0[k], ai = i0[k];
    // c = w^2k (residue 2 at offset q), b = w^k (residue 1 at 2q), d = w^3k.
    const float cr = r1[k] * w2r[k] - i1[k] * w2i[k];
    const float ci = r1[k] * w2i[k] + i1[k] * w2r[k];
    const float br = r2[k] * w1r[k] - i2[k] * w1i[k];
    const float bi = r2[k] * w1i[k] + i2[k] * w1r[k];
    const float dr = r3[k] * w3r[k] - i3[k] * w3i[k];
    const float di = r3[k] * w3i[k] + i3[k] * w3r[k];
    const float t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
    const float t2r = br + dr, t2i = bi + di, t3r = br - dr, t3i = bi - di;
    r0[k] = t0r + t2r;
    i0[k] = t0i + t2i;
    r1[k] = t1r + t3i;
    i1[k] = t1i - t3r;
    r2[k] = t0r - t2r;
    i2[k] = t0i - t2i;
    r3[k] = t1r - t3i;
    i3[k] = t1i + t3r;
  }
}

// One radix-4 decimation-in-time pass over every group of 4q points.
template <typename Q>
[[gnu::always_inline]] inline void radix4_pass(float* re, float* im, int32_t m, Q q, const float* tw) {
  for (int32_t g = 0; g < m; g += 4 * q)
    radix4_group(re + g, re + g + q, re + g + 2 * q, re + g + 3 * q, im + g, im + g + q, im + g + 2 * q, im + g + 3 * q,
                 tw, q);
}

// The last pass when log2 m is odd: two halves of length q = m / 2.
[[gnu::always_inline]] inline void radix2_pass(float* __restrict re, float* __restrict im, int32_t q,
                                               const float* __restrict tw) {
  const float* __restrict wr = tw;
  const float* __restrict wi = tw + q;
  float* __restrict r0 = re;
  float* __restrict r1 = re + q;
  float* __restrict i0 = im;
  float* __restrict i1 = im + q;
  for (int32_t k = 0; k < q; ++k) {
    const float tr = r1[k] * wr[k] - i1[k] * wi[k];
    const float ti = r1[k] * wi[k] + i1[k] * wr[k];
    const float ar = r0[k], ai = i0[k];
    r0[k] = ar + tr;
    i0[k] = ai + ti;
    r1[k] = ar - tr;
    i1[k] = ai - ti;
  }
}

// Unnormalised forward complex transform (kernel exp(-2 pi i j k / m)) of the
// points (src_re[j * S], src_im[j * S]) into the split arrays re, im.
#if defined(__x86_64__) && defined(__GNUC__)
// The same first pass walking the input in order instead of the output, for
// m of at least 16: for r below m / 4 the points r, r + m/4, r + m/2 and
// r + 3m/4 are the inputs a, b, c, d of the group at reversed[r], so the
// butterflies of four groups run side by side, one group to a lane, each
// value with gather_radix4's operations, and a transpose puts each group's
// four results in place. S = 2 reads interleaved points from src_re alone
// (src_im is src_re + 1).
template <int S>
[[gnu::always_inline]] inline void gather_radix4_in_order(const float* __restrict src_re,
                                                          const float* __restrict src_im, float* __restrict re,
                                                          float* __restrict im, const uint32_t* __restrict reversed,
                                                          int32_t m) {
  const int32_t q = m / 4;
  const auto point = [&](int32_t j, __m128& pr, __m128& pi) {
    if constexpr (S == 1) {
      pr = _mm_loadu_ps(src_re + j);
      pi = _mm_loadu_ps(src_im + j);
    } else {
      const __m128 lo = _mm_loadu_ps(src_re + 2 * j);
      const __m128 hi = _mm_loadu_ps(src_re + 2 * j + 4);
      pr = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
      pi = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
  };
  for (int32_t r = 0; r < q; r += 4) {
    __m128 ar, ai, br, bi, cr, ci, dr, di;
    point(r, ar, ai);
    point(r + q, br, bi);
    point(r + 2 * q, cr, ci);
    point(r + 3 * q, dr, di);
    const __m128 t0r = _mm_add_ps(ar, cr), t0i = _mm_add_ps(ai, ci), t1r = _mm_sub_ps(ar, cr), t1i = _mm_sub_ps(ai, ci);
    const __m128 t2r = _mm_add_ps(br, dr), t2i = _mm_add_ps(bi, di), t3r = _mm_sub_ps(br, dr), t3i = _mm_sub_ps(bi, di);
    __m128 r0 = _mm_add_ps(t0r, t2r), r1 = _mm_add_ps(t1r, t3i), r2 = _mm_sub_ps(t0r, t2r), r3 = _mm_sub_ps(t1r, t3i);
    __m128 i0 = _mm_add_ps(t0i, t2i), i1 = _mm_sub_ps(t1i, t3r), i2 = _mm_sub_ps(t0i, t2i), i3 = _mm_add_ps(t1i, t3r);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
    _mm_storeu_ps(re + reversed[r], r0);
    _mm_storeu_ps(im + reversed[r], i0);
    _mm_storeu_ps(re + reversed[r + 1], r1);
    _mm_storeu_ps(im + reversed[r + 1], i1);
    _mm_storeu_ps(re + reversed[r + 2], r2);
    _mm_storeu_ps(im + reversed[r + 2], i2);
    _mm_storeu_ps(re + reversed[r + 3], r3);
    _mm_storeu_ps(im + reversed[r + 3], i3);
  }
}
#endif

// kInOrder takes the first pass in input order where it can (see above): below
// 128 points, where the first pass is not fused with the second. kAligned:
// re and im start on 32 bytes.
// The passes from quarter length q on, tw their twiddles.
[[gnu::always_inline]] inline void later_passes(float* re, float* im, int32_t m, int32_t q, const float* tw) {
  for (; 4 * q <= m; q *= 4) {
    radix4_pass(re, im, m, q, tw);
    tw += 6 * q;
  }
  if (q < m) radix2_pass(re, im, q, tw);
}

// The transform for m >= 128, its first two passes fused, its points read
// through `points`.
template <int S, bool kAligned, typename Points>
[[gnu::always_inline]] inline void complex_forward_fused(const Plan& plan, const Points& points, float* re, float* im) {
  const int32_t m = plan.m;
  const float* tw = plan.twiddles;
  radix16_first<S, kAligned>(points, re, im, plan.reversed, m, tw);
  tw += 6 * 4;
  // The next pass (m >= 128 has it), its groups two vectors each, with
  // their length known.
  radix4_pass(re, im, m, std::integral_constant<int32_t, 16>{}, tw);
  tw += 6 * 16;
  later_passes(re, im, m, 64, tw);
}

template <int S, bool kInOrder = false, bool kAligned = false>
[[gnu::always_inline]] inline void complex_forward(const Plan& plan, const float* src_re, const float* src_im,
                                                   float* re, float* im) {
  const int32_t m = plan.m;
  if (m == 2) {
    gather_radix2<S>(src_re, src_im, re, im);
    return;
  }
  if (m >= 128) {
    complex_forward_fused<S, kAligned>(plan, PlainPoints<S>{src_re, src_im}, re, im);
    return;
  }
  const float* tw = plan.twiddles;
  int32_t q = 4;
  {
    bool gathered = false;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kInOrder && m >= 16) {
      gather_radix4_in_order<S>(src_re, src_im, re, im, plan.reversed, m);
      gathered = true;
    }
#endif
    if (!gathered) {
      if (m >= 16)
        gather_radix4_vectors<S>(src_re, src_im, re, im, plan.reversed, m);
      else
        gather_radix4<S>(src_re, src_im, re, im, plan.reversed, m);
    }
    if (4 * q <= m) {
      radix4_pass(re, im, m, std::integral_constant<int32_t, 4>{}, tw);
      tw += 6 * q;
      q *= 4;
    }
  }
  later_passes(re, im, m, q, tw);
}

// The two bins k and j = m - k of one pair.
struct Pair {
  float kr, ki, jr, ji;
};

// The forward post-processing of one pair, from Z[k] and Z[j]: the packed
// X[k] (its sine sum, the negated imaginary part) and, as conj(E[k] - W^k
// O[k]), X[j] (its imaginary part, its sine sum negated).
[[gnu::always_inline]] inline Pair forward_pair(float zkr, float zki, float zjr, float zji, float c, float s) {
  const float er = 0.5F * (zkr + zjr), ei = 0.5F * (zki - zji);
  const float or_ = 0.5F * (zki + zji), oi = -0.5F * (zkr - zjr);
  const float tr = or_ * c + oi * s;
  const float ti = oi * c - or_ * s;
  return {er + tr, -(ei + ti), er - tr, ei - ti};
}

// The inverse pre-processing of one pair, from X[k] and X[j] (cosine parts
// and negated sine parts): E[k] = (X[k] + conj X[j]) / 2, W^k O[k] = (X[k] -
// conj X[j]) / 2, and Z[k], Z[j] rebuilt from them.
[[gnu::always_inline]] inline Pair inverse_pair(float xkr, float xki, float xjr, float xji, float c, float s) {
  const float er = 0.5F * (xkr + xjr), ei = 0.5F * (xki - xji);
  const float dr = 0.5F * (xkr - xjr), di = 0.5F * (xki + xji);
  const float or_ = dr * c - di * s;
  const float oi = dr * s + di * c;
  return {er - oi, ei + or_, er + oi, -ei + or_};
}

// Forward real transform from the half-length spectrum Z (split arrays) into
// the interleaved output packing: X[k] = E[k] + W^k O[k], W = exp(-2 pi i / n),
// E and O recovered from Z[k] and conj Z[m - k]; sine sums are -Im X[k].
// Bins k = 1 .. h-1 go straight to `lo` (a + 2k); their partners m - k
// replace Z[m - k] (read through `rr`, `ri`, one past the end of Z, in the
// same iteration) and are interleaved afterwards: both loops then keep to
// forward interleaved stores and reversed plain accesses, which vectorise.
[[gnu::always_inline]] inline void forward_pairs(const float* __restrict re, const float* __restrict im,
                                                 float* __restrict rr, float* __restrict ri, const float* __restrict c,
                                                 const float* __restrict s, float* __restrict lo, int32_t h) {
  for (int32_t k = 1; k < h; ++k) {
    const Pair x = forward_pair(re[k], im[k], rr[-k], ri[-k], c[k], s[k]);
    lo[2 * k] = x.kr;
    lo[2 * k + 1] = x.ki;
    rr[-k] = x.jr;
    ri[-k] = x.ji;
  }
}

[[gnu::always_inline]] inline void interleave(const float* __restrict re, const float* __restrict im,
                                              float* __restrict out, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    out[2 * j] = re[j];
    out[2 * j + 1] = im[j];
  }
}

[[gnu::always_inline]] inline void forward_post(const Plan& plan, float* re, float* im, float* a) {
  const int32_t m = plan.m;
  const int32_t h = m / 2;
  a[0] = re[0] + im[0];
  a[1] = re[0] - im[0];
  forward_pairs(re, im, re + m, im + m, plan.post_cos, plan.post_sin, a, h);
  // The middle bin pairs with itself.
  a[2 * h] = re[h];
  a[2 * h + 1] = im[h];
  interleave(re + h + 1, im + h + 1, a + 2 * (h + 1), h - 1);
}

// Inverse: rebuild Z[k] = E[k] + i O[k] from the packed X into split arrays.
// The bins are first split into their cosine parts and negated sine parts,
// then each pair k, m - k is combined in place: as in the forward pass, the
// low half is read forward and the high half backward through its own
// pointers, so both loops vectorise.
[[gnu::always_inline]] inline void inverse_pairs(float* __restrict re, float* __restrict im, float* __restrict rr,
                                                 float* __restrict ri, const float* __restrict c,
                                                 const float* __restrict s, int32_t h) {
  for (int32_t k = 1; k < h; ++k) {
    const Pair z = inverse_pair(re[k], im[k], rr[-k], ri[-k], c[k], s[k]);
    re[k] = z.kr;
    im[k] = z.ki;
    rr[-k] = z.jr;
    ri[-k] = z.ji;
  }
}

[[gnu::always_inline]] inline void inverse_pre(const Plan& plan, const float* __restrict a, float* __restrict re,
                                               float* __restrict im) {
  const int32_t m = plan.m;
  const int32_t h = m / 2;
  for (int32_t k = 0; k < m; ++k) {
    re[k] = a[2 * k];
    im[k] = -a[2 * k + 1];
  }
  inverse_pairs(re, im, re + m, im + m, plan.post_cos, plan.post_sin, h);
  re[0] = 0.5F * (a[0] + a[1]);
  im[0] = 0.5F * (a[0] - a[1]);
  re[h] = a[2 * h];
  im[h] = a[2 * h + 1];
}

[[gnu::always_inline]] inline void rdft_planned_body(const Plan& plan, int32_t isgn, float* a) {
  const int32_t m = plan.m;
  if (m < 2) return;  // plans start at n = 4
  alignas(64) float scratch[1 << kMaxPlannedLog2];
  float* re = scratch;
  float* im = scratch + m;
  if (isgn >= 0) {
    complex_forward<2>(plan, a, a + 1, re, im);
    forward_post(plan, re, im, a);
    return;
  }
  inverse_pre(plan, a, re, im);
  // The inverse kernel is the forward one on swapped parts: with z' = i
  // conj(z) on both sides, exp(+...) sums become exp(-...) sums.
  float* out_re = a;
  float* out_im = a + m;
  complex_forward<1>(plan, im, re, out_im, out_re);
  for (int32_t j = 0; j < 2 * m; ++j) scratch[j] = a[j];
  interleave(scratch, scratch + m, a, m);
}

// The same loops compiled for wider vectors where the processor has them,
// chosen once on first use. (Not an ifunc: a load-time resolver would run
// before sanitizer runtimes are up.)
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void rdft_planned_avx2(const Plan& plan, int32_t isgn, float* a) {
  rdft_planned_body(plan, isgn, a);
}

#endif

void rdft_planned(const Plan& plan, int32_t isgn, float* a) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpu::has_avx2()) {
    rdft_planned_avx2(plan, isgn, a);
    return;
  }
#endif
  rdft_planned_body(plan, isgn, a);
}

// ---------------------------------------------------------------------------
// The filter of rdft_filter on a plan. Between the forward and the inverse
// transform each pair of bins k, m - k goes from the half-length spectrum
// through the real post-processing, its gains and the inverse
// pre-processing in one step, in the split arrays, with every value's
// operations those of forward_post, the caller's scaling of the packed bins
// and inverse_pre in turn; the inverse transform's split result is read
// only where the window asks.
[[gnu::always_inline]] inline void filter_pairs(float* __restrict re, float* __restrict im, float* __restrict rr,
                                                float* __restrict ri, const float* __restrict c,
                                                const float* __restrict s, const float* __restrict g,
                                                const float* __restrict gr, int32_t h) {
  for (int32_t k = 1; k < h; ++k) {
    const Pair x = forward_pair(re[k], im[k], rr[-k], ri[-k], c[k], s[k]);
    // The packed bins times their gains; the inverse reads the sine parts
    // negated back.
    const Pair z = inverse_pair(x.kr * g[k], -(x.ki * g[k]), x.jr * gr[-k], -(x.ji * gr[-k]), c[k], s[k]);
    re[k] = z.kr;
    im[k] = z.ki;
    rr[-k] = z.jr;
    ri[-k] = z.ji;
  }
}

// out[i] = x[from + i] * scale of the interleaved x (x[2j] = even[j],
// x[2j + 1] = odd[j]).
[[gnu::always_inline]] inline void scaled_window(const float* __restrict even, const float* __restrict odd, float scale,
                                                 int32_t from, int32_t count, float* __restrict out) {
  int32_t i = 0;
  if (from % 2 != 0 && count > 0) {
    out[0] = odd[from / 2] * scale;
    i = 1;
  }
  const float* e = even + (from + i) / 2;
  const float* o = odd + (from + i) / 2;
  float* w = out + i;
  const int32_t pairs = (count - i) / 2;
  for (int32_t t = 0; t < pairs; ++t) {
    w[2 * t] = e[t] * scale;
    w[2 * t + 1] = o[t] * scale;
  }
  if ((count - i) % 2 != 0) w[2 * pairs] = e[pairs] * scale;
}

// From the half-length spectrum in re and im (the forward transform's) on:
// the gains, the inverse transform into `result` (n values) and the asked
// window of it.
[[gnu::always_inline]] inline void filter_from_spectrum(const Plan& plan, float* re, float* im, float* result,
                                                        const float* g, float scale, int32_t from, int32_t count,
                                                        float* out) {
  const int32_t m = plan.m;
  const int32_t h = m / 2;
  const float x0 = (re[0] + im[0]) * g[0];
  const float x1 = (re[0] - im[0]) * g[m];
  filter_pairs(re, im, re + m, im + m, plan.post_cos, plan.post_sin, g, g + m, h);
  re[0] = 0.5F * (x0 + x1);
  im[0] = 0.5F * (x0 - x1);
  // The middle bin pairs with itself; the inverse takes its parts as they
  // are.
  re[h] = re[h] * g[h];
  im[h] = im[h] * g[h];
  // As whole vectors where the result starts on 32 bytes (so does its second
  // half: the fused passes run for m >= 128).
  if (reinterpret_cast<uintptr_t>(result) % 32 == 0)
    complex_forward<1, true, true>(plan, im, re, result + m, result);
  else
    complex_forward<1, true, false>(plan, im, re, result + m, result);
  scaled_window(result, result + m, scale, from, count, out);
}

[[gnu::always_inline]] inline void filter_planned_body(const Plan& plan, float* a, const float* g, float scale,
                                                       int32_t from, int32_t count, float* out) {
  const int32_t m = plan.m;
  if (m < 2) return;  // plans start at n = 4
  // The spectrum's two parts start on 32 bytes, so that the fused first
  // passes store whole vectors.
  alignas(64) float scratch[1 << kMaxPlannedLog2];
  float* re = scratch;
  float* im = scratch + m;
  complex_forward<2, true, true>(plan, a, a + 1, re, im);
  // The inverse's results go to the caller's values, read by now and still
  // in cache.
  filter_from_spectrum(plan, re, im, a, g, scale, from, count, out);
}

// The same filter of the n values whose first `used` are x's and the rest
// zeros, x only read: the first passes read x where it has values and
// zeros past it, and the inverse's result stays on the stack, so the
// caller needs no padded copy of its values nor work space.
[[gnu::always_inline]] inline void filter_padded_body(const Plan& plan, const float* x, int32_t used, const float* g,
                                                      float scale, int32_t from, int32_t count, float* out) {
  const int32_t m = plan.m;
  if (m < 128) {
    // Short transforms read their points in other patterns; their values are
    // few enough to copy.
    alignas(64) float a[256];
    std::memcpy(a, x, static_cast<size_t>(used) * sizeof(float));
    std::memset(a + used, 0, static_cast<size_t>(2 * m - used) * sizeof(float));
    filter_planned_body(plan, a, g, scale, from, count, out);
    return;
  }
  // The spectrum's split parts and the inverse's result, 2n values, at the
  // end of one array: the end nearest the caller's frame, in the stack's
  // lines that calls less deep use too, and so more likely still in cache.
  constexpr int32_t kSpace = 2 << kMaxPlannedLog2;
  alignas(64) float space[kSpace];
  float* re = space + kSpace - 4 * m;
  float* im = re + m;
  float* result = im + m;
  alignas(64) float pad[32] = {};
  const int32_t full = used / 16 * 16;
  std::memcpy(pad, x + full, static_cast<size_t>(used - full) * sizeof(float));
  complex_forward_fused<2, true>(plan, PaddedPoints{x, full, pad, pad + 16}, re, im);
  filter_from_spectrum(plan, re, im, result, g, scale, from, count, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void filter_planned_avx2(const Plan& plan, float* a, const float* g, float scale, int32_t from,
                                                 int32_t count, float* out) {
  filter_planned_body(plan, a, g, scale, from, count, out);
}

[[gnu::target("avx2")]] void filter_padded_avx2(const Plan& plan, const float* x, int32_t used, const float* g,
                                                float scale, int32_t from, int32_t count, float* out) {
  filter_padded_body(plan, x, used, g, scale, from, count, out);
}
#endif

// Whether every value lies within +-2^64 (so none is a NaN or an
// infinity).
bool bounded_plain(const float* x, int32_t n) {
  bool inside = true;
  for (int32_t i = 0; i < n; ++i) inside &= std::fabs(x[i]) <= 0x1p64F;
  return inside;
}

#if defined(__x86_64__) && defined(__GNUC__)
bool bounded_sse(const float* x, int32_t n) {
  const __m128 bound = _mm_set1_ps(0x1p64F);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 beyond = _mm_setzero_ps();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    beyond = _mm_or_ps(beyond, _mm_cmpnle_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), bound));
  return _mm_movemask_ps(beyond) == 0 && bounded_plain(x + i, n - i);
}

[[gnu::target("avx2")]] bool bounded_avx2(const float* x, int32_t n) {
  const __m256 bound = _mm256_set1_ps(0x1p64F);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 beyond = _mm256_setzero_ps();
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_and_ps(_mm256_loadu_ps(x + i), magnitude);
    beyond = _mm256_or_ps(beyond, _mm256_cmp_ps(v, bound, _CMP_NLE_UQ));
  }
  return _mm256_movemask_ps(beyond) == 0 && bounded_plain(x + i, n - i);
}
#endif

bool bounded(const float* x, int32_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  return cpu::has_avx2() ? bounded_avx2(x, n) : bounded_sse(x, n);
#else
  return bounded_plain(x, n);
#endif
}

void filter_planned(const Plan& plan, float* a, const float* g, float scale, int32_t from, int32_t count, float* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpu::has_avx2()) {
    filter_planned_avx2(plan, a, g, scale, from, count, out);
    return;
  }
#endif
  filter_planned_body(plan, a, g, scale, from, count, out);
}

void filter_padded(const Plan& plan, const float* x, int32_t used, const float* g, float scale, int32_t from,
                   int32_t count, float* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpu::has_avx2()) {
    filter_padded_avx2(plan, x, used, g, scale, from, count, out);
    return;
  }
#endif
  filter_padded_body(plan, x, used, g, scale, from, count, out);
}

// ---------------------------------------------------------------------------
// Table-driven path on the caller's tables, for lengths beyond the plans or
// when a plan cannot be built: radix-2 in place, interleaved.

// In-place complex FFT of m points (m a power of two, interleaved re/im) with
// kernel exp(sign * 2 pi i j k / m), unnormalised.
void complex_fft(float* a, int32_t m, int32_t sign, const QuarterWave& tw) {
  for (int32_t i = 1, j = 0; i < m; ++i) {
    int32_t bit = m >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
  }
  for (int32_t len = 2; len <= m; len <<= 1) {
    const int32_t half = len / 2;
    const int32_t step = m / len;
    for (int32_t k = 0; k < half; ++k) {
      float c = 1.0F;
      float s = 0.0F;
      tw.cos_sin(k * step, c, s);
      const float wr = c;
      const float wi = sign < 0 ? -s : s;
      for (int32_t g = k; g < m; g += len) {
        float* x = a + 2 * g;
        float* y = a + 2 * (g + half);
        const float tr = y[0] * wr - y[1] * wi;
        const float ti = y[0] * wi + y[1] * wr;
        y[0] = x[0] - tr;
        y[1] = x[1] - ti;
        x[0] += tr;
        x[1] += ti;
      }
    }
  }
}

void rdft_tables(int32_t n, int32_t isgn, float* a, const float* w, int32_t nw, int32_t nc) {
  const int32_t m = n / 2;
  const QuarterWave tw{w, (2 * nw) / m, m / 4, nw};
  const QuarterWave cw{w + nw, (4 * nc) / n, n / 4, nc};
  if (isgn >= 0) {
    complex_fft(a, m, -1, tw);
    const float z0r = a[0];
    const float z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
    for (int32_t k = 1; k <= m / 2; ++k) {
      const int32_t j = m - k;
      const float zkr = a[2 * k], zki = a[2 * k + 1];
      const float zjr = a[2 * j], zji = a[2 * j + 1];
      const float er = 0.5F * (zkr + zjr), ei = 0.5F * (zki - zji);
      const float or_ = 0.5F * (zki + zji), oi = -0.5F * (zkr - zjr);
      float c = 1.0F, s = 0.0F;
      cw.cos_sin(k, c, s);
      const float tr = or_ * c + oi * s;
      const float ti = oi * c - or_ * s;
      a[2 * k] = er + tr;
      a[2 * k + 1] = -(ei + ti);
      a[2 * j] = er - tr;
      a[2 * j + 1] = ei - ti;
    }
    return;
  }
  const float x0 = a[0];
  const float xm = a[1];
  a[0] = 0.5F * (x0 + xm);
  a[1] = 0.5F * (x0 - xm);
  for (int32_t k = 1; k <= m / 2; ++k) {
    const int32_t j = m - k;
    const float xkr = a[2 * k], xki = -a[2 * k + 1];
    const float xjr = a[2 * j], xji = -a[2 * j + 1];
    const float er = 0.5F * (xkr + xjr), ei = 0.5F * (xki - xji);
    const float dr = 0.5F * (xkr - xjr), di = 0.5F * (xki + xji);
    float c = 1.0F, s = 0.0F;
    cw.cos_sin(k, c, s);
    const float or_ = dr * c - di * s;
    const float oi = dr * s + di * c;
    a[2 * k] = er - oi;
    a[2 * k + 1] = ei + or_;
    a[2 * j] = er + oi;
    a[2 * j + 1] = -ei + or_;
  }
  complex_fft(a, m, 1, tw);
}

}  // namespace

void rdft(int32_t n, int32_t isgn, float* a, int32_t* ip, float* w) {
  if (n < 4 || (n & (n - 1)) != 0 || a == nullptr || ip == nullptr || w == nullptr) return;
  if (n > 4 * ip[0]) {
    ip[0] = n >> 2;
    make_twiddles(ip[0], w);
  }
  if (n > 4 * ip[1]) {
    ip[1] = n >> 2;
    make_cosines(ip[1], w + ip[0]);
  }
  if (n <= (1 << kMaxPlannedLog2)) {
    if (const Plan* plan = plan_for(n)) {
      rdft_planned(*plan, isgn, a);
      return;
    }
  }
  rdft_tables(n, isgn, a, w, ip[0], ip[1]);
}

namespace {

bool filter_arguments_fit(int32_t n, const float* gains, int32_t from, int32_t count, const float* out) {
  return n >= 4 && n <= (1 << kMaxPlannedLog2) && (n & (n - 1)) == 0 && gains != nullptr && out != nullptr &&
         from >= 0 && count >= 0 && from <= n - count;
}

}  // namespace

bool rdft_filter_padded(int32_t n, const float* x, int32_t used, const float* gains, float scale, int32_t from,
                        int32_t count, float* out) {
  if (!filter_arguments_fit(n, gains, from, count, out) || x == nullptr || used < 0 || used > n) return false;
  // As in rdft_filter; the zeros past x are within bounds.
  if (!bounded(x, used)) return false;
  const Plan* plan = plan_for(n);
  if (plan == nullptr) return false;
  filter_padded(*plan, x, used, gains, scale, from, count, out);
  return true;
}

bool rdft_filter(int32_t n, float* a, const float* gains, float scale, int32_t from, int32_t count, float* out) {
  if (!filter_arguments_fit(n, gains, from, count, out) || a == nullptr) return false;
  // Within these bounds no value on the way overflows, so none is a NaN and
  // every value is the three steps' to the bit, whichever order the
  // compiler gives the operands of a sum or product, and however it folds
  // the sine parts' negations; a NaN's sign and payload would depend on
  // that.
  if (!bounded(a, n)) return false;
  const Plan* plan = plan_for(n);
  if (plan == nullptr) return false;
  filter_planned(*plan, a, gains, scale, from, count, out);
  return true;
}

}  // namespace vimo::oourafft
