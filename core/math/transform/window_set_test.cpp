#include "core/math/transform/window_set.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vimo::filter_bank::lapped_transform::block_switching::window {
namespace core_math_transform_window_set_test {

TEST(BlockSwitchingWindowSet, LongShortStartAndStop) {
  SineSet set;
  ASSERT_EQ(set.initialize(2048, 256, memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(set.transition, 1600U);
  const auto& lw = set.windows[kLong];
  const auto& sw = set.windows[kShort];
  const auto& start = set.windows[kLongStart];
  const auto& stop = set.windows[kLongStop];
  ASSERT_EQ(lw.size(), 2048U);
  ASSERT_EQ(sw.size(), 256U);
  for (uint64_t k = 0; k < 2048; ++k) {
    EXPECT_EQ(lw[k], lw[2047 - k]) << k;  // exactly symmetric
    EXPECT_NEAR(lw[k], std::sin(M_PI * (k + 0.5) / 2048), 1e-6) << k;
  }
  for (uint64_t k = 0; k < 1024; ++k) EXPECT_EQ(start[k], lw[k]) << k;
  for (uint64_t k = 1024; k < 1472; ++k) EXPECT_EQ(start[k], 1.0F) << k;
  for (uint64_t k = 0; k < 128; ++k) EXPECT_EQ(start[1472 + k], sw[128 + k]) << k;
  for (uint64_t k = 1600; k < 2048; ++k) EXPECT_EQ(start[k], 0.0F) << k;
  for (uint64_t k = 0; k < 2048; ++k) EXPECT_EQ(stop[k], start[2047 - k]) << k;
  const Span want[] = {{0, 2048}, {0, 256}, {0, 1600}, {448, 2048}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(set.spans[i].begin, want[i].begin) << i;
    EXPECT_EQ(set.spans[i].end, want[i].end) << i;
  }
  // Built once only.
  EXPECT_EQ(set.initialize(2048, 256, memory::Manager::heap()), VIMO_RC_ERROR);
}

TEST(BlockSwitchingWindowSet, RefusedLengths) {
  // Lengths that are not multiples of 4, and a short window longer than the
  // long one (its start window would not fit).
  for (const auto& [n, m] : {std::pair<uint64_t, uint64_t>{2050, 256}, {2048, 258}, {256, 2048}}) {
    SineSet set;
    EXPECT_EQ(set.initialize(n, m, memory::Manager::heap()), VIMO_RC_ERROR) << n << " " << m;
    EXPECT_EQ(set.window_count, 0U);
    EXPECT_EQ(set.long_length, 0U);
  }
}

}  // namespace core_math_transform_window_set_test
}  // namespace vimo::filter_bank::lapped_transform::block_switching::window
