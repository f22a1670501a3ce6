/*
 * Checks the rounding divisions against literal results, for signed operands of either sign and
 * for unsigned values up to the largest.
 */
#include "core/audio/frame_arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vimo::frames {
namespace core_audio_frame_arithmetic_test {

TEST(FrameArithmetic, FloorAndCeilingForEverySign) {
  struct Case {
    int64_t a, b, floor, ceil;
  };
  // Each row is a, b, floor, ceiling. -1 / 1024 truncates to 0, yet its floor is -1: the frame
  // just before the origin belongs to block -1.
  const Case cases[] = {
      {7, 2, 3, 4},    {-7, 2, -4, -3}, {7, -2, -4, -3},   {-7, -2, 3, 4},  {6, 3, 2, 2},
      {-6, 3, -2, -2}, {0, 5, 0, 0},    {-1, 1024, -1, 0}, {1, 1024, 0, 1}, {-1024, 1024, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floor_div(c.a, c.b), c.floor) << c.a << " / " << c.b;
    EXPECT_EQ(ceil_div(c.a, c.b), c.ceil) << c.a << " / " << c.b;
  }
}

TEST(FrameArithmetic, UnsignedCeilingDoesNotOverflowNearTheTop) {
  constexpr uint64_t top = std::numeric_limits<uint64_t>::max();
  // The largest value is odd, so the result is 2^63; adding b - 1 first would wrap to 0.
  EXPECT_EQ(ceil_div(uint64_t{top}, uint64_t{2}), top / 2 + 1);
  EXPECT_EQ(ceil_div(uint64_t{10}, uint64_t{5}), 2u);
  EXPECT_EQ(ceil_div(uint64_t{11}, uint64_t{5}), 3u);
  EXPECT_EQ(floor_div(uint64_t{11}, uint64_t{5}), 2u);
  static_assert(ceil_div(int64_t{-5}, int64_t{2}) == -2 && floor_div(int64_t{-5}, int64_t{2}) == -3);
}

}  // namespace core_audio_frame_arithmetic_test
}  // namespace vimo::frames
