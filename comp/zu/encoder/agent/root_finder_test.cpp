#include "comp/zu/encoder/agent/root_finder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vimo::zu::encoder::agent {
namespace comp_zu_encoder_agent_root_finder_test {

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

}  // namespace comp_zu_encoder_agent_root_finder_test
}  // namespace vimo::zu::encoder::agent

namespace vimo::zu::encoder::agent {
namespace comp_zu_encoder_agent_root_finder_test {

TEST(AgentRootFinder, FirstStepsAndTheZeroError) {
  struct Case {
    double x, value, reference, next;
  };
  // No point yet: x − 5e; the reference is subtracted from the value.
  for (const Case& c : {Case{0.0, 0.5, 0.0, -2.5}, Case{1.0, 3.0, 2.0, -4.0}, Case{2.0, -1.0, 0.0, 7.0}}) {
    RootFinder r;
    EXPECT_DOUBLE_EQ(r.next(c.x, c.value, c.reference), c.next) << c.x << " " << c.value;
  }
  RootFinder zero;
  EXPECT_DOUBLE_EQ(zero.next(3.0, 0.0), 3.0);
  EXPECT_TRUE(zero.has_positive);
  EXPECT_FALSE(zero.has_negative);
  EXPECT_EQ(zero.last_side, 1u);
}

}  // namespace comp_zu_encoder_agent_root_finder_test
}  // namespace vimo::zu::encoder::agent
