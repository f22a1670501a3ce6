/*
 * Checks the analyser on small synthetic frames whose window, reflection coefficients or gain can
 * be worked out by hand, and that it refuses a frame that is too short.
 */
#include "v3denc/task/generic/lpc_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::zu::lpc {
namespace {

// For five samples the symmetric window is 0.5 - 0.5 cos(2 pi i / 4), which gives 0, 0.5, 1, 0.5,
// 0.
TEST(LpcAnalyzer, HannWindow) {
  Analyzer a;
  const std::vector<float> x(5, 1.0F);
  ASSERT_TRUE(a.compute(x.data(), x.size(), 1));
  const std::vector<double>& w = a.window();
  ASSERT_EQ(w.size(), 5U);
  EXPECT_NEAR(w[0], 0.0, 1e-15);
  EXPECT_NEAR(w[1], 0.5, 1e-15);
  EXPECT_NEAR(w[2], 1.0, 1e-15);
  EXPECT_NEAR(w[3], 0.5, 1e-15);
  EXPECT_NEAR(w[4], 0.0, 1e-15);
}

// Silence has zero energy, yet the analysis must succeed: each of the four coefficients gets index
// 32 and the gain is exactly 1, not 0 / 0.
TEST(LpcAnalyzer, SilentFrameQuantisesToLevelZero) {
  Analyzer a;
  const std::vector<int32_t> x(64, 0);
  ASSERT_TRUE(a.compute(x.data(), x.size(), 4));
  std::vector<int32_t> indices;
  ASSERT_TRUE(a.quantize(indices));
  EXPECT_EQ(indices, std::vector<int32_t>(4, 32));
  EXPECT_EQ(a.prediction_gain(), 1.0);
}

TEST(LpcAnalyzer, FrameShorterThanTheOrderFails) {
  Analyzer a;
  const std::vector<int32_t> x(3, 100);
  EXPECT_FALSE(a.compute(x.data(), x.size(), 4));
}

// Alternating signs make neighbouring products negative, so the lag-one ratio is negative too.
// This pins the sign convention: the coefficient is +r[1] / r[0].
TEST(LpcAnalyzer, FirstOrderIsTheLagOneRatio) {
  Analyzer a;
  std::vector<int32_t> x(32);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i % 2 == 0 ? 1 : -1) * static_cast<int32_t>(1000 + 37 * i);
  ASSERT_TRUE(a.compute(x.data(), x.size(), 1));
  const std::vector<double>& r = a.autocorrelation();
  EXPECT_DOUBLE_EQ(a.reflection_coefficients()[0], r[1] / r[0]);
  EXPECT_LT(a.reflection_coefficients()[0], -0.5);
  EXPECT_DOUBLE_EQ(a.prediction_gain(), r[0] / a.solver().errors[1]);
}

TEST(LpcAnalyzer, PredictableSignalHasLargeGainAndWindowIsKept) {
  Analyzer a;
  std::vector<float> x(256);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  ASSERT_TRUE(a.compute(x.data(), x.size(), 2));
  EXPECT_GT(a.prediction_gain(), 100.0);
  // An equal data pointer after a second frame of the same length shows that the window buffer was
  // not reallocated.
  const double* window = a.window().data();
  ASSERT_TRUE(a.compute(x.data(), x.size(), 2));
  EXPECT_EQ(a.window().data(), window);
}

}  // namespace
}  // namespace vimo::zu::lpc
