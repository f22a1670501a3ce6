#pragma once
// Q23 gains (0x800000 = 1.0) applied to sample buffers in place, and object
// position offsets.

#include <cstdint>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu::decoder {

// Each sample becomes (s x gain) / 2^23 truncated toward zero, keeping the
// low 32 bits; unity writes nothing. The product is taken in 128 bits, so no
// gain overflows it.
void scale_int_q23(int32_t* samples, uint32_t count, int64_t gain);
// Each sample is multiplied by 2^-23 x float(gain).
void scale_float_q23(float* samples, uint32_t count, int64_t gain);

// Adds the offset to each coordinate and holds the result in -1 .. 1.
void offset_position(vimo_zu_schema_Position_t& position, const vimo_zu_schema_Position_t& offset);

}  // namespace vimo::zu::decoder
