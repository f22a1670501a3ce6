#include "core/math/transform/dct4.h"

#include <immintrin.h>

#include <cmath>
#include <numbers>

#include "core/math/transform/real_dft.h"
#include "core/std/vector_clones.h"

namespace vimo::frequency_transform::dft::ooura_fft {

int Forward<float>::configure(uint64_t n, const memory::Manager& manager) {
  if (n < 2 || (n & (n - 1)) != 0 || n > (uint64_t{1} << 30)) return 1;
  a_.set_manager(manager);
  w_.set_manager(manager);
  ip_.set_manager(manager);
  n_ = n;
  half_ = n / 2;
  scale_ = 1.0F;
  const uint64_t ip_size = 2 + static_cast<uint64_t>(std::sqrt(static_cast<double>(n / 2)));
  if (!a_.resize(n) || !w_.resize(n / 2 < 1 ? 1 : n / 2) || !ip_.resize(ip_size)) return 1;
  ip_[0] = 0;
  return 0;
}

bool Forward<float>::transform_packed(float* a) {
  if (n_ == 0) return false;
  if (n_ == 2) {
    // The shared kernel starts at 4 points; two points are a sum and a difference.
    const float sum = a[0] + a[1];
    a[1] = a[0] - a[1];
    a[0] = sum;
  } else {
    oourafft::rdft(static_cast<int32_t>(n_), 1, a, ip_.data(), w_.data());
  }
  if (scale_ != 1.0F) {
    for (uint64_t i = 0; i < n_; ++i) a[i] *= scale_;
  }
  return true;
}

bool Forward<float>::transform(std::span<const float> input, std::span<std::complex<float>> output) {
  if (n_ == 0 || input.size() != n_ || output.size() != half_ + 1) return false;
  float* a = a_.data();
  std::copy(input.begin(), input.end(), a);
  if (!transform_packed(a)) return false;
  output[0] = {a[0], 0.0F};
  for (uint64_t k = 1; k < half_; ++k) output[k] = {a[2 * k], -a[2 * k + 1]};
  output[half_] = {a[1], 0.0F};
  return true;
}

}  // namespace vimo::frequency_transform::dft::ooura_fft

namespace vimo::frequency_transform::dct::type4::dft_based::details {

namespace {

// The loops take restrict-qualified parameters so that they vectorise.

void split(const float* __restrict x, float* __restrict even, float* __restrict odd_reversed, uint64_t h, float sign) {
  const uint64_t k = 2 * h;
  uint64_t j = 0;
  // Four of each at a time: the even samples of x[2j .. 2j + 8) forward,
  // the odd ones of x[k - 8 - 2j .. k - 2j) backward.
  const __m128 s4 = _mm_set1_ps(sign);
  for (; j + 4 <= h; j += 4) {
    const __m128 lo = _mm_loadu_ps(x + 2 * j);
    const __m128 hi = _mm_loadu_ps(x + 2 * j + 4);
    _mm_storeu_ps(even + j, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128 rlo = _mm_loadu_ps(x + k - 8 - 2 * j);
    const __m128 rhi = _mm_loadu_ps(x + k - 4 - 2 * j);
    _mm_storeu_ps(odd_reversed + j, _mm_mul_ps(s4, _mm_shuffle_ps(rhi, rlo, _MM_SHUFFLE(1, 3, 1, 3))));
  }
  for (; j < h; ++j) {
    even[j] = x[2 * j];
    odd_reversed[j] = sign * x[k - 1 - 2 * j];
  }
}

// (re + i im) e^(i theta_j) into (out_re, out_im) with three multiplications.
VIMO_VECTOR_CLONES void rotate(const float* __restrict re, const float* __restrict im, float* __restrict out_re,
                               float* __restrict out_im, const float* __restrict t0, const float* __restrict t1,
                               const float* __restrict t2, uint64_t h) {
  for (uint64_t j = 0; j < h; ++j) {
    const float f = (re[j] + im[j]) * t1[j];
    out_re[j] = im[j] * t0[j] + f;
    out_im[j] = re[j] * t2[j] + f;
  }
}

// The complex DFT C + iD of A + iB from the two packed real spectra: bin k
// of A is (a[2k], -a[2k+1]), bin 0 (a[0], 0), bin h/2 (a[1], 0). Four bins
// at a time: their parts split from the packed pairs, the bins above h/2
// stored backward.
void combine(const float* __restrict a, const float* __restrict b, float* __restrict c, float* __restrict d,
             uint64_t h) {
  const uint64_t q = h / 2;
  c[0] = a[0];
  d[0] = b[0];
  c[q] = a[1];
  d[q] = b[1];
  const __m128 negative = _mm_set1_ps(-0.0F);
  const auto backward = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
  uint64_t i = 1;
  for (; i + 4 <= q; i += 4) {
    const __m128 alo = _mm_loadu_ps(a + 2 * i);
    const __m128 ahi = _mm_loadu_ps(a + 2 * i + 4);
    const __m128 blo = _mm_loadu_ps(b + 2 * i);
    const __m128 bhi = _mm_loadu_ps(b + 2 * i + 4);
    const __m128 er = _mm_shuffle_ps(alo, ahi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 ei = _mm_xor_ps(negative, _mm_shuffle_ps(alo, ahi, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128 fr = _mm_shuffle_ps(blo, bhi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 fi = _mm_xor_ps(negative, _mm_shuffle_ps(blo, bhi, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_ps(c + i, _mm_sub_ps(er, fi));
    _mm_storeu_ps(d + i, _mm_add_ps(ei, fr));
    _mm_storeu_ps(c + h - i - 3, backward(_mm_add_ps(er, fi)));
    _mm_storeu_ps(d + h - i - 3, backward(_mm_sub_ps(fr, ei)));
  }
  for (; i < q; ++i) {
    const float er = a[2 * i];
    const float ei = -a[2 * i + 1];
    const float fr = b[2 * i];
    const float fi = -b[2 * i + 1];
    c[i] = er - fi;
    d[i] = ei + fr;
    c[h - i] = er + fi;
    d[h - i] = fr - ei;
  }
}

// y[2i] = g first[i], y[2i + 1] = g second[h - 1 - i]: four of each at a
// time, the second ones read backward, multiplied, then interleaved.
void interleave(const float* __restrict first, const float* __restrict second, float* __restrict y, uint64_t h,
                float g_first, float g_second) {
  uint64_t i = 0;
  const __m128 g1 = _mm_set1_ps(g_first);
  const __m128 g2 = _mm_set1_ps(g_second);
  for (; i + 4 <= h; i += 4) {
    const __m128 f = _mm_mul_ps(g1, _mm_loadu_ps(first + i));
    const __m128 r = _mm_loadu_ps(second + h - 4 - i);
    const __m128 b = _mm_mul_ps(g2, _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 1, 2, 3)));
    _mm_storeu_ps(y + 2 * i, _mm_unpacklo_ps(f, b));
    _mm_storeu_ps(y + 2 * i + 4, _mm_unpackhi_ps(f, b));
  }
  for (; i < h; ++i) {
    y[2 * i] = g_first * first[i];
    y[2 * i + 1] = g_second * second[h - 1 - i];
  }
}

}  // namespace

int Type4Kernel::configure(uint64_t k, std::optional<float> gain, const memory::Manager& manager) {
  if (k % 4 != 0 || k == 0) return 1;
  for (auto* v : {&a_, &b_, &c_, &d_}) v->set_manager(manager);
  for (auto* v : {&t0_, &t1_, &t2_}) v->set_manager(manager);
  k_ = k;
  half_ = k / 2;
  quarter_ = k / 4;
  gain_ = gain.value_or(1.0F);
  if (dft_.configure(half_, manager) != 0) return 1;
  if (!t0_.resize(half_) || !t1_.resize(half_) || !t2_.resize(half_)) return 1;
  for (uint64_t j = 0; j < half_; ++j) {
    const float theta =
        static_cast<float>(-std::numbers::pi * static_cast<double>(8 * j + 1) / static_cast<double>(8 * k));
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    t0_[j] = -(c + s);
    t1_[j] = c;
    t2_[j] = s - c;
  }
  for (auto* v : {&a_, &b_, &c_, &d_}) {
    if (!v->resize(half_)) return 1;
  }
  return 0;
}

bool Type4Kernel::rotate_and_transform_(const float* x, bool sine) {
  const uint64_t h = half_;
  float* a = a_.data();
  float* b = b_.data();
  float* c = c_.data();
  float* d = d_.data();
  // A from the even samples, B from the odd ones reversed (negated for the
  // sine transform), pre-rotated; two real DFTs; combined; post-rotated.
  split(x, c, d, h, sine ? -1.0F : 1.0F);
  rotate(c, d, a, b, t0_.data(), t1_.data(), t2_.data(), h);
  if (!dft_.transform_packed(a) || !dft_.transform_packed(b)) return false;
  combine(a, b, c, d, h);
  rotate(c, d, a, b, t0_.data(), t1_.data(), t2_.data(), h);
  return true;
}

bool Type4Kernel::run_halves(const float* x, uint64_t in_size, bool sine, Type4Halves& out) {
  if (k_ == 0 || in_size != k_ || !rotate_and_transform_(x, sine)) return false;
  const float g = gain_;
  if (!sine) {
    out = {a_.data(), b_.data(), g, -g};
  } else {
    out = {b_.data(), a_.data(), -g, g};
  }
  return true;
}

bool Type4Kernel::run(const float* x, uint64_t in_size, float* y, uint64_t out_size, bool sine) {
  Type4Halves halves;
  if (out_size != k_ || !run_halves(x, in_size, sine, halves)) return false;
  interleave(halves.first, halves.second, y, half_, halves.g_first, halves.g_second);
  return true;
}

}  // namespace vimo::frequency_transform::dct::type4::dft_based::details
