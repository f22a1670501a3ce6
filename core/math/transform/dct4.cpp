#include "core/math/transform/dct4.h"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

#include "core/math/transform/lanes.h"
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

// The loops take restrict-qualified parameters so that they vectorise; the
// two whose accesses run backward or in pairs are written in vectors of 8
// (one AVX register, or two SSE ones in the baseline build), each lane
// taking the operations of the one-value loop that finishes them.
using lanes::Floats;
using lanes::load;
using lanes::store;
[[gnu::always_inline]] inline Floats backward8(const Floats& v) {
  return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}
// The even and the odd values of the 16 from p.
[[gnu::always_inline]] inline Floats evens16(const float* p) {
  return __builtin_shufflevector(load(p), load(p + 8), 0, 2, 4, 6, 8, 10, 12, 14);
}
[[gnu::always_inline]] inline Floats odds16(const float* p) {
  return __builtin_shufflevector(load(p), load(p + 8), 1, 3, 5, 7, 9, 11, 13, 15);
}

// (re + i im) e^(i theta_j) with three multiplications into (out_re[j],
// out_im[j]), for one value or eight.
template <typename V>
[[gnu::always_inline]] inline void rotated(const V& re, const V& im, const V& t0, const V& t1, const V& t2, V& out_re,
                                           V& out_im) {
  const V f = (re + im) * t1;
  out_re = im * t0 + f;
  out_im = re * t2 + f;
}

// The pre-rotation of the samples split into A + iB: re = x[2j] (the even
// samples), im = sign x[K - 1 - 2j] (the odd ones reversed, negated for the
// sine transform), turned by theta_j into (out_re, out_im).
VIMO_VECTOR_CLONES void split_rotate(const float* __restrict x, float* __restrict out_re, float* __restrict out_im,
                                     const float* __restrict t0, const float* __restrict t1, const float* __restrict t2,
                                     uint64_t h, float sign) {
  const uint64_t k = 2 * h;
  uint64_t j = 0;
  for (; j + 8 <= h; j += 8) {
    const Floats re = evens16(x + 2 * j);
    // x[k - 1 - 2j] backward: the odd values of the 16 below k - 2j, last
    // first.
    const Floats im = sign * backward8(odds16(x + k - 16 - 2 * j));
    Floats r;
    Floats i;
    rotated(re, im, load(t0 + j), load(t1 + j), load(t2 + j), r, i);
    store(out_re + j, r);
    store(out_im + j, i);
  }
  for (; j < h; ++j) {
    const float re = x[2 * j];
    const float im = sign * x[k - 1 - 2 * j];
    rotated(re, im, t0[j], t1[j], t2[j], out_re[j], out_im[j]);
  }
}

// The complex DFT C + iD of A + iB from the two packed real spectra (bin k
// of A is (a[2k], -a[2k+1]), bin 0 (a[0], 0), bin h/2 (a[1], 0)), each bin
// then post-rotated into (out_re, out_im): bins i and h - i come from the
// same pair of packed values, eight pairs at a time, the upper bins stored
// backward.
VIMO_VECTOR_CLONES void combine_rotate(const float* __restrict a, const float* __restrict b, float* __restrict out_re,
                                       float* __restrict out_im, const float* __restrict t0, const float* __restrict t1,
                                       const float* __restrict t2, uint64_t h) {
  const uint64_t q = h / 2;
  rotated(a[0], b[0], t0[0], t1[0], t2[0], out_re[0], out_im[0]);
  rotated(a[1], b[1], t0[q], t1[q], t2[q], out_re[q], out_im[q]);
  uint64_t i = 1;
  for (; i + 8 <= q; i += 8) {
    const Floats er = evens16(a + 2 * i);
    const Floats ei = -odds16(a + 2 * i);
    const Floats fr = evens16(b + 2 * i);
    const Floats fi = -odds16(b + 2 * i);
    Floats r;
    Floats m;
    rotated(er - fi, ei + fr, load(t0 + i), load(t1 + i), load(t2 + i), r, m);
    store(out_re + i, r);
    store(out_im + i, m);
    const uint64_t top = h - i - 7;  // bins h - i - 7 .. h - i, lane l at h - i - l
    rotated(er + fi, fr - ei, backward8(load(t0 + top)), backward8(load(t1 + top)), backward8(load(t2 + top)), r, m);
    store(out_re + top, backward8(r));
    store(out_im + top, backward8(m));
  }
  for (; i < q; ++i) {
    const float er = a[2 * i];
    const float ei = -a[2 * i + 1];
    const float fr = b[2 * i];
    const float fi = -b[2 * i + 1];
    rotated(er - fi, ei + fr, t0[i], t1[i], t2[i], out_re[i], out_im[i]);
    rotated(er + fi, fr - ei, t0[h - i], t1[h - i], t2[h - i], out_re[h - i], out_im[h - i]);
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

// t0, t1 and t2 of a kernel of size k, h = k / 2 values each, one after the
// other in `t`.
void fill_rotations(float* t, uint64_t k) {
  const uint64_t h = k / 2;
  for (uint64_t j = 0; j < h; ++j) {
    const float theta =
        static_cast<float>(-std::numbers::pi * static_cast<double>(8 * j + 1) / static_cast<double>(8 * k));
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    t[j] = -(c + s);
    t[h + j] = c;
    t[2 * h + j] = s - c;
  }
}

// Kernels of a size up to 2^kMaxSharedLog2 read one table of rotations
// built on first use and kept as long as the process: a coder's cosine and
// sine transforms of one size, for every stream, then bring one table into
// the caches instead of one each. Larger kernels keep their own.
constexpr uint64_t kMaxSharedLog2 = 16;

// Kernels of up to twice kStackHalf points take their working arrays from
// the stack: the transforms a thread runs one after another then write the
// same lines, which stay in the core's caches, instead of each its own
// arrays, which the work between two of its calls has evicted. The real DFT
// below them keeps its scratch on the stack too.
constexpr uint64_t kStackHalf = 2048;

const float* shared_rotations(uint64_t k) {
  static std::once_flag once[kMaxSharedLog2 + 1];
  static float* tables[kMaxSharedLog2 + 1] = {};
  const auto l = static_cast<uint64_t>(std::countr_zero(k));
  std::call_once(once[l], [l] {
    const uint64_t size = uint64_t{1} << l;
    auto* t = new (std::align_val_t{64}, std::nothrow) float[3 * (size / 2)];
    if (t != nullptr) fill_rotations(t, size);
    tables[l] = t;
  });
  return tables[l];
}

}  // namespace

int Type4Kernel::configure(uint64_t k, std::optional<float> gain, const memory::Manager& manager) {
  if (k % 4 != 0 || k == 0) return 1;
  for (auto* v : {&a_, &b_, &c_, &d_}) v->set_manager(manager);
  own_rotations_.set_manager(manager);
  k_ = k;
  half_ = k / 2;
  quarter_ = k / 4;
  gain_ = gain.value_or(1.0F);
  rotations_ = nullptr;
  if (dft_.configure(half_, manager) != 0) return 1;
  // The DFT takes powers of two only, so k is one here.
  if (std::countr_zero(k) <= static_cast<int>(kMaxSharedLog2)) rotations_ = shared_rotations(k);
  if (rotations_ == nullptr) {
    if (!own_rotations_.resize(3 * half_)) return 1;
    fill_rotations(own_rotations_.data(), k);
  } else {
    own_rotations_.clear();
  }
  if (!c_.resize(half_) || !d_.resize(half_)) return 1;
  if (half_ > kStackHalf) return a_.resize(half_) && b_.resize(half_) ? 0 : 1;
  a_.clear();
  b_.clear();
  return 0;
}

bool Type4Kernel::rotate_and_transform_(const float* x, bool sine, float* a, float* b, float* c, float* d) {
  const uint64_t h = half_;
  // A from the even samples, B from the odd ones reversed (negated for the
  // sine transform), pre-rotated; two real DFTs; combined and post-rotated
  // into C + iD.
  const float* t = rotations();
  split_rotate(x, a, b, t, t + h, t + 2 * h, h, sine ? -1.0F : 1.0F);
  if (!dft_.transform_packed(a) || !dft_.transform_packed(b)) return false;
  combine_rotate(a, b, c, d, t, t + h, t + 2 * h, h);
  return true;
}

bool Type4Kernel::run_halves(const float* x, uint64_t in_size, bool sine, Type4Halves& out) {
  return run_halves(x, in_size, sine, out, c_.data(), d_.data());
}

bool Type4Kernel::run_halves(const float* x, uint64_t in_size, bool sine, Type4Halves& out, float* c, float* d) {
  if (k_ == 0 || in_size != k_) return false;
  const uint64_t h = half_;
  alignas(64) float work[2 * kStackHalf];
  const bool on_stack = h <= kStackHalf;
  if (!rotate_and_transform_(x, sine, on_stack ? work : a_.data(), on_stack ? work + h : b_.data(), c, d)) return false;
  const float g = gain_;
  if (!sine) {
    out = {c, d, g, -g};
  } else {
    out = {d, c, -g, g};
  }
  return true;
}

bool Type4Kernel::run(const float* x, uint64_t in_size, float* y, uint64_t out_size, bool sine) {
  if (k_ == 0 || in_size != k_ || out_size != k_) return false;
  const uint64_t h = half_;
  if (h > kStackHalf) {
    Type4Halves halves;
    if (!run_halves(x, in_size, sine, halves)) return false;
    interleave(halves.first, halves.second, y, h, halves.g_first, halves.g_second);
    return true;
  }
  alignas(64) float work[4 * kStackHalf];
  float* c = work + 2 * h;
  float* d = work + 3 * h;
  if (!rotate_and_transform_(x, sine, work, work + h, c, d)) return false;
  const float g = gain_;
  if (!sine) {
    interleave(c, d, y, h, g, -g);
  } else {
    interleave(d, c, y, h, -g, g);
  }
  return true;
}

}  // namespace vimo::frequency_transform::dct::type4::dft_based::details
