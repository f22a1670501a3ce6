/*
 * Compares the recursion with an independent solution of the same equations and with small
 * sequences that can be worked by hand. One helper makes a repeatable autocorrelation and the
 * other solves the normal equations by elimination. The remaining cases cover silence, order zero,
 * early stops, reuse of one solver at a lower order, and a matrix that cannot be allocated.
 */
#include "comp/zu/lpc/solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::zu::lpc {
namespace comp_zu_lpc_solver_test {

// Autocorrelation of a short deterministic signal (a stable process).
std::vector<double> autocorrelation(size_t order) {
  // The feedback 1.2 and -0.5 puts the poles at radius sqrt(0.5), about 0.71, so the signal stays
  // bounded. The lag sums are not divided by their lengths: plain sums over a finite signal keep
  // the reflection coefficients below 1 in magnitude, and the recursion can run to full order.
  std::vector<double> x(256);
  double a = 0.0;
  double b = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double noise = std::sin(static_cast<double>(i * i) * 0.37) + 0.3 * std::cos(static_cast<double>(i) * 1.9);
    const double v = noise + 1.2 * a - 0.5 * b;
    b = a;
    a = v;
    x[i] = v;
  }
  std::vector<double> r(order + 1, 0.0);
  for (size_t k = 0; k <= order; ++k)
    for (size_t j = 0; j + k < x.size(); ++j) r[k] += x[j] * x[j + k];
  return r;
}

// The normal equations sum_j a_j r|i-j| = r_i solved by Gaussian elimination.
std::vector<double> direct_solution(const std::vector<double>& r) {
  const size_t p = r.size() - 1;
  // Column p holds the right-hand side, so elimination updates it along with the matrix.
  std::vector<std::vector<double>> m(p, std::vector<double>(p + 1));
  for (size_t i = 0; i < p; ++i) {
    for (size_t j = 0; j < p; ++j) m[i][j] = r[i > j ? i - j : j - i];
    m[i][p] = r[i + 1];
  }
  // No rows are exchanged: the autocorrelation matrix is positive definite, so its pivots stay
  // positive. Other input could divide by zero here.
  for (size_t c = 0; c < p; ++c) {
    for (size_t i = c + 1; i < p; ++i) {
      const double f = m[i][c] / m[c][c];
      for (size_t j = c; j <= p; ++j) m[i][j] -= f * m[c][j];
    }
  }
  std::vector<double> a(p);
  // The test decrements after comparing, so the unsigned index runs from p - 1 down to 0 without
  // wrapping.
  for (size_t i = p; i-- > 0;) {
    double s = m[i][p];
    for (size_t j = i + 1; j < p; ++j) s -= m[i][j] * a[j];
    a[i] = s / m[i][i];
  }
  return a;
}

TEST(LpcSolver, SilentInputGivesZeroPredictor) {
  Solver s;
  // r[0] alone decides silence; the non-zero later lags are ignored.
  ASSERT_TRUE(s.solve({0.0, 0.3, 0.1, 0.2}));
  EXPECT_EQ(s.coefficients, std::vector<double>(3, 0.0));
  EXPECT_EQ(s.reflection_coefficients, std::vector<double>(3, 0.0));
  EXPECT_EQ(s.order_reached, 0U);
}

TEST(LpcSolver, OrderZero) {
  Solver s;
  ASSERT_TRUE(s.solve({2.5}));
  EXPECT_TRUE(s.coefficients.empty());
  EXPECT_TRUE(s.reflection_coefficients.empty());
  EXPECT_EQ(s.errors, std::vector<double>{2.5});
  EXPECT_EQ(s.order_reached, 0U);
  EXPECT_FALSE(s.solve({}));
}

TEST(LpcSolver, FirstOrderProcess) {
  Solver s;
  // Stage one gives k = 0.5 and error 1 - 0.25 = 0.75. Stage two gives k = (0.25 - 0.5 * 0.5) /
  // 0.75 = 0, which leaves the error at 0.75 and does not stop the recursion, so the order reached
  // is 2.
  ASSERT_TRUE(s.solve({1.0, 0.5, 0.25}));
  EXPECT_DOUBLE_EQ(s.coefficients[0], 0.5);
  EXPECT_DOUBLE_EQ(s.coefficients[1], 0.0);
  EXPECT_DOUBLE_EQ(s.reflection_coefficients[0], 0.5);
  EXPECT_DOUBLE_EQ(s.errors[2], 0.75);
  EXPECT_EQ(s.order_reached, 2U);
}

TEST(LpcSolver, MatchesTheNormalEquationsAndErrorProduct) {
  const std::vector<double> r = autocorrelation(8);
  Solver s;
  ASSERT_TRUE(s.solve(r));
  ASSERT_EQ(s.order_reached, 8U);
  const std::vector<double> expected = direct_solution(r);
  for (size_t j = 0; j < 8; ++j) EXPECT_NEAR(s.coefficients[j], expected[j], 1e-9) << j;
  double product = r[0];
  for (double k : s.reflection_coefficients) product *= 1.0 - k * k;
  EXPECT_NEAR(s.errors[8], product, 1e-9 * r[0]);
  EXPECT_EQ(s.rows, 8U);
  EXPECT_EQ(s.cols, 8U);
}

TEST(LpcSolver, EarlyStopsLeaveNoPredictor) {
  struct Case {
    std::vector<double> r;
    uint64_t reached;
    std::vector<double> reflection;
  };
  // In the third case k1 = 0.5 leaves an error of 0.75, then k2 = (1 - 0.25) / 0.75 = 1 stops at
  // order 1. The first reflection coefficient survives, but the predictor is all zero because the
  // last matrix row was never written.
  const Case cases[] = {
      {{1.0, 1.0, 0.5}, 0, {0.0, 0.0}},            // |k1| = 1
      {{1.0, -1.5, 0.5}, 0, {0.0, 0.0}},           // |k1| > 1
      {{1.0, 0.5, 1.0, 0.0}, 1, {0.5, 0.0, 0.0}},  // k2 = 1
  };
  for (const Case& c : cases) {
    Solver s;
    ASSERT_TRUE(s.solve(c.r));
    EXPECT_EQ(s.order_reached, c.reached);
    EXPECT_EQ(s.reflection_coefficients, c.reflection);
    EXPECT_EQ(s.coefficients, std::vector<double>(c.r.size() - 1, 0.0));
  }
}

TEST(LpcSolver, LowerOrderAfterHigherLeavesNothingStaleAndDoesNotAllocate) {
  Solver s;
  ASSERT_TRUE(s.solve(autocorrelation(16)));
  const double* storage = s.matrix.data();
  ASSERT_EQ(s.matrix.capacity(), 256U);

  ASSERT_TRUE(s.solve(autocorrelation(8)));
  Solver fresh;
  ASSERT_TRUE(fresh.solve(autocorrelation(8)));
  // Exact equality is intended: both solvers do the same arithmetic, so a difference would mean
  // leftovers from order 16.
  EXPECT_EQ(s.coefficients, fresh.coefficients);
  EXPECT_EQ(s.reflection_coefficients, fresh.reflection_coefficients);
  EXPECT_EQ(s.matrix.data(), storage);
  EXPECT_EQ(s.matrix.capacity(), 256U);
}

TEST(LpcSolver, MissingMatrixStorageFailsAndKeepsTheLastResult) {
  Solver s{memory::Manager{}};
  s.coefficients = {7.0};
  s.order_reached = 3;
  EXPECT_FALSE(s.solve({1.0, 0.5}));
  EXPECT_EQ(s.coefficients, std::vector<double>{7.0});
  EXPECT_EQ(s.order_reached, 3U);
  // The reflection list is resized before the matrix is reserved, so unlike the two fields above
  // it does change on this failure.
  EXPECT_EQ(s.reflection_coefficients.size(), 1U);
}

}  // namespace comp_zu_lpc_solver_test
}  // namespace vimo::zu::lpc
