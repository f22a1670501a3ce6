#pragma once
// Per-sample loops of the Convert and Scale tasks. Products are single
// precision; float to integer truncates toward zero and saturates instead of
// overflowing (a float of 1.0 at 16 bits still gives 32768: no clamping to
// the bit depth).

#include <cstdint>

namespace vimo::v3denc::v1::task::audio {

// Bit depths a conversion accepts.
[[nodiscard]] constexpr bool is_convertible_bit_depth(int32_t b) { return b >= 1 && b <= 24; }

// 2^(b-1) for float -> integer, 1 / 2^(b-1) for integer -> float, as floats.
float to_integer_factor(int32_t bit_depth);
float to_float_factor(int32_t bit_depth);

void convert_samples(int32_t* out, const float* in, uint64_t n, float factor);
void convert_samples(int64_t* out, const float* in, uint64_t n, float factor);
void convert_samples(float* out, const int64_t* in, uint64_t n, float factor);
void convert_samples(float* out, const int32_t* in, uint64_t n, float factor);
// Widening and narrowing between the integer types (factor 1): sign
// extension, and the low 32 bits.
void convert_samples(int32_t* out, const int64_t* in, uint64_t n, float factor = 1.0F);
void convert_samples(int64_t* out, const int32_t* in, uint64_t n, float factor = 1.0F);

void scale_samples(float* out, const float* in, uint64_t n, float gain);
void scale_samples(int32_t* out, const int32_t* in, uint64_t n, float gain);
void scale_samples(int64_t* out, const int64_t* in, uint64_t n, float gain);

}  // namespace vimo::v3denc::v1::task::audio
