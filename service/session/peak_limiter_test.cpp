#include "service/session/peak_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace service_session_peak_limiter_test {

TEST(PeakLimiter, SettingsFollowTheirRules) {
  peak_limiter limiter;
  limiter.setRelease(96000, 1024);
  EXPECT_NEAR(limiter.releaseStep, 0.0323f, 0.0001f);
  limiter.setRelease(100, 1024);
  EXPECT_FLOAT_EQ(limiter.releaseStep, 0.1f);
  limiter.setRelease(96000, 0);
  EXPECT_NEAR(limiter.releaseStep, 3.0f / 93.0f, 1e-6f);
  limiter.setThresholdDb(-0.1f);
  EXPECT_NEAR(limiter.threshold, 0.98855f, 0.00001f);
  limiter.setThresholdDb(-144.0f);
  EXPECT_EQ(limiter.threshold, 0.0f);
  limiter.setThresholdDb(0.0f);
  EXPECT_EQ(limiter.threshold, 1.0f);
  limiter.setMix(1.5f);
  EXPECT_EQ(limiter.priority, 1.0f);
  limiter.setMix(-0.2f);
  EXPECT_EQ(limiter.priority, 0.0f);
}

TEST(PeakLimiter, MonoBelowTheThresholdIsOnlyDelayed) {
  peak_limiter limiter;
  std::vector<float> input(300);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.9f * static_cast<float>(std::sin(0.1 * double(i)));
  std::vector<float> output(300);
  EXPECT_EQ(limiter.processMono(input.data(), output.data(), 300), 0);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(output[i], 0.0f);
  for (std::size_t i = 100; i < 300; ++i) EXPECT_EQ(output[i], input[i - 100]);
}

TEST(PeakLimiter, MonoPeakLeavesAtTheThresholdWithFadeAndRelease) {
  peak_limiter limiter;
  std::vector<float> block(400, 0.0f);
  block[150] = 1.92f;
  EXPECT_EQ(limiter.processMono(block.data(), block.data(), 400), 1);  // in place
  EXPECT_NEAR(block[250], 0.9490f, 0.0001f);
  for (const float v : block) EXPECT_LE(std::fabs(v), 0.96f);
  // A constant signal shows the gain curve: the fade starts at 0 dB 100
  // samples before the peak and the release ends 100 samples after it.
  peak_limiter shape;
  std::vector<float> ones(700, 0.5f);
  ones[300] = 1.92f;
  std::vector<float> out(700);
  shape.processMono(ones.data(), out.data(), 700);
  EXPECT_EQ(out[300], 0.5f);                // fade position 0: 0 dB
  EXPECT_LT(out[350], 0.5f);                // within the fade
  EXPECT_NEAR(out[400], 0.9490f, 0.0001f);  // the peak itself
  EXPECT_LT(out[450], 0.5f);                // within the release
  EXPECT_EQ(out[501], 0.5f);                // released
}

TEST(PeakLimiter, MonoOutputDoesNotDependOnTheBlocking) {
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 0.5f);
  std::vector<float> input(5000);
  for (float& v : input) v = noise(random);
  peak_limiter whole;
  std::vector<float> expected(input.size());
  const std::int32_t loud = whole.processMono(input.data(), expected.data(), 5000);
  EXPECT_GT(loud, 100);
  peak_limiter pieces;
  std::vector<float> got = input;
  std::int32_t counted = 0;
  std::size_t at = 0;
  for (const std::size_t size : {1u, 37u, 64u, 1000u, 1u, 2897u, 1000u}) {
    counted += pieces.processMono(got.data() + at, got.data() + at, static_cast<std::int32_t>(size));
    at += size;
  }
  ASSERT_EQ(at, input.size());
  EXPECT_EQ(counted, loud);
  EXPECT_EQ(got, expected);
}

TEST(PeakLimiter, PairOfSilentInputsHoldsNoGain) {
  peak_limiter limiter;
  std::vector<float> silence(256, 0.0f);
  float g1 = 1, g2 = 1, ms = 1;
  EXPECT_EQ(limiter.computePairGains(silence.data(), silence.data(), 256, g1, g2, ms), 0);
  EXPECT_EQ(g1, 0.0f);
  EXPECT_EQ(g2, 0.0f);
  EXPECT_EQ(ms, 0.0f);
  limiter.heldFirst = -0.05f;
  limiter.computePairGains(silence.data(), silence.data(), 256, g1, g2, ms);
  EXPECT_EQ(g1, 0.0f);  // within one release step of 0
}

TEST(PeakLimiter, PairGainsKeepTheSumAtTheThresholdAndFavourTheFirst) {
  peak_limiter limiter;
  std::vector<float> a(256, 0.8f), b(256, 0.8f);
  float g1, g2, ms;
  EXPECT_EQ(limiter.computePairGains(a.data(), b.data(), 256, g1, g2, ms), 256);
  const float f1 = std::pow(10.0f, g1 / 20.0f), f2 = std::pow(10.0f, g2 / 20.0f);
  EXPECT_LE(0.8f * f1 + 0.8f * f2, 0.96f + 1e-4f);
  EXPECT_GE(f1, 0.9f - 1e-5f);
  EXPECT_LT(f2, f1);
  EXPECT_NEAR(ms, 1.6f * 1.6f, 1e-4f);
  // Once the second input's peak is below half the first's, the roles swap.
  peak_limiter swapped;
  std::vector<float> loud(256, 1.2f), quiet(256, 0.3f);
  swapped.computePairGains(loud.data(), quiet.data(), 256, g1, g2, ms);
  EXPECT_GT(std::pow(10.0f, g2 / 20.0f), std::pow(10.0f, g1 / 20.0f));
}

TEST(PeakLimiter, PairRolesSwapOnlyOnceTheSecondPeakIsBelowHalfTheFirst) {
  struct Case {
    float first, second;
    bool swapped;
  };
  // 0.4 is exactly half of 0.8: not below it.
  const Case cases[] = {{0.9f, 0.6f, false}, {0.8f, 0.4f, false}, {0.8f, 0.39f, true}, {1.2f, 0.3f, true}};
  for (const Case& c : cases) {
    peak_limiter limiter;
    std::vector<float> a(256, c.first), b(256, c.second);
    float g1, g2, ms;
    ASSERT_EQ(limiter.computePairGains(a.data(), b.data(), 256, g1, g2, ms), 256) << c.first << " " << c.second;
    // The input with the priority keeps more of its level.
    EXPECT_EQ(g2 > g1, c.swapped) << c.first << " " << c.second << ": " << g1 << " " << g2;
  }
}

TEST(PeakLimiter, TripleWithEqualCappedPeaksKeepsTheFirstInputsPriority) {
  // Both louder than full scale: their capped peaks are equal, and the first
  // input takes the priority share although the second is louder.
  peak_limiter limiter;
  std::vector<float> a(256, 1.2f), b(256, 1.5f), c(256, 0.3f);
  float g1, g2, g3, ms;
  ASSERT_EQ(limiter.computeTripleGains(a.data(), b.data(), c.data(), 256, g1, g2, g3, ms), 256);
  // Worked through the share solver: factors 0.256 and 0.331 (with the
  // second taking the priority they would be 0.414 and 0.205).
  EXPECT_NEAR(std::pow(10.0f, g1 / 20.0f), 0.2564f, 2e-3f);
  EXPECT_NEAR(std::pow(10.0f, g2 / 20.0f), 0.3313f, 2e-3f);
}

TEST(PeakLimiter, TripleGainsKeepTheSumAtTheThreshold) {
  peak_limiter limiter;
  std::vector<float> a(256, 0.6f), b(256, 0.5f), c(256, 0.4f);
  float g1, g2, g3, ms;
  EXPECT_EQ(limiter.computeTripleGains(a.data(), b.data(), c.data(), 256, g1, g2, g3, ms), 256);
  const float sum =
      0.6f * std::pow(10.0f, g1 / 20.0f) + 0.5f * std::pow(10.0f, g2 / 20.0f) + 0.4f * std::pow(10.0f, g3 / 20.0f);
  EXPECT_LE(sum, 0.96f + 1e-4f);
  EXPECT_GT(sum, 0.9f);
  EXPECT_LT(g1, g2);  // the loudest input takes the priority share of the reduction
  EXPECT_GT(limiter.share, 0.0f);
}

}  // namespace service_session_peak_limiter_test
