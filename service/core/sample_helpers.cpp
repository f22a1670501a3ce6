#include "service/core/sample_helpers.h"

#include <algorithm>
#include <cmath>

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

float takeLeftJustifiedSamples(std::int32_t* samples, float* floats, std::size_t count) {
  constexpr float scale = 1.0f / 2147483648.0f;  // 2^-31
  float peak = 0.0f;
  std::size_t i = 0;
#if defined(__SSE2__)
  // A session's frame goes through here once: the four passes it replaces
  // (to float, the mix, the peak, back to 24 bits) each ran over it.
  const __m128 factor = _mm_set1_ps(scale);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 a = _mm_setzero_ps();
  __m128 b = _mm_setzero_ps();
  const auto take4 = [&](std::size_t at, __m128& lane) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + at));
    const __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(v), factor);
    _mm_storeu_ps(floats + at, x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + at), _mm_srai_epi32(v, 8));
    lane = _mm_max_ps(_mm_and_ps(x, magnitude), lane);
  };
  for (; i + 8 <= count; i += 8) {
    take4(i, a);
    take4(i + 4, b);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, _mm_max_ps(a, b));
  peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
  for (; i < count; ++i) {
    const std::int32_t v = samples[i];
    floats[i] = static_cast<float>(v) * scale;
    samples[i] = v >> 8;
    peak = std::max(peak, std::fabs(floats[i]));
  }
  return peak;
}
