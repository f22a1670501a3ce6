#include "comp/zu/encoder/agent/root_finder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vimo::zu::encoder::agent {
namespace {

TEST(AgentRootFinder, DefaultSlopeThenSecantThenFalsePosition) {
  RootFinder r;
  // First point: the default slope 0.2.
  EXPECT_DOUBLE_EQ(r.next(10.0, 1.0), 10.0 - 1.0 / 0.2);
  EXPECT_TRUE(r.last_slope_was_default);
  // Same side again with a positive secant slope: (0.5 - 1) / (5 - 10) = 0.1.
  EXPECT_DOUBLE_EQ(r.next(5.0, 0.5), 5.0 - 0.5 / 0.1);
  EXPECT_FALSE(r.last_slope_was_default);
  // A point on the other side: interpolate between (5, 0.5) and (0, -0.5).
  EXPECT_DOUBLE_EQ(r.next(0.0, -0.5), (0.0 * 0.5 - (-0.5) * 5.0) / (0.5 - (-0.5)));
  // Negative again: the positive side's error is halved (0.25).
  EXPECT_DOUBLE_EQ(r.next(2.0, -0.1), (2.0 * 0.25 - (-0.1) * 5.0) / (0.25 - (-0.1)));
}

TEST(AgentRootFinder, NonPositiveSlopesHalveTheDefault) {
  RootFinder r;
  EXPECT_DOUBLE_EQ(r.next(0.0, 1.0), -5.0);
  // Error grew while x fell: slope -ve, so half the last default slope.
  EXPECT_DOUBLE_EQ(r.next(-5.0, 2.0), -5.0 - 2.0 / 0.1);
  EXPECT_DOUBLE_EQ(r.next(-25.0, 3.0), -25.0 - 3.0 / 0.05);
  r.reset();
  EXPECT_DOUBLE_EQ(r.next(0.0, 1.0), -5.0);  // the default slope again
  // A NaN error counts as the positive side.
  RootFinder n;
  EXPECT_TRUE(std::isnan(n.next(1.0, NAN)));
  EXPECT_TRUE(n.has_positive);
}

}  // namespace
}  // namespace vimo::zu::encoder::agent
