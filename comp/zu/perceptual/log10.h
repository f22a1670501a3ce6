#pragma once
// log10 of a float with the bits std::log10 gives, without its two calls
// through the library's tables of entry points. The model takes one for
// every masker of every analysis, each waiting on the last step of the one
// before it; inline steps let the processor run them beside the spreading.

#include <bit>
#include <cmath>
#include <cstdint>

namespace vimo::zu::perceptual {

namespace log10_detail {
// Whether the own steps below are those of the C library in this process:
// GNU libc 2.36 on a processor with FMA and AVX2, whose log10f takes the
// natural logarithm of the mantissa (into [0.5, 2)) by a 16-entry table
// and a polynomial in doubles with fused multiply-adds, then adds the
// exponent's share in floats. Any other library or processor calls
// std::log10 itself.
bool own_steps();
// Those steps for a positive normal float.
float positive_normal(float x);
}  // namespace log10_detail

// std::log10(x), bit for bit: the library's own steps for positive normal
// floats where they are known, std::log10 for the rest.
inline float library_log10(float x) {
  static const bool own = log10_detail::own_steps();
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  if (own && bits - 0x00800000U < 0x7f000000U) return log10_detail::positive_normal(x);
  return std::log10(x);
}

// out[i] = library_log10(x[i]) for i < n, four at a time where the own
// steps serve; x and out do not overlap.
void library_log10s(const float* x, float* out, uint64_t n);

}  // namespace vimo::zu::perceptual
