/*
 * Checks the shipped kernel table against figures written down independently of it, then evaluates
 * each kernel's frequency response from its taps. The expected rows drive both the shape test and
 * the response test, so a kernel is looked up by its rate rather than by its position in the
 * table. The response is computed as a real cosine sum, which holds only for symmetric kernels
 * with an odd tap count, the two properties the shape test pins.
 */
#include "comp/zu/transient/highpass_coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace vimo::transient::detector {
namespace comp_zu_transient_highpass_coefficients_test {

struct KernelFacts {
  uint32_t rate;
  size_t taps;
  double end_tap;
  double centre_tap;
  double sum;
  double ripple;
  uint32_t latency;  // look-ahead + delay + 1
};

// The sum is also the response at 0 Hz, and each ripple bound lies just above its magnitude:
// 0.008014 against 0.00805 at 32000 Hz.
constexpr KernelFacts kHighpassFacts[] = {
    {32000, 67, -0.00443, 0.562496, 0.008014, 0.00805, 290},
    {44100, 101, -0.00023, 0.682526, 0.00593, 0.00597, 404},
    {48000, 101, -0.00316, 0.708335, -0.007675, 0.00772, 435},
    {96000, 201, -0.002001, 0.854166, -0.00767, 0.00771, 869},
};

// The kernel's zero-phase amplitude response at f Hz: the centre tap plus the
// cosine-weighted symmetric pairs.
double highpass_amplitude(std::span<const double> taps, double rate, double f) {
  const size_t c = (taps.size() - 1) / 2;
  // The angle per sample: at 0 Hz each cosine is 1 and the result is the plain sum of the taps, at
  // half the rate it is pi.
  const double w = 2.0 * std::numbers::pi * f / rate;
  double a = taps[c];
  for (size_t k = 1; k <= c; ++k) a += 2.0 * taps[c - k] * std::cos(w * static_cast<double>(k));
  return a;
}

TEST(HighpassCoefficients, ShapeTapsAndLatency) {
  ASSERT_EQ(highpass_coefficients.size(), 4u);
  uint32_t previous = 0;
  for (const HighpassKernel& k : highpass_coefficients) {
    EXPECT_GT(k.rate, previous);
    previous = k.rate;
  }
  for (const KernelFacts& f : kHighpassFacts) {
    SCOPED_TRACE(f.rate);
    auto taps = highpass_coefficients.find(f.rate);
    ASSERT_TRUE(taps.has_value());
    ASSERT_EQ(taps->size(), f.taps);
    EXPECT_EQ(taps->front(), f.end_tap);
    EXPECT_EQ(taps->back(), f.end_tap);
    EXPECT_EQ((*taps)[(f.taps - 1) / 2], f.centre_tap);
    for (size_t n = 0; n < f.taps; ++n) EXPECT_EQ((*taps)[n], (*taps)[f.taps - 1 - n]) << n;
    EXPECT_NEAR(std::accumulate(taps->begin(), taps->end(), 0.0), f.sum, 1e-9);
    // The look-ahead is 8 ms rounded to whole samples. At 44100 Hz that is 352.8, so 353, and 353
    // + 50 + 1 gives the 404 of the row; truncation would give 403.
    const auto lookahead = static_cast<uint32_t>(std::lround(f.rate * 384.0 / 48000.0));
    EXPECT_EQ(lookahead + *highpass_delay(f.rate) + 1, f.latency);
  }
  EXPECT_EQ(std::lround(44100 * 384.0 / 48000.0), 353);
  EXPECT_EQ((*highpass_coefficients.find(48000))[26], -0.000001);
  EXPECT_EQ((*highpass_coefficients.find(48000))[74], -0.000001);
  EXPECT_EQ((*highpass_coefficients.find(96000))[52], 0.000001);
  EXPECT_EQ((*highpass_coefficients.find(96000))[148], 0.000001);
}

TEST(HighpassCoefficients, OtherRatesHaveNoKernel) {
  for (uint32_t rate : {0u, 16000u, 22050u, 24000u, 47999u, 88200u, 176400u, 192000u}) {
    EXPECT_FALSE(highpass_coefficients.find(rate).has_value()) << rate;
    EXPECT_FALSE(highpass_delay(rate).has_value()) << rate;
  }
}

TEST(HighpassCoefficients, ResponseIsAHighPassAtSevenKilohertz) {
  for (const KernelFacts& f : kHighpassFacts) {
    SCOPED_TRACE(f.rate);
    const auto taps = *highpass_coefficients.find(f.rate);
    const double rate = f.rate;
    // Half gain: the response rises through 0.5 between the bands.
    double lo = 6000.0, hi = 8000.0;
    ASSERT_LT(highpass_amplitude(taps, rate, lo), 0.5);
    ASSERT_GT(highpass_amplitude(taps, rate, hi), 0.5);
    // Each step halves a 2000 Hz bracket, so 60 steps exhaust the precision of a double.
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (lo + hi);
      (highpass_amplitude(taps, rate, mid) < 0.5 ? lo : hi) = mid;
    }
    EXPECT_NEAR(lo, 7000.0, 0.3);
    for (double hz = 0.0; hz <= 6000.0; hz += 5.0)
      ASSERT_LT(std::abs(highpass_amplitude(taps, rate, hz)), f.ripple) << hz;
    for (double hz = 8000.0; hz <= rate / 2; hz += 5.0)
      ASSERT_LT(std::abs(highpass_amplitude(taps, rate, hz) - 1.0), f.ripple) << hz;
  }
}

}  // namespace comp_zu_transient_highpass_coefficients_test
}  // namespace vimo::transient::detector
