#pragma once
// A real DFT of one fixed power-of-two size and direction with its tables,
// built once and then shared read-only by every stage that transforms blocks
// of that size. The transform itself is the single-precision kernel of
// real_dft.h.

#include <cstdint>
#include <span>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::oourafft {

template <typename T>
class DFT;

template <>
class DFT<float> {
 public:
  DFT() = default;

  // direction 0 is forward, 1 inverse. 1 for any other direction, for an n
  // that is not a power of two of at least 4 (or beyond the kernel's 32-bit
  // sizes), and when the tables cannot be allocated.
  vimo_ReturnCode_t initialize(uint64_t n, uint32_t direction, const memory::Manager& allocator);

  // In place; false, leaving the data untouched, when its length is not n or
  // the tables were not built. Forward output: a[0] the sum, a[1] the value
  // at n/2, a[2k] and a[2k+1] the cosine and sine sums; the inverse returns
  // (n/2) times the samples.
  bool transform(std::span<float> data) const;

  int8_t sign() const { return sign_; }
  uint64_t size() const { return n_; }
  // The final l and m of the bit-reversal offsets of size n.
  int32_t bitrv_l() const { return bitrv_l_; }
  int32_t bitrv_m() const { return bitrv_m_; }
  const vector::Dynamic<int32_t>& ip() const { return ip_; }
  const vector::Dynamic<float>& w() const { return w_; }

 private:
  int8_t sign_ = 0;
  int32_t bitrv_l_ = 0;
  int32_t bitrv_m_ = 0;
  uint64_t n_ = 0;
  vector::Dynamic<int32_t> ip_;
  vector::Dynamic<float> w_;
};

}  // namespace vimo::oourafft
