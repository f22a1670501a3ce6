#include "comp/zu/lpc/analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vimo::zu::lpc {
namespace comp_zu_lpc_analyzer_test {

// The autocorrelation equals the lag-by-lag sequential sums bit for bit
// (the analysis decides written coefficients) for every order up to 24 and
// frames shorter and longer than the lags, and orders beyond the lanes.
TEST(LpcAnalyzer, AutocorrelationIsTheSequentialSumOfEveryLag) {
  std::mt19937 rng(3);
  for (uint64_t order : {1u, 3u, 4u, 6u, 7u, 8u, 11u, 12u, 16u, 19u, 20u, 24u}) {
    for (uint64_t n : {order, order + 1, order + 5, uint64_t{97}, uint64_t{1024}}) {
      std::vector<int32_t> x(n);
      for (auto& v : x) v = static_cast<int32_t>(rng()) >> (rng() % 24);
      Analyzer a(Window::hamming);  // no zero ends: a two-sample frame is not silent
      ASSERT_EQ(a.compute(x.data(), n, order), VIMO_RC_OK);
      const std::vector<double>& w = a.window();
      std::vector<double> y(n);
      for (uint64_t i = 0; i < n; ++i) y[i] = static_cast<double>(x[i]) * w[i];
      ASSERT_EQ(a.autocorrelation().size(), order + 1) << "order " << order << " n " << n;
      for (uint64_t k = 0; k <= order; ++k) {
        double sum = 0.0;
        for (uint64_t j = 0; j + k < n; ++j) sum += y[k + j] * y[j];
        EXPECT_EQ(std::memcmp(&sum, &a.autocorrelation()[k], sizeof sum), 0)
            << "order " << order << " n " << n << " lag " << k << ": " << sum << " vs " << a.autocorrelation()[k];
      }
    }
  }
}

TEST(LpcAnalyzer, HannWindow) {
  Analyzer a;
  const std::vector<float> x(5, 1.0F);
  ASSERT_EQ(a.compute(x.data(), x.size(), 1), VIMO_RC_OK);
  const std::vector<double>& w = a.window();
  ASSERT_EQ(w.size(), 5U);
  EXPECT_NEAR(w[0], 0.0, 1e-15);
  EXPECT_NEAR(w[1], 0.5, 1e-15);
  EXPECT_NEAR(w[2], 1.0, 1e-15);
  EXPECT_NEAR(w[3], 0.5, 1e-15);
  EXPECT_NEAR(w[4], 0.0, 1e-15);
}

TEST(LpcAnalyzer, SilentFrameQuantisesToLevelZero) {
  Analyzer a;
  const std::vector<int32_t> x(64, 0);
  ASSERT_EQ(a.compute(x.data(), x.size(), 4), VIMO_RC_OK);
  std::vector<int32_t> indices;
  ASSERT_TRUE(a.quantize(indices));
  EXPECT_EQ(indices, std::vector<int32_t>(4, 32));
  EXPECT_EQ(a.prediction_gain(), 1.0);
}

TEST(LpcAnalyzer, FrameShorterThanTheOrderFails) {
  Analyzer a;
  const std::vector<int32_t> x(3, 100);
  EXPECT_EQ(a.compute(x.data(), x.size(), 4), VIMO_RC_OUT_OF_DATA);
}

TEST(LpcAnalyzer, FirstOrderIsTheLagOneRatio) {
  Analyzer a;
  std::vector<int32_t> x(32);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i % 2 == 0 ? 1 : -1) * static_cast<int32_t>(1000 + 37 * i);
  ASSERT_EQ(a.compute(x.data(), x.size(), 1), VIMO_RC_OK);
  const std::vector<double>& r = a.autocorrelation();
  EXPECT_DOUBLE_EQ(a.reflection_coefficients()[0], r[1] / r[0]);
  EXPECT_LT(a.reflection_coefficients()[0], -0.5);
  EXPECT_DOUBLE_EQ(a.prediction_gain(), r[0] / a.solver().errors[1]);
}

TEST(LpcAnalyzer, PredictableSignalHasLargeGainAndWindowIsKept) {
  Analyzer a;
  std::vector<float> x(256);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  ASSERT_EQ(a.compute(x.data(), x.size(), 2), VIMO_RC_OK);
  EXPECT_GT(a.prediction_gain(), 100.0);
  const double* window = a.window().data();
  ASSERT_EQ(a.compute(x.data(), x.size(), 2), VIMO_RC_OK);
  EXPECT_EQ(a.window().data(), window);
}

// A constant frame at full scale is so predictable that rounding ends the
// recursion early: the stages before the stop are kept, the rest are zero,
// and the gain is that of the last stage kept, not of the last error entry
// (which the stop leaves from earlier frames).
TEST(LpcAnalyzer, EarlyStopKeepsTheGainOfTheOrderReached) {
  const std::vector<int32_t> x(1024, 2147483000);
  constexpr uint64_t kOrder = 24;
  for (const bool after_longer_solve : {false, true}) {
    Analyzer a;
    if (after_longer_solve) {
      std::vector<int32_t> noise(1024);
      uint32_t state = 7;
      for (auto& v : noise) v = static_cast<int32_t>(state = state * 1664525u + 1013904223u) >> 8;
      ASSERT_EQ(a.compute(noise.data(), noise.size(), kOrder), VIMO_RC_OK);
      ASSERT_EQ(a.solver().order_reached, kOrder);
    }
    ASSERT_EQ(a.compute(x.data(), x.size(), kOrder), VIMO_RC_OK);
    const uint64_t m = a.solver().order_reached;
    ASSERT_GT(m, 0u);
    ASSERT_LT(m, kOrder);
    const std::vector<double>& k = a.reflection_coefficients();
    ASSERT_EQ(k.size(), kOrder);
    double kept = 1.0;  // E[m] / R[0]
    for (uint64_t i = 0; i < kOrder; ++i) {
      if (i < m) {
        EXPECT_NE(k[i], 0.0) << i;
        kept *= 1.0 - k[i] * k[i];
      } else {
        EXPECT_EQ(k[i], 0.0) << i;
      }
    }
    EXPECT_NEAR(a.prediction_gain() * kept, 1.0, 1e-6) << after_longer_solve;
    std::vector<int32_t> indices;
    ASSERT_TRUE(a.quantize(indices));
    EXPECT_EQ(indices[kOrder - 1], 32);
  }
}

// The lags of one frame, summed lag by lag in the order of j.
std::vector<double> sequential_lags(const Analyzer& a, const std::vector<int32_t>& x, uint64_t order) {
  const std::vector<double>& w = a.window();
  std::vector<double> y(x.size());
  for (uint64_t i = 0; i < x.size(); ++i) y[i] = static_cast<double>(x[i]) * w[i];
  std::vector<double> r(order + 1);
  for (uint64_t k = 0; k <= order; ++k) {
    double sum = 0.0;
    for (uint64_t j = 0; j + k < x.size(); ++j) sum += y[k + j] * y[j];
    r[k] = sum;
  }
  return r;
}

// Two frames analysed together sum each one's lags in its own order, bit
// for bit the sequential sums: lanes of every width, lengths whose shared
// and own parts leave each remainder of the loops' rounds, and frames of
// full-scale alternating signs, of one repeated value and of noise.
TEST(LpcAnalyzer, TwoFramesTogetherSumTheSequentialLags) {
  std::mt19937 rng(17);
  enum Fill { Noise, Alternating, Equal };
  for (uint64_t order : {3u, 8u, 12u, 15u, 20u}) {
    for (uint64_t extra_a : {0u, 1u, 2u, 3u, 4u, 5u, 40u, 1000u}) {
      for (uint64_t extra_b : {0u, 3u, 6u, 41u}) {
        for (Fill fill : {Noise, Alternating, Equal}) {
          if (fill != Noise && extra_a > 5) continue;
          std::vector<int32_t> a(order + extra_a), b(order + extra_b);
          for (auto* x : {&a, &b}) {
            for (uint64_t i = 0; i < x->size(); ++i) {
              (*x)[i] = fill == Noise         ? static_cast<int32_t>(rng()) >> (rng() % 24)
                        : fill == Alternating ? (i % 2 == 0 ? INT32_MAX : INT32_MIN)
                                              : -77777;
            }
          }
          Analyzer first(Window::hamming), second(Window::hamming);
          const auto rc = Analyzer::compute_two(first, a.data(), a.size(), second, b.data(), b.size(), order);
          ASSERT_EQ(rc[0], VIMO_RC_OK);
          ASSERT_EQ(rc[1], VIMO_RC_OK);
          const std::vector<double> want_a = sequential_lags(first, a, order);
          const std::vector<double> want_b = sequential_lags(second, b, order);
          ASSERT_EQ(first.autocorrelation().size(), want_a.size());
          ASSERT_EQ(second.autocorrelation().size(), want_b.size());
          EXPECT_EQ(std::memcmp(first.autocorrelation().data(), want_a.data(), want_a.size() * sizeof(double)), 0)
              << "order " << order << " lengths " << a.size() << " " << b.size() << " fill " << fill;
          EXPECT_EQ(std::memcmp(second.autocorrelation().data(), want_b.data(), want_b.size() * sizeof(double)), 0)
              << "order " << order << " lengths " << a.size() << " " << b.size() << " fill " << fill;
        }
      }
    }
  }
}

// A solve that meets a zero prediction error does not fail the frame: the
// Two frames analysed together give each analyzer what compute alone gives,
// bit for bit: frames of unequal lengths either way round, orders within and
// beyond the lanes, a silent frame or one shorter than the order beside a
// sound one (each keeps its own return code), float and integer samples.
TEST(LpcAnalyzer, TwoFramesTogetherAnalyseAsEachAlone) {
  std::mt19937 rng(5);
  auto same = [](const Analyzer& x, const Analyzer& y) {
    EXPECT_EQ(x.autocorrelation(), y.autocorrelation());
    EXPECT_EQ(x.reflection_coefficients(), y.reflection_coefficients());
    const double gx = x.prediction_gain();
    const double gy = y.prediction_gain();
    EXPECT_EQ(std::memcmp(&gx, &gy, sizeof gx), 0);
  };
  struct Case {
    uint64_t na, nb, order;
    bool silent_a, silent_b;
  };
  const Case cases[] = {{512, 512, 8, false, false}, {300, 700, 7, false, false}, {700, 300, 12, false, false},
                        {9, 1024, 16, false, false}, {64, 64, 24, false, false},  {400, 400, 8, true, false},
                        {400, 400, 8, false, true},  {5, 400, 8, false, false},   {400, 5, 8, false, false}};
  for (const Case& c : cases) {
    std::vector<int32_t> a(c.na), b(c.nb);
    for (auto& v : a) v = c.silent_a ? 0 : static_cast<int32_t>(rng()) >> (8 + rng() % 8);
    for (auto& v : b) v = c.silent_b ? 0 : static_cast<int32_t>(rng()) >> (8 + rng() % 8);
    Analyzer alone_a, alone_b, first, second;
    const vimo_ReturnCode_t rc_a = alone_a.compute(a.data(), c.na, c.order);
    const vimo_ReturnCode_t rc_b = alone_b.compute(b.data(), c.nb, c.order);
    const auto rc = Analyzer::compute_two(first, a.data(), c.na, second, b.data(), c.nb, c.order);
    EXPECT_EQ(rc[0], rc_a) << c.na << " " << c.nb;
    EXPECT_EQ(rc[1], rc_b) << c.na << " " << c.nb;
    if (rc_a == VIMO_RC_OK) same(first, alone_a);
    if (rc_b == VIMO_RC_OK) same(second, alone_b);

    std::vector<float> fa(a.begin(), a.end()), fb(b.begin(), b.end());
    for (auto& v : fa) v *= 0x1p-23F;
    for (auto& v : fb) v *= 0x1p-23F;
    ASSERT_EQ(alone_a.compute(fa.data(), c.na, c.order), rc_a);
    ASSERT_EQ(alone_b.compute(fb.data(), c.nb, c.order), rc_b);
    const auto frc = Analyzer::compute_two(first, fa.data(), c.na, second, fb.data(), c.nb, c.order);
    EXPECT_EQ(frc, rc);
    if (rc_a == VIMO_RC_OK) same(first, alone_a);
    if (rc_b == VIMO_RC_OK) same(second, alone_b);
  }
}

// An analyser that goes from length to length (back to earlier ones, and
// through more lengths than it keeps windows of) analyses each frame as a
// fresh analyser does: the window of the frame's own length.
TEST(LpcAnalyzer, FramesOfChangingLengthsAnalyseAsAFreshAnalyser) {
  std::mt19937 rng(11);
  for (const Window shape : {Window::hann, Window::hamming}) {
    Analyzer reused(shape);
    for (const uint64_t n : {1024u, 256u, 1024u, 128u, 256u, 1u, 512u, 64u, 32u, 96u, 1024u, 2u, 256u, 1024u}) {
      std::vector<int32_t> x(n);
      for (auto& v : x) v = static_cast<int32_t>(rng()) >> (8 + rng() % 8);
      Analyzer fresh(shape);
      const uint64_t order = std::min<uint64_t>(n, 8);
      ASSERT_EQ(reused.compute(x.data(), n, order), fresh.compute(x.data(), n, order)) << n;
      EXPECT_EQ(reused.window(), fresh.window()) << n;
      // A frame the window silences (two samples under Hann) computes no
      // autocorrelation: the reused analyser's is the last frame's.
      if (!fresh.autocorrelation().empty()) EXPECT_EQ(reused.autocorrelation(), fresh.autocorrelation()) << n;
      EXPECT_EQ(reused.reflection_coefficients(), fresh.reflection_coefficients()) << n;
      EXPECT_EQ(reused.prediction_gain(), fresh.prediction_gain()) << n;
    }
  }
}

// stages before the one that drove the error to zero are kept, as after any
// early stop. A solve that never ran keeps nothing.
TEST(LpcAnalyzer, ZeroPredictionErrorIsAnEarlyStop) {
  Solver s;
  ASSERT_TRUE(s.solve({4.0, 2.0, 1.0, 0.5}));
  EXPECT_EQ(kept_stages(s, true, 3), 3u);
  // As a solve leaves the solver when the error of stage 2 is zero.
  s.errors = {4.0, 3.0, 0.0, 9.0};
  EXPECT_EQ(kept_stages(s, false, 3), 1u);
  s.errors = {4.0, 0.0, 0.0, 0.0};
  EXPECT_EQ(kept_stages(s, false, 3), 0u);
  // No matrix storage: the solver holds nothing of this solve.
  Solver empty{memory::Manager{}};
  EXPECT_FALSE(empty.solve({1.0, 0.5}));
  EXPECT_EQ(kept_stages(empty, false, 1), std::nullopt);
}

}  // namespace comp_zu_lpc_analyzer_test
}  // namespace vimo::zu::lpc

namespace vimo::zu::lpc {
namespace comp_zu_lpc_analyzer_test {

// A lone sample at the edge of a frame: Hann weighs it 0 (silence, every
// index 32), Hamming 0.08 (not silent).
TEST(LpcAnalyzer, HannAndHammingAtTheFrameEnds) {
  Analyzer hann(Window::hann);
  Analyzer hamming(Window::hamming);
  for (const uint64_t at : {uint64_t{0}, uint64_t{63}}) {
    std::vector<int32_t> x(64, 0);
    x[at] = 1000;
    ASSERT_EQ(hann.compute(x.data(), x.size(), 6), VIMO_RC_OK);
    ASSERT_EQ(hamming.compute(x.data(), x.size(), 6), VIMO_RC_OK);
    EXPECT_EQ(hann.prediction_gain(), 1.0);
    EXPECT_DOUBLE_EQ(hann.window()[at], 0.0);
    EXPECT_NEAR(hamming.window()[at], 0.08, 1e-12);
    std::vector<int32_t> indices;
    ASSERT_TRUE(hann.quantize(indices));
    EXPECT_EQ(indices, std::vector<int32_t>(6, 32));
    // Hamming sees the sample: its autocorrelation is not zero.
    EXPECT_GT(hamming.autocorrelation()[0], 0.0);
  }
  EXPECT_NEAR(hamming.window()[0] + hamming.window()[63], 0.16, 1e-12);
  EXPECT_NEAR(hamming.window()[32], 0.54 - 0.46 * std::cos(2.0 * M_PI * 32.0 / 63.0), 1e-12);
  EXPECT_EQ(hamming.window_shape(), Window::hamming);
  EXPECT_EQ(Analyzer().window_shape(), Window::hann);
}

}  // namespace comp_zu_lpc_analyzer_test
}  // namespace vimo::zu::lpc
