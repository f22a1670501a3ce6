#include "comp/zu/encoder/model/waveform_coding/transparent/prediction_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/zu/lpc/predictor.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {
namespace comp_zu_encoder_model_waveform_coding_transparent_prediction_gain_test {

TEST(PredictionGainCalculator, NoPredictionGainsNothing) {
  PredictionGainCalculator calculator(4);
  const std::vector<float> x = {0.5f, -0.25f, 0.125f, 0.75f, -1.0f, 0.3f, 0.2f, 0.1f};
  const std::vector<int32_t> none(4, 32);
  double gain = 0.0;
  ASSERT_TRUE(calculator.evaluate(x, none, true, gain));
  EXPECT_DOUBLE_EQ(gain, 1.0);
  ASSERT_TRUE(calculator.evaluate(std::vector<float>(8, 0.0f), none, false, gain));
  EXPECT_DOUBLE_EQ(gain, 1.0);  // both sums 0
}

TEST(PredictionGainCalculator, FirstSubblockSkipsTheOrderLaterOnesUseTheHistory) {
  // One coefficient a1 = tanh(8 / 8) on a constant: every counted error is
  // 1 - a1. Were the first sample counted in the first subblock (silent
  // history) or the history dropped in the second, one error would be 1.
  const std::vector<int32_t> indices = {40};
  const double a1 = static_cast<double>(lpc::reflection_float(40));
  const double expected = 1.0 / ((1.0 - a1) * (1.0 - a1));
  const std::vector<float> ones(8, 1.0f);
  PredictionGainCalculator calculator(1);
  double gain = 0.0;
  ASSERT_TRUE(calculator.evaluate(ones, indices, true, gain));
  EXPECT_NEAR(gain, expected, expected * 1e-5);
  ASSERT_TRUE(calculator.evaluate(ones, indices, false, gain));
  EXPECT_NEAR(gain, expected, expected * 1e-5);
  ASSERT_EQ(calculator.coefficients().size(), 1u);
  EXPECT_FLOAT_EQ(calculator.coefficients()[0], static_cast<float>(a1));
}

TEST(PredictionGainCalculator, PredictsASineFarBetterThanNothing) {
  // x[n] = 2 cos(w) x[n-1] - x[n-2]: two reflection coefficients near the
  // analysis' choice, coarsely quantised, still give over 15 dB.
  std::vector<float> x(256);
  for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(std::sin(0.05 * static_cast<double>(n)));
  PredictionGainCalculator calculator(2);
  double gain = 0.0;
  // k1 = -r1 / r0 ~ -cos(w), k2 ~ 1: indices 32 - 8 atanh(cos w) and 63.
  const int32_t i1 = static_cast<int32_t>(std::lround(32.0 - 8.0 * std::atanh(std::cos(0.05))));
  ASSERT_TRUE(calculator.evaluate(x, std::vector<int32_t>{i1, 63}, true, gain));
  EXPECT_GT(10.0 * std::log10(gain), 15.0);
}

TEST(PredictionGainCalculator, RefusesWhatItCannotMeasure) {
  PredictionGainCalculator calculator(4);
  double gain = 0.0;
  const std::vector<int32_t> four(4, 40);
  // A first subblock no longer than the order; the skip stays pending.
  EXPECT_FALSE(calculator.evaluate(std::vector<float>(4, 1.0f), four, true, gain));
  ASSERT_TRUE(calculator.evaluate(std::vector<float>(5, 1.0f), four, false, gain));
  EXPECT_FALSE(calculator.evaluate(std::vector<float>(32, 1.0f), std::vector<int32_t>(17, 32), true, gain));
  EXPECT_FALSE(calculator.evaluate(std::vector<float>(32, 1.0f), std::vector<int32_t>{64, 32, 32, 32}, true, gain));
  EXPECT_FALSE(calculator.evaluate(std::vector<float>(32, 1.0f), std::vector<int32_t>{-1, 32, 32, 32}, true, gain));
}

}  // namespace comp_zu_encoder_model_waveform_coding_transparent_prediction_gain_test
}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
