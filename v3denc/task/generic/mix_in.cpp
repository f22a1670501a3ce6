/*
 * Implements the gain loops without keeping any state. Integer mixing works in exact wide integers
 * and wraps, while scaling by a factor or a ramp goes through float and saturates. gain_factor
 * yields the factor that apply_gain takes, and fill_ramp the table that apply_ramp reads. Buffers
 * marked __restrict must not overlap.
 */
#include "v3denc/task/generic/mix_in.h"

#include "v3denc/task/generic/sample_conversion.h"

namespace vimo::v3denc::v1::task::zu::gains {

using vimo::zu::saturate_to_int32;

void mix_in_int(int32_t* __restrict destination, const int32_t* __restrict source, uint32_t count, int64_t gain) {
  if (gain == kUnityQ23) {
    for (uint32_t i = 0; i < count; ++i) {
      // The addition is done unsigned because signed overflow would be undefined; the largest
      // int32 plus 1 wraps to the smallest.
      destination[i] = static_cast<int32_t>(static_cast<uint32_t>(destination[i]) + static_cast<uint32_t>(source[i]));
    }
    return;
  }
  // |source| <= 2^31, so gains below 2^32 keep the product inside 64 bits;
  // larger ones (aligned to a much wider bit depth) take the 128-bit path.
  if (gain > -(int64_t{1} << 32) && gain < (int64_t{1} << 32)) {
    for (uint32_t i = 0; i < count; ++i) {
      // Division is used because a right shift would round down: -3 at gain 0x400000 is -1.5 and
      // becomes -1, where a shift gives -2.
      const int64_t q = (static_cast<int64_t>(source[i]) * gain) / kUnityQ23;
      destination[i] = static_cast<int32_t>(static_cast<uint32_t>(destination[i]) + static_cast<uint32_t>(q));
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // With gain 2^40 and source 3 the quotient is 3 * 2^17 = 393216; its low 32 bits are what gets
    // added.
    const __int128 q = (static_cast<__int128>(source[i]) * gain) / kUnityQ23;
    destination[i] = static_cast<int32_t>(static_cast<uint32_t>(destination[i]) + static_cast<uint32_t>(q));
  }
}

void mix_in_float(float* __restrict destination, const float* __restrict source, uint32_t count, int64_t gain) {
  if (gain == kUnityQ23) {
    for (uint32_t i = 0; i < count; ++i) destination[i] = source[i] + destination[i];
    return;
  }
  const float f = static_cast<float>(gain) * 0x1p-23F;
  for (uint32_t i = 0; i < count; ++i) destination[i] = f * source[i] + destination[i];
}

float gain_factor(int64_t q23, bool attenuation_only) {
  float g = static_cast<float>(q23) * 0x1p-23F;
  if (attenuation_only && g > 1.0F) g = 1.0F;
  return g;
}

void apply_gain(int32_t* __restrict out, const int32_t* __restrict in, uint64_t count, float g) {
  // A float holds 24 significant bits, so even g = 1 can alter large samples: 2^24 + 1 comes out
  // as 2^24.
  for (uint64_t i = 0; i < count; ++i) out[i] = saturate_to_int32(static_cast<float>(in[i]) * g);
}

void apply_gain(float* __restrict out, const float* __restrict in, uint64_t count, float g) {
  for (uint64_t i = 0; i < count; ++i) out[i] = g * in[i];
}

void fill_ramp(float* ramp, uint64_t m, float from, float to) {
  // Without this return, m - 1 below would wrap and the write would land far outside the ramp.
  if (m == 0) return;
  const float d = (to - from) / static_cast<float>(m);
  float v = from;
  // From 0.5 to 1.0 in 4 steps d is 0.125: the loop writes 0.625, 0.75 and 0.875. The last value
  // is assigned, not summed, so rounding errors in v cannot move the end point.
  for (uint64_t t = 0; t + 1 < m; ++t) {
    v += d;
    ramp[t] = v;
  }
  ramp[m - 1] = to;
}

void apply_ramp(int32_t* __restrict out, const int32_t* __restrict in, const float* __restrict ramp, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) out[i] = saturate_to_int32(ramp[i] * static_cast<float>(in[i]));
}

void apply_ramp(float* __restrict out, const float* __restrict in, const float* __restrict ramp, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) out[i] = ramp[i] * in[i];
}

}  // namespace vimo::v3denc::v1::task::zu::gains
