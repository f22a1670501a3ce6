#include "core/math/transform/dft_object.h"

#include <cmath>
#include <cstring>

#include "core/math/transform/real_dft.h"

namespace vimo::oourafft {

vimo_ReturnCode_t DFT<float>::initialize(uint64_t n, uint32_t direction, const memory::Manager& allocator) {
  if (direction > 1 || n < 4 || (n & (n - 1)) != 0 || n > (uint64_t{1} << 30)) return VIMO_RC_ERROR;
  n_ = n;
  sign_ = direction == 0 ? 1 : -1;
  ip_.clear();
  w_.clear();
  ip_.set_manager(allocator);
  w_.set_manager(allocator);
  const auto ip_count = static_cast<uint64_t>(std::sqrt(static_cast<double>(n / 2)) + 2.0);
  if (!ip_.resize(ip_count) || !w_.resize(n / 2)) return VIMO_RC_ERROR;
  for (auto& v : ip_) v = 0;
  for (auto& v : w_) v = 0.0F;

  // The kernel builds its tables on its first run: run it once on zeros.
  auto* scratch = static_cast<float*>(allocator.allocate(n * sizeof(float), alignof(float)));
  if (scratch == nullptr) return VIMO_RC_ERROR;
  std::memset(scratch, 0, n * sizeof(float));
  rdft(static_cast<int32_t>(n), sign_, scratch, ip_.data(), w_.data());
  allocator.deallocate(scratch);

  int32_t l = static_cast<int32_t>(n);
  int32_t m = 1;
  while (8 * m < l) {
    l /= 2;
    m *= 2;
  }
  bitrv_l_ = l;
  bitrv_m_ = m;
  return VIMO_RC_OK;
}

bool DFT<float>::transform(std::span<float> data) const {
  if (n_ == 0 || data.size() != n_ || w_.size() != n_ / 2 || ip_.size() < 2) return false;
  // Tables are complete for n, so the kernel only reads them; objects are
  // shared between stages on that promise.
  if (static_cast<uint64_t>(ip_[0]) * 4 < n_ || static_cast<uint64_t>(ip_[1]) * 4 < n_) return false;
  rdft(static_cast<int32_t>(n_), sign_, data.data(), const_cast<int32_t*>(ip_.data()), const_cast<float*>(w_.data()));
  return true;
}

}  // namespace vimo::oourafft
