#pragma once
// Comparisons of float settings that tolerate rounding noise.

#include <cstdint>

namespace vimo::v3denc::v1::util {

// 0 when a and b differ by less than 1e-5; -1 when b is the larger, else 1.
int compare_float(float a, float b);

struct IntThenFloat {
  int32_t integer = 0;
  float value = 0.0f;
};
// By the integer first, then by compare_float.
int compare_int_then_float(const IntThenFloat& a, const IntThenFloat& b);

}  // namespace vimo::v3denc::v1::util
