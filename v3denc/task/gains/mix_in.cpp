#include "v3denc/task/gains/mix_in.h"

#include <algorithm>

#include "comp/zu/mix/sample_gain.h"
#include "comp/zu/sasc/sample_conversion.h"
#include "core/std/vector_clones.h"

namespace vimo::v3denc::v1::task::zu::gains {

using vimo::zu::saturate_to_int32;

// The decoder's stream mixing does exactly this; one kernel serves both.
void mix_in_int(int32_t* destination, const int32_t* source, uint32_t count, int64_t gain) {
  vimo::zu::mix_in_int_q23(destination, source, count, gain);
}

void mix_in_float(float* destination, const float* source, uint32_t count, int64_t gain) {
  vimo::zu::mix_in_float_q23(destination, source, count, gain);
}

float gain_factor(int64_t q23, bool attenuation_only) {
  float g = static_cast<float>(q23) * 0x1p-23F;
  if (attenuation_only && g > 1.0F) g = 1.0F;
  return g;
}

// Built also for AVX2, taken when the processor has it: the baseline has no
// 32-bit minimum and maximum instructions, so the unity-gain scan that every
// lossless block of every stream goes through was an emulation there.
VIMO_VECTOR_CLONES void apply_gain(int32_t* __restrict out, const int32_t* __restrict in, uint64_t count, float g) {
  if (g == 1.0F) {
    // Unity gain: an integer of at most 25 significant bits goes to float
    // and back unchanged, so such a block is copied as it stands, its range
    // checked in the same pass; a block past that range is written again
    // below.
    int32_t low = 0;
    int32_t high = 0;
    for (uint64_t i = 0; i < count; ++i) {
      const int32_t v = in[i];
      out[i] = v;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    if (low >= -(int32_t{1} << 24) && high <= (int32_t{1} << 24)) return;
  }
  for (uint64_t i = 0; i < count; ++i) out[i] = saturate_to_int32(static_cast<float>(in[i]) * g);
}

void apply_gain(float* __restrict out, const float* __restrict in, uint64_t count, float g) {
  for (uint64_t i = 0; i < count; ++i) out[i] = g * in[i];
}

void fill_ramp(float* ramp, uint64_t m, float from, float to) {
  if (m == 0) return;
  const float d = (to - from) / static_cast<float>(m);
  float v = from;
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
