/*
 * Orders floats with a tolerance, and pairs by integer first.
 */
#include "v3denc/core/util/compare.h"

#include <cmath>

namespace vimo::v3denc::v1::util {

int compare_float(float a, float b) {
  // Equality is tested separately because subtracting equal infinities gives NaN.
  if (a == b || std::fabs(a - b) < 1e-5f) return 0;
  return b > a ? -1 : 1;
}

int compare_int_then_float(const IntThenFloat& a, const IntThenFloat& b) {
  if (a.integer != b.integer) return a.integer < b.integer ? -1 : 1;
  return compare_float(a.value, b.value);
}

}  // namespace vimo::v3denc::v1::util
