/*
 * Pins the rules that lead from a target in dB to a scale-factor index, with values on and next to
 * each threshold.
 */
#include "comp/zu/encoder/model/waveform_coding/transparent/policy.h"

#include <gtest/gtest.h>

#include <limits>

#include "comp/zu/scale_factor_levels.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {
namespace comp_zu_encoder_model_waveform_coding_transparent_policy_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TransparentPolicy, ThirtyDecibelsAtFullLevelIsIndex221) {
  // 3.4641016151 / 31.6227766 = 0.10954, between 3539 / 32768 and 3627 / 32768.
  const double step = optimal_step(1.0, 30.0, 0.0);
  EXPECT_NEAR(step, 0.109545, 1e-6);
  // In units of 1 / 32768 the step is about 3589.6, which lies between entries 3539 and 3627, and
  // the lower one is chosen.
  EXPECT_EQ(scale_factor_index(step), 221u);
  // Relief lowers the target: 12.5 dB more noise allowed, a coarser step.
  EXPECT_GT(scale_factor_index(optimal_step(1.0, 30.0, 12.5)), 221u);
  // The bottom of the signal range silences any audible subblock.
  EXPECT_EQ(scale_factor_index(optimal_step(0.01, kSignalMinimum, 0.0)), kSilenceIndex);
}

TEST(TransparentPolicy, ReliefFollowsThePredictionGain) {
  struct Case {
    double gain_db;
    double relief;
  };
  // The cases sit on both corners, 10 and 30 dB, and beyond them: unclamped, the line would give
  // 18.75 at 0 dB and -9.375 at 45 dB.
  for (const Case c : {Case{-5.0, 12.5},
                       {0.0, 12.5},
                       {10.0, 12.5},
                       {20.0, 6.25},
                       {25.0, 3.125},
                       {30.0, 0.0},
                       {45.0, 0.0},
                       {kNaN, 0.0}}) {
    EXPECT_DOUBLE_EQ(relief_db(c.gain_db), c.relief) << c.gain_db;
  }
}

TEST(TransparentPolicy, SilenceIsBelowTheRmsOfASineOfPeakThreeTimesTenToTheMinusFive) {
  // The threshold is about 2.12e-5, so 2.0e-5 and 2.2e-5 bracket it closely.
  EXPECT_TRUE(is_silent(2.0e-5));
  EXPECT_TRUE(is_silent(0.0));
  EXPECT_FALSE(is_silent(2.2e-5));
  EXPECT_FALSE(is_silent(kNaN));
}

TEST(TransparentPolicy, QuietStreamsAreCodedAgainstATenthOfTheLoudest) {
  // A tenth of 0.5 is 0.05, which replaces 0.001 but leaves the louder levels below unchanged.
  EXPECT_DOUBLE_EQ(coding_level(0.001, 0.5), 0.05);
  EXPECT_DOUBLE_EQ(coding_level(0.2, 0.5), 0.2);
  EXPECT_DOUBLE_EQ(coding_level(0.5, 0.5), 0.5);
}

TEST(TransparentPolicy, StepSearchOverTheTable) {
  const auto& t = scale_factor_levels_16;
  struct Case {
    double step;
    uint32_t index;
  };
  // Exact entries must return their own index and a midpoint the lower one, so the search never
  // rounds up. Steps under the first entry still give 0, and 1.9999 stays at 255 because 256
  // begins at exactly 2.0.
  for (const Case c : {Case{0.0, 0},
                       {0.5 / 32768.0, 0},
                       {1.0 / 32768.0, 0},
                       {t[1], 1},
                       {t[100], 100},
                       {(t[100] + t[101]) / 2.0, 100},
                       {t[254], 254},
                       {t[255], 255},
                       {1.9999, 255},
                       {2.0, 256},
                       {1e9, 256}}) {
    EXPECT_EQ(scale_factor_index(c.step), c.index) << c.step;
  }
}

}  // namespace comp_zu_encoder_model_waveform_coding_transparent_policy_test
}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
