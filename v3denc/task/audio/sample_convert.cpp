/*
 * Implements the sample loops as plain element-by-element passes: multiply by a factor, then store
 * as float or through a saturating cast. Input and output must not overlap, since the pointers are
 * declared restrict, and a count of 0 writes nothing.
 */
#include "v3denc/task/audio/sample_convert.h"

#include <cmath>

#include "comp/zu/sasc/sample_conversion.h"
#include "core/std/vector_clones.h"

namespace vimo::v3denc::v1::task::audio {

using vimo::zu::saturate_to_int32;
using vimo::zu::saturate_to_int64;

float to_integer_factor(int32_t bit_depth) { return std::ldexp(1.0F, bit_depth - 1); }
// The reciprocal of a power of two is exact in float, so multiplying by it loses nothing against
// dividing.
float to_float_factor(int32_t bit_depth) { return 1.0F / std::ldexp(1.0F, bit_depth - 1); }

VIMO_VECTOR_CLONES void convert_samples(int32_t* __restrict out, const float* __restrict in, uint64_t n, float factor) {
  for (uint64_t i = 0; i < n; ++i) out[i] = saturate_to_int32(in[i] * factor);
}
void convert_samples(int64_t* __restrict out, const float* __restrict in, uint64_t n, float factor) {
  for (uint64_t i = 0; i < n; ++i) out[i] = saturate_to_int64(in[i] * factor);
}
// The cast rounds before the product: integers beyond 2^24 in magnitude may lose low bits.
void convert_samples(float* __restrict out, const int64_t* __restrict in, uint64_t n, float factor) {
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) * factor;
}
VIMO_VECTOR_CLONES void convert_samples(float* __restrict out, const int32_t* __restrict in, uint64_t n, float factor) {
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) * factor;
}
// Wraps instead of saturating, and ignores the factor: 0x100000005 becomes 5.
void convert_samples(int32_t* __restrict out, const int64_t* __restrict in, uint64_t n, float) {
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(static_cast<uint64_t>(in[i]) & 0xffffffffU);
}
void convert_samples(int64_t* __restrict out, const int32_t* __restrict in, uint64_t n, float) {
  for (uint64_t i = 0; i < n; ++i) out[i] = in[i];
}

void scale_samples(float* __restrict out, const float* __restrict in, uint64_t n, float gain) {
  for (uint64_t i = 0; i < n; ++i) out[i] = in[i] * gain;
}
void scale_samples(int32_t* __restrict out, const int32_t* __restrict in, uint64_t n, float gain) {
  for (uint64_t i = 0; i < n; ++i) out[i] = saturate_to_int32(static_cast<float>(in[i]) * gain);
}
void scale_samples(int64_t* __restrict out, const int64_t* __restrict in, uint64_t n, float gain) {
  for (uint64_t i = 0; i < n; ++i) out[i] = saturate_to_int64(static_cast<float>(in[i]) * gain);
}

}  // namespace vimo::v3denc::v1::task::audio
