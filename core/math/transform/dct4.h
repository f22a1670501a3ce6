#pragma once
// Type-IV cosine and sine transforms of size K, each computed as one complex
// FFT of K/2 points (pre-rotation, FFT, post-rotation), the complex FFT made
// of two real DFTs of K/2 points. Twiddles and DFT tables are prepared once
// at configuration; a transform allocates nothing and evaluates no
// trigonometric function.

#include <complex>
#include <cstdint>
#include <optional>
#include <span>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::frequency_transform::dft::ooura_fft {

template <typename T>
class Forward;

// Real forward DFT of n samples into n/2 + 1 bins:
// out[k] = scale * sum_j x[j] e^(-2 pi i jk/n).
template <>
class Forward<float> {
 public:
  Forward() = default;
  Forward(Forward&&) noexcept = default;
  Forward& operator=(Forward&&) noexcept = default;

  // 1 when n < 2, n is not a power of two (or beyond 32-bit sizes), or an
  // array cannot be grown.
  int configure(uint64_t n, const memory::Manager& manager);
  // False, nothing written, unless the input holds n values and the output
  // n/2 + 1.
  [[nodiscard]] bool transform(std::span<const float> input, std::span<std::complex<float>> output);

  uint64_t size() const { return n_; }

  // The DFT of n samples in place, in the packed layout of the kernel:
  // a[0] the sum, a[1] the value at n/2, a[2k] and a[2k+1] the cosine and
  // (negated imaginary) sine parts of bin k. False when not configured.
  [[nodiscard]] bool transform_packed(float* a);

 private:
  vector::Dynamic<float> a_;
  vector::Dynamic<float> w_;
  vector::Dynamic<int32_t> ip_;
  uint64_t n_ = 0;
  uint64_t half_ = 0;
  float scale_ = 1.0F;
};

}  // namespace vimo::frequency_transform::dft::ooura_fft

namespace vimo::frequency_transform::dct::type4::dft_based::details {

// A type-IV transform's output before it is interleaved: y[2i] = g_first
// first[i] and y[2i + 1] = g_second second[K/2 - 1 - i] for i < K/2, the
// products the transform itself takes. The arrays are the kernel's own,
// valid until its next transform.
struct Type4Halves {
  const float* first = nullptr;
  const float* second = nullptr;
  float g_first = 1.0F;
  float g_second = 1.0F;
};

// Shared body of the DCT-IV and the DST-IV.
class Type4Kernel {
 public:
  Type4Kernel() = default;
  Type4Kernel(Type4Kernel&&) noexcept = default;
  Type4Kernel& operator=(Type4Kernel&&) noexcept = default;

  // 1 when K is not a multiple of 4, K/2 is not a power of two of at least
  // 2, or an array cannot be grown.
  int configure(uint64_t k, std::optional<float> gain, const memory::Manager& manager);
  uint64_t size() const { return k_; }
  float gain() const { return gain_; }

 protected:
  // sine selects the DST-IV sign changes.
  [[nodiscard]] bool run(const float* x, uint64_t in_size, float* y, uint64_t out_size, bool sine);
  // Everything but the interleaving of run().
  [[nodiscard]] bool run_halves(const float* x, uint64_t in_size, bool sine, Type4Halves& out);
  // The same with the halves written to c and d (K/2 values each), which
  // the caller keeps as long as it reads them.
  [[nodiscard]] bool run_halves(const float* x, uint64_t in_size, bool sine, Type4Halves& out, float* c, float* d);

 private:
  // The rotations and DFTs of run(), through the work arrays a and b; the
  // rotated halves end in c and d (K/2 values each).
  [[nodiscard]] bool rotate_and_transform_(const float* x, bool sine, float* a, float* b, float* c, float* d);

  uint64_t k_ = 0;
  uint64_t half_ = 0;
  uint64_t quarter_ = 0;
  float gain_ = 1.0F;
  // The work arrays of kernels too large for the stack, and the halves that
  // run_halves() hands out.
  vector::Dynamic<float> a_, b_, c_, d_;
  // Rotation by theta_j = -pi (8j + 1) / (8K) with three multiplications:
  // t0 = -(cos + sin), t1 = cos, t2 = sin - cos, K/2 values each, one after
  // the other: the table kernels of this size share, or the kernel's own.
  const float* rotations() const { return rotations_ != nullptr ? rotations_ : own_rotations_.data(); }
  const float* rotations_ = nullptr;
  vector::Dynamic<float> own_rotations_;
  dft::ooura_fft::Forward<float> dft_;
};

// y[k] = g * sum_n x[n] cos(pi/K (n + 1/2)(k + 1/2)).
class DCT4 : public Type4Kernel {
 public:
  [[nodiscard]] bool transform(std::span<const float> x, std::span<float> y) {
    return run(x.data(), x.size(), y.data(), y.size(), false);
  }
  [[nodiscard]] bool transform_halves(std::span<const float> x, Type4Halves& out) {
    return run_halves(x.data(), x.size(), false, out);
  }
  // The halves in `halves` (K values: the first K/2 and the second), not
  // in the kernel's arrays; false, nothing written, unless it holds K.
  [[nodiscard]] bool transform_halves(std::span<const float> x, Type4Halves& out, std::span<float> halves) {
    return halves.size() == size() &&
           run_halves(x.data(), x.size(), false, out, halves.data(), halves.data() + halves.size() / 2);
  }
};

}  // namespace vimo::frequency_transform::dct::type4::dft_based::details

namespace vimo::frequency_transform::dst::type4::dft_based::details {

// y[k] = g * sum_n x[n] sin(pi/K (n + 1/2)(k + 1/2)).
class DST4 : public dct::type4::dft_based::details::Type4Kernel {
 public:
  int configure(uint64_t k, const memory::Manager& manager) { return Type4Kernel::configure(k, 1.0F, manager); }
  using Type4Kernel::configure;
  [[nodiscard]] bool transform(std::span<const float> x, std::span<float> y) {
    return run(x.data(), x.size(), y.data(), y.size(), true);
  }
  [[nodiscard]] bool transform_halves(std::span<const float> x, dct::type4::dft_based::details::Type4Halves& out) {
    return run_halves(x.data(), x.size(), true, out);
  }
  [[nodiscard]] bool transform_halves(std::span<const float> x, dct::type4::dft_based::details::Type4Halves& out,
                                      std::span<float> halves) {
    return halves.size() == size() &&
           run_halves(x.data(), x.size(), true, out, halves.data(), halves.data() + halves.size() / 2);
  }
  // Interleaved complex values read and written as K floats each way.
  [[nodiscard]] bool transform(std::span<const std::complex<float>> x, std::span<std::complex<float>> y) {
    return run(reinterpret_cast<const float*>(x.data()), x.size() * 2, reinterpret_cast<float*>(y.data()), y.size() * 2,
               true);
  }
};

}  // namespace vimo::frequency_transform::dst::type4::dft_based::details
