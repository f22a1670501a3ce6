/*
 * Computes type-IV cosine and sine transforms of K real values through real DFTs of half that
 * length. Type4Kernel packs the input into two real arrays, rotates them as one complex signal,
 * transforms each with Forward<float>, joins the two half spectra and rotates again. Both classes
 * must be configured before use, and they work in member buffers, so one object cannot serve two
 * calls at once.
 */
#include "comp/zu/transform/dct4.h"

#include <cmath>
#include <numbers>

#include "comp/zu/transform/real_dft.h"

namespace vimo::frequency_transform::dft::ooura_fft {

int Forward<float>::configure(uint64_t n, const memory::Manager& manager) {
  // The upper bound keeps n within the int32_t that rdft takes.
  if (n < 2 || (n & (n - 1)) != 0 || n > (uint64_t{1} << 30)) return 1;
  a_.set_manager(manager);
  w_.set_manager(manager);
  ip_.set_manager(manager);
  n_ = n;
  half_ = n / 2;
  scale_ = 1.0F;
  const uint64_t ip_size = 2 + static_cast<uint64_t>(std::sqrt(static_cast<double>(n / 2)));
  // rdft splits w into n/4 twiddles and n/4 cosines: 256 and 256 for n = 1024.
  if (!a_.resize(n) || !w_.resize(n / 2 < 1 ? 1 : n / 2) || !ip_.resize(ip_size)) return 1;
  ip_[0] = 0;
  return 0;
}

bool Forward<float>::transform(std::span<const float> input, std::span<std::complex<float>> output) {
  if (n_ == 0 || input.size() != n_ || output.size() != half_ + 1) return false;
  float* a = a_.data();
  std::copy(input.begin(), input.end(), a);
  if (n_ == 2) {
    // The shared kernel starts at 4 points; two points are a sum and a difference.
    const float sum = a[0] + a[1];
    // The difference is stored first because it still needs the old a[0].
    a[1] = a[0] - a[1];
    a[0] = sum;
  } else {
    oourafft::rdft(static_cast<int32_t>(n_), 1, a, ip_.data(), w_.data());
  }
  if (scale_ != 1.0F) {
    for (uint64_t i = 0; i < n_; ++i) a[i] *= scale_;
  }
  output[0] = {a[0], 0.0F};
  // rdft leaves plain sine sums in the odd slots; the kernel e^(-i) needs them negated. The real
  // bin n/2 comes packed in a[1].
  for (uint64_t k = 1; k < half_; ++k) output[k] = {a[2 * k], -a[2 * k + 1]};
  output[half_] = {a[1], 0.0F};
  return true;
}

}  // namespace vimo::frequency_transform::dft::ooura_fft

namespace vimo::frequency_transform::dct::type4::dft_based::details {

namespace {

// (re + i im) times e^(i theta_j) with three multiplications per value.
template <typename Twiddle>
void rotate(float* __restrict re, float* __restrict im, const Twiddle* tw, uint64_t n) {
  for (uint64_t j = 0; j < n; ++j) {
    const float x = re[j];
    const float y = im[j];
    const float f = (x + y) * tw[j].t1;
    re[j] = y * tw[j].t0 + f;
    im[j] = x * tw[j].t2 + f;
  }
}

}  // namespace

int Type4Kernel::configure(uint64_t k, std::optional<float> gain, const memory::Manager& manager) {
  // Passing this is not enough: K = 12 gives a DFT length of 6, which dft_.configure rejects, so K
  // must be a power of two from 4 up.
  if (k % 4 != 0 || k == 0) return 1;
  for (auto* v : {&a_, &b_, &c_, &d_}) v->set_manager(manager);
  e_.set_manager(manager);
  f_.set_manager(manager);
  twiddles_.set_manager(manager);
  k_ = k;
  half_ = k / 2;
  quarter_ = k / 4;
  gain_ = gain.value_or(1.0F);
  if (dft_.configure(half_, manager) != 0) return 1;
  if (!twiddles_.resize(half_)) return 1;
  for (uint64_t j = 0; j < half_; ++j) {
    // theta_j is -pi (j + 1/8) / K. The same table serves before and after the DFT, each pass
    // supplying half of the constant phase pi / (4K).
    const float theta =
        static_cast<float>(-std::numbers::pi * static_cast<double>(8 * j + 1) / static_cast<double>(8 * k));
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // With these factors rotate yields x c - y s and x s + y c from the shared product (x + y) c.
    twiddles_[j] = {-(c + s), c, s - c};
  }
  for (auto* v : {&a_, &b_, &c_, &d_}) {
    if (!v->resize(half_)) return 1;
  }
  if (!e_.resize(quarter_ + 1) || !f_.resize(quarter_ + 1)) return 1;
  return 0;
}

bool Type4Kernel::run(const float* x, uint64_t in_size, float* y, uint64_t out_size, bool sine) {
  if (k_ == 0 || in_size != k_ || out_size != k_) return false;
  const uint64_t h = half_;
  const uint64_t q = quarter_;
  float* __restrict a = a_.data();
  float* __restrict b = b_.data();
  float* __restrict c = c_.data();
  float* __restrict d = d_.data();
  const Twiddle* tw = twiddles_.data();
  const float sign = sine ? -1.0F : 1.0F;
  for (uint64_t i = 0; i < h; ++i) {
    a[i] = x[2 * i];
    // Odd samples go in backwards, so b[j] is x[K - 1 - 2j]. Negating them for the sine case turns
    // it into a cosine transform with reversed output.
    b[h - 1 - i] = sign * x[2 * i + 1];
  }
  rotate(a, b, tw, h);
  std::complex<float>* e = e_.data();
  std::complex<float>* fb = f_.data();
  if (!dft_.transform({a, h}, {e, q + 1}) || !dft_.transform({b, h}, {fb, q + 1})) return false;
  // The K/2-point complex DFT of A + iB from the two real half spectra.
  for (uint64_t k = 0; k <= q && k < h; ++k) {
    c[k] = e[k].real() - fb[k].imag();
    d[k] = e[k].imag() + fb[k].real();
  }
  // Bins above K/4 come from conjugate symmetry: for K = 16, k = 5 reads bin 3.
  for (uint64_t k = q + 1; k < h; ++k) {
    const uint64_t r = h - k;
    c[k] = e[r].real() + fb[r].imag();
    d[k] = fb[r].real() - e[r].imag();
  }
  rotate(c, d, tw, h);
  const float g = gain_;
  // x has been read completely by now, so y may be the same buffer.
  if (!sine) {
    for (uint64_t k = 0; k < h; ++k) {
      y[2 * k] = g * c[k];
      y[2 * k + 1] = -g * d[h - 1 - k];
    }
  } else {
    for (uint64_t k = 0; k < h; ++k) {
      y[2 * k] = -g * d[k];
      y[2 * k + 1] = g * c[h - 1 - k];
    }
  }
  return true;
}

}  // namespace vimo::frequency_transform::dct::type4::dft_based::details
