#pragma once
// Per-sample conversions shared by the gain, scaling and conversion kernels.
// Float to integer truncates toward zero and saturates at the type's limits
// (NaN gives 0), so out-of-range products are never undefined. Written as
// selects so that loops over them vectorise.

#include <cstdint>
#include <limits>

namespace vimo::zu {

// Limits as floats: the lowest is -2^N exactly, the highest the largest
// float below 2^N; x >= 2^N saturates to the type's maximum.
template <typename I>
inline I saturate_to(float x) {
  constexpr float kLow = static_cast<float>(std::numeric_limits<I>::min());
  constexpr float kLimit = -kLow;  // 2^N, exact
  constexpr float high_below = kLimit * (1.0F - 0x1p-24F);
  float c = x < kLow ? kLow : x;
  c = c > high_below ? high_below : c;
  c = c == c ? c : 0.0F;
  const I v = static_cast<I>(c);
  return x >= kLimit ? std::numeric_limits<I>::max() : v;
}

inline int32_t saturate_to_int32(float x) { return saturate_to<int32_t>(x); }
inline int64_t saturate_to_int64(float x) { return saturate_to<int64_t>(x); }

// 32-bit sums that wrap, computed unsigned so the wrap is defined.
inline int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapping_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace vimo::zu
