#pragma once
// Q23 gains (0x800000 = 1.0) applied to sample buffers in place or mixed
// into others, and object position offsets.

#include <cstdint>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu {

// The low 32 bits of (s x gain) / 2^23 toward zero for a 32-bit gain: the
// negative products are biased by 2^23 - 1 before the shift, and as only
// bits 23 .. 54 are kept, a logical shift of the 64-bit sum gives them (so
// vector units without a 64-bit arithmetic shift run it well). A zero gain
// or sample gives a zero product, which the bias leaves at zero.
inline uint32_t q23_quotient_low(int32_t s, int32_t gain) {
  const auto product = static_cast<uint64_t>(int64_t{s} * int64_t{gain});
  const auto bias = static_cast<uint32_t>((s ^ gain) >> 31) & 0x7FFFFFu;
  return static_cast<uint32_t>((product + bias) >> 23);
}

// Each sample becomes (s x gain) / 2^23 truncated toward zero, keeping the
// low 32 bits; unity writes nothing. The product is taken in 128 bits, so no
// gain overflows it.
void scale_int_q23(int32_t* samples, uint32_t count, int64_t gain);
// Each sample is multiplied by 2^-23 x float(gain).
void scale_float_q23(float* samples, uint32_t count, int64_t gain);

// Q23 kernels (0x800000 = 1.0). Integers: the product in 64 bits (128 when
// the gain needs it), the quotient by 2^23 truncated toward zero, the sum
// wrapping in 32 bits. Floats: gain * 2^-23 as one factor.
void mix_in_int_q23(int32_t* destination, const int32_t* source, uint64_t count, int64_t gain);
void mix_in_float_q23(float* destination, const float* source, uint64_t count, int64_t gain);
// A Q23 gain brought from bit depth s to bit depth d (both 1 to 32): times
// 2^(d - s), a shift down rounding toward zero.
int64_t align_gain_q23(int64_t g, int32_t d, int32_t s);

// Adds the offset to each coordinate and holds the result in -1 .. 1.
void offset_position(vimo_zu_schema_Position_t& position, const vimo_zu_schema_Position_t& offset);

}  // namespace vimo::zu
