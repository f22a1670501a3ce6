#include "service/core/sample_helpers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void int24ToFloat(const std::int32_t* source, float* destination, std::size_t count) {
  constexpr float scale = 1.0f / 8388608.0f;  // 2^-23
  for (std::size_t i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i]) * scale;
}

void floatToInt24(const float* source, std::int32_t* destination, std::size_t count) {
  // Clamped to [-1, 1 - 2^-23] before the conversion; a NaN becomes -1.0.
  constexpr float largest = 8388607.0f / 8388608.0f;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four lanes at a time: a frame of a session holds thousands of samples.
  const __m128 low = _mm_set1_ps(-1.0f);
  const __m128 high = _mm_set1_ps(largest);
  const __m128 scale = _mm_set1_ps(8388608.0f);
  const auto convert4 = [&](std::size_t at) {
    // maxps answers its second operand for a NaN.
    const __m128 x = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + at), low), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + at), _mm_cvttps_epi32(_mm_mul_ps(x, scale)));
  };
  for (; i + 16 <= count; i += 16) {
    convert4(i);
    convert4(i + 4);
    convert4(i + 8);
    convert4(i + 12);
  }
  for (; i + 4 <= count; i += 4) convert4(i);
#endif
  for (; i < count; ++i) {
    const float x = source[i];
    const float clamped = x > -1.0f ? (x < largest ? x : largest) : -1.0f;
    destination[i] = static_cast<std::int32_t>(clamped * 8388608.0f);
  }
}
