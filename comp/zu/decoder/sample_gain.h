#pragma once
// Q23 gains (0x800000 = 1.0) applied to sample buffers in place, and object
// position offsets.

#include <cstdint>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu::decoder {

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

// Adds the offset to each coordinate and holds the result in -1 .. 1.
void offset_position(vimo_zu_schema_Position_t& position, const vimo_zu_schema_Position_t& offset);

}  // namespace vimo::zu::decoder
