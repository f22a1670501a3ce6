/*
 * Prepares the buffers, stored scale and sine window for a real FFT and an MDCT built on it.
 * Initialization must succeed first: each buffer gets its memory manager before it is sized, and a
 * refused length or failed resize returns an error. The MDCT initializes an FFT of twice its
 * length.
 */
#include "core/math/transform/transform_setup.h"

#include <algorithm>
#include <cmath>

#include "core/math/transform/real_dft.h"

namespace vimo::zu::transform {

namespace {
template <typename T>
bool size_zeroed(vector::Dynamic<T>& a, uint64_t n) {
  if (!a.resize(n)) return false;
  std::fill(a.begin(), a.end(), T{});
  return true;
}

uint64_t isqrt(uint64_t v) {
  // The double root can be off by rounding for large v, so the loops step it to the exact floor.
  auto r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}
}  // namespace

vimo_ReturnCode_t Fft::initialize(uint64_t n, std::optional<float> scale, const memory::Manager& manager) {
  work_.set_manager(manager);
  table_.set_manager(manager);
  index_table_.set_manager(manager);
  if (n < 2 || (n & (n - 1)) != 0) return VIMO_RC_ERROR;
  n_ = n;
  half_ = n / 2;
  scale_ = scale.value_or(1.0F);
  if (!size_zeroed(work_, n) || !size_zeroed(table_, half_) || !size_zeroed(index_table_, isqrt(half_) + 2)) {
    return VIMO_RC_ERROR;
  }
  // Zero tells rdft that no twiddle table is built yet.
  index_table_[0] = 0;
  return VIMO_RC_OK;
}

// Works in place on n_ floats and leaves scale_ unapplied. Length 2 passes initialize but is
// refused here.
bool Fft::forward(float* a) {
  if (n_ < 4 || a == nullptr || table_.size() < half_ || index_table_.size() < 2) return false;
  oourafft::rdft(static_cast<int32_t>(n_), 1, a, index_table_.data(), table_.data());
  return true;
}

vimo_ReturnCode_t Mdct::initialize(uint64_t n, std::optional<float> scale, const memory::Manager& manager) {
  window_.set_manager(manager);
  first_.set_manager(manager);
  second_.set_manager(manager);
  n_ = n;
  n2_ = 2 * n;
  // Also rejects n = 0, which would make the step below divide by zero.
  VIMO_RETURN_IF_ERROR(fft_.initialize(n2_, scale, manager));

  const uint64_t length = n2_;
  if (!window_.resize(length)) return VIMO_RC_ERROR;
  const auto step = static_cast<float>(3.141592653589793 / static_cast<double>(length));
  // With length 8, j = 5, 6, 7 take m = 2, 1, 0, while j = 4 keeps m = 4.
  for (uint64_t j = 0; j < length; ++j) {
    // Mirrors the first half; the middle samples are computed, not mirrored.
    const uint64_t m = j > (length + 1) / 2 ? length - 1 - j : j;
    window_[j] = std::sin(static_cast<float>(static_cast<double>(m) + 0.5) * step);
  }
  if (!size_zeroed(first_, n) || !size_zeroed(second_, n2_)) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::transform
