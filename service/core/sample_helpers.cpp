#include "service/core/sample_helpers.h"

#include <algorithm>

void int24ToFloat(const std::int32_t* source, float* destination, std::size_t count) {
  constexpr float scale = 1.0f / 8388608.0f;  // 2^-23
  for (std::size_t i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i]) * scale;
}

void floatToInt24(const float* source, std::int32_t* destination, std::size_t count) {
  // Clamped before the conversion (a NaN becomes -1.0), which keeps the loop
  // free of branches.
  constexpr float largest = 8388607.0f / 8388608.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const float x = std::min(largest, std::max(-1.0f, source[i]));
    destination[i] = static_cast<std::int32_t>(x * 8388608.0f);
  }
}
