#include "service/core/sample_helpers.h"

void int24ToFloat(const std::int32_t* source, float* destination, std::size_t count) {
  constexpr float scale = 1.0f / 8388608.0f;  // 2^-23
  for (std::size_t i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i]) * scale;
}
