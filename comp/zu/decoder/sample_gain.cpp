/*
 * Scales integer and float samples in place by Q23 gains and shifts object positions within their
 * bounds. scale_int_q23 picks the narrowest arithmetic the gain allows: 32-bit kernels, with AVX2
 * where the CPU has it, then 64-bit products, then 128-bit ones. All these paths truncate toward
 * zero and keep the low 32 bits, so the choice does not change the result.
 */
#include "comp/zu/decoder/sample_gain.h"

#include <algorithm>
#include <cstdint>

#include "comp/zu/decoder/q23_vector.h"
#include "comp/zu/mix/gain_q23.h"
#include "core/std/vector_clones.h"

namespace vimo::zu::decoder {

namespace {

void scale_int_narrow(int32_t* __restrict samples, uint64_t count, int32_t gain) {
  for (uint64_t i = 0; i < count; ++i) samples[i] = static_cast<int32_t>(q23_quotient_low(samples[i], gain));
}

#ifdef VIMO_Q23_AVX2
[[gnu::target("avx2")]] void scale_int_narrow_avx2(int32_t* samples, uint64_t count, int32_t gain) {
  const q23_avx2::Gain g = q23_avx2::make_gain(gain);
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(samples + i);
    _mm256_storeu_si256(p, q23_avx2::quotients(_mm256_loadu_si256(p), g));
  }
  // The scalar kernel finishes the last 0 to 7 samples.
  scale_int_narrow(samples + i, count - i, gain);
}
#endif

VIMO_VECTOR_CLONES void scale_float_kernel(float* __restrict samples, uint64_t count, float factor) {
  for (uint64_t i = 0; i < count; ++i) samples[i] *= factor;
}

}  // namespace

void scale_int_q23(int32_t* samples, uint32_t count, int64_t gain) {
  if (gain == kQ23Unity || samples == nullptr) return;
  if (gain >= INT32_MIN && gain <= INT32_MAX) {
#ifdef VIMO_Q23_AVX2
    // Asked at run time, because the AVX2 kernel would fault on a CPU without those instructions.
    if (cpu::has_avx2()) {
      scale_int_narrow_avx2(samples, count, static_cast<int32_t>(gain));
      return;
    }
#endif
    scale_int_narrow(samples, count, static_cast<int32_t>(gain));
  } else if (gain > -(int64_t{1} << 32) && gain < (int64_t{1} << 32)) {
    // |s x gain| < 2^63: the product still fits 64 bits.
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t q = int64_t{samples[i]} * gain / kQ23Unity;
      // Going through unsigned keeps the low 32 bits: sample 2^23 at gain 2^31 gives 2^31, stored
      // as INT32_MIN.
      samples[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      const __int128 p = static_cast<__int128>(samples[i]) * gain / kQ23Unity;
      samples[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p)));
    }
  }
}

void scale_float_q23(float* samples, uint32_t count, int64_t gain) {
  if (samples == nullptr) return;
  scale_float_kernel(samples, count, static_cast<float>(gain) * (1.0F / 8388608.0F));
}

void offset_position(vimo_zu_schema_Position_t& position, const vimo_zu_schema_Position_t& offset) {
  // A NaN sum becomes 1, since std::min returns its first argument when the comparison is false.
  position.x = std::max(-1.0F, std::min(1.0F, position.x + offset.x));
  position.y = std::max(-1.0F, std::min(1.0F, position.y + offset.y));
  position.z = std::max(-1.0F, std::min(1.0F, position.z + offset.z));
}

}  // namespace vimo::zu::decoder
