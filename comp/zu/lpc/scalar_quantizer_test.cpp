/*
 * Checks the nearest-level quantiser where its index changes: on a midpoint, one float to either
 * side, and for NaN, infinity and values outside the table. Expected indices are either written
 * out by hand or taken from a plain linear count of thresholds, which shares no code with the
 * halving search. One further case uses a memory manager that cannot supply the thresholds and
 * expects an error instead of an index.
 */
#include "comp/zu/lpc/scalar_quantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comp/zu/lpc/analyzer.h"

namespace vimo::zu {
namespace comp_zu_lpc_scalar_quantizer_test {

TEST(ScalarQuantizer, MidpointsDecideAndTiesGoUp) {
  static const float levels[3] = {-1.0F, 0.0F, 1.0F};
  ScalarQuantizer<3> q(levels);
  ASSERT_TRUE(q.ready());
  EXPECT_EQ(q.thresholds()[0], -0.5);
  EXPECT_EQ(q.thresholds()[1], 0.5);
  struct Case {
    float x;
    uint32_t index;
  };
  // NaN fails the search's less-than tests, so it walks to the last threshold and adds one, giving
  // 2. 0.49 has only the threshold -0.5 at or below it, hence 1.
  const Case cases[] = {{0.5F, 2},
                        {-0.5F, 1},
                        {-0.7F, 0},
                        {-5.0F, 0},
                        {5.0F, 2},
                        {0.49F, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 2},
                        {-std::numeric_limits<float>::infinity(), 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(q.quantize(c.x));
    EXPECT_EQ(q.index(), c.index) << c.x;
    EXPECT_EQ(q.level(), levels[c.index]);
  }
}

TEST(ScalarQuantizer, ReflectionLevels) {
  const auto& levels = lpc::reflection_levels();
  EXPECT_EQ(levels[32], 0.0F);
  EXPECT_EQ(levels[0], -0.999329329F);
  EXPECT_EQ(levels[63], 0.999138832F);
  EXPECT_EQ(levels[28], -0.462117195F);
  // Strict ascent is what lets the search discard half of the thresholds on one comparison.
  for (int i = 1; i < 64; ++i) EXPECT_LT(levels[i - 1], levels[i]);
  // The listed values are the normative ones; they follow tanh(k / 8) closely.
  for (int k = -32; k <= 31; ++k) EXPECT_NEAR(levels[32 + k], std::tanh(k / 8.0), 1e-7) << k;

  ScalarQuantizer64 q(levels.data());
  struct Case {
    float x;
    uint32_t index;
  };
  // Halving is exact in binary, so rounding after it gives the same float as halving the
  // constructor's rounded sum. The value lands on thresholds()[40] itself, and the tie goes up to
  // 41.
  const float mid = static_cast<float>(static_cast<double>(levels[40] + levels[41]) / 2.0);
  const Case cases[] = {{-0.5F, 28}, {0.0F, 32}, {1.0F, 63}, {-1.0F, 0}, {std::numeric_limits<float>::quiet_NaN(), 63},
                        {mid, 41}};
  for (const Case& c : cases) {
    ASSERT_TRUE(q.quantize(c.x));
    EXPECT_EQ(q.index(), c.index) << c.x;
  }
}

// On, just below and just above every threshold of the reflection levels,
// and of an even count of levels, the index is the count of thresholds at or
// below the value.
template <size_t N>
void expect_counts_of_thresholds(const float* levels) {
  ScalarQuantizer<N> q(levels);
  ASSERT_TRUE(q.ready());
  const auto& t = q.thresholds();
  for (size_t j = 0; j + 1 < N; ++j) {
    // A threshold is half of a float sum, so for these levels the cast back to float loses nothing
    // and the value is a true tie.
    const auto on = static_cast<float>(t[j]);
    for (const float x : {on, std::nextafter(on, -2.0F), std::nextafter(on, 2.0F)}) {
      uint32_t count = 0;
      for (size_t i = 0; i + 1 < N; ++i) count += t[i] <= static_cast<double>(x) ? 1 : 0;
      ASSERT_TRUE(q.quantize(x));
      EXPECT_EQ(q.index(), count) << N << " levels, x " << x;
    }
  }
}

TEST(ScalarQuantizer, EveryThresholdDecidesAsACount) {
  expect_counts_of_thresholds<64>(lpc::reflection_levels().data());
  // Five thresholds shrink unevenly in the search (5, 3, 2, 1), while two levels leave one
  // threshold and skip the loop.
  float even[6] = {-1.0F, -0.25F, 0.0F, 0.125F, 0.5F, 1.0F};
  expect_counts_of_thresholds<6>(even);
  float two[2] = {0.0F, 1.0F};
  expect_counts_of_thresholds<2>(two);
}

TEST(ScalarQuantizer, MissingThresholdsAreAnErrorNotLevelZero) {
  static const float levels[3] = {-1.0F, 0.0F, 1.0F};
  ScalarQuantizer<3> q(levels, memory::Manager{});
  EXPECT_FALSE(q.ready());
  EXPECT_FALSE(q.quantize(0.9F));
}

}  // namespace comp_zu_lpc_scalar_quantizer_test
}  // namespace vimo::zu
