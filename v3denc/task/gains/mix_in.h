#pragma once

#include <cstdint>

namespace vimo::v3denc::v1::task::zu::gains {

// Q23 gains: 0x800000 is unity.
inline constexpr int64_t kUnityQ23 = 0x800000;

// destination[i] += (source[i] * gain) / 2^23, the product in 64 bits, the
// quotient truncated toward zero, the sum wrapping in 32 bits.
void mix_in_int(int32_t* destination, const int32_t* source, uint32_t count, int64_t gain);

// destination[i] = f * source[i] + destination[i] with f = (float)gain * 2^-23.
void mix_in_float(float* destination, const float* source, uint32_t count, int64_t gain);

// Linear factor of a Q23 gain in single precision; limited to 1 when the
// stream may only be attenuated.
float gain_factor(int64_t q23, bool attenuation_only);

// out[i] = trunc(float(in[i]) * g), saturating; out[i] = g * in[i] for floats.
void apply_gain(int32_t* out, const int32_t* in, uint64_t count, float g);
void apply_gain(float* out, const float* in, uint64_t count, float g);

// Fills ramp[0 .. m-1] with from + d, from + 2d, ... (accumulated in float one
// step at a time, d = (to - from) / m) and ramp[m-1] = to exactly.
void fill_ramp(float* ramp, uint64_t m, float from, float to);

// out[i] = ramp[i] * in[i] (integers truncated toward zero, saturating).
void apply_ramp(int32_t* out, const int32_t* in, const float* ramp, uint64_t count);
void apply_ramp(float* out, const float* in, const float* ramp, uint64_t count);

}  // namespace vimo::v3denc::v1::task::zu::gains
