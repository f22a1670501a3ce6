#pragma once

#include <cstdint>

namespace vimo::frames {

// Floor and ceiling of a / b for b != 0, exact for either sign: built-in
// division truncates toward zero, which is the ceiling of a negative quotient
// and the floor of a positive one. Block, unit and slot positions before the
// origin are negative, so their block index needs the floor.
[[nodiscard]] constexpr int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return a % b != 0 && ((a < 0) != (b < 0)) ? q - 1 : q;
}
[[nodiscard]] constexpr int64_t ceil_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return a % b != 0 && ((a < 0) == (b < 0)) ? q + 1 : q;
}

// Counts and lengths. No overflow near the largest value, unlike
// (a + b - 1) / b.
[[nodiscard]] constexpr uint64_t floor_div(uint64_t a, uint64_t b) { return a / b; }
[[nodiscard]] constexpr uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace vimo::frames
