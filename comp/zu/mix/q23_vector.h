#pragma once
// Eight Q23 quotients at a time with AVX2 (the same bits as
// q23_quotient_low): the even and odd lanes are multiplied separately into
// 64-bit products, biased, and their bits 23 .. 54 put back into 32-bit
// lanes with shifts and one blend, which keeps the shuffle unit nearly idle.
// Callers check the processor (cpu::has_avx2) before they call these.

#include <cstdint>

#include "core/std/vector_clones.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VIMO_Q23_AVX2 1

namespace vimo::zu::q23_avx2 {

struct Gain {
  __m256i even;  // the gain in every 32-bit lane
  __m256i bias_mask;
};

[[gnu::target("avx2")]] inline Gain make_gain(int32_t gain) {
  return {_mm256_set1_epi32(gain), _mm256_set1_epi32(0x7FFFFF)};
}

[[gnu::target("avx2")]] inline __m256i quotients(__m256i s, const Gain& g) {
  const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(_mm256_xor_si256(s, g.even), 31), g.bias_mask);
  const __m256i low_mask = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(s, g.even), _mm256_and_si256(bias, low_mask));
  const __m256i odd = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(s, 32), g.even), _mm256_srli_epi64(bias, 32));
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 23), _mm256_slli_epi64(odd, 9), 0xAA);
}

}  // namespace vimo::zu::q23_avx2
#endif
