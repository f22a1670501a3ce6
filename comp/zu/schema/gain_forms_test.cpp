/*
 * Checks the gain conversions at the places where they change behaviour: the end of the step
 * table, the mute floor, rounding ties and the int32 limits. Results in centibels go through one
 * helper that compares both fields, so a muted result must be exactly {1, 0} with no leftover
 * value.
 */
#include "comp/zu/schema/gain_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vimo::zu {
namespace comp_zu_schema_gain_forms_test {

void expect_integral(const vimo_IntegralGain_t& got, vimo_IntegralGain_t want, const char* what) {
  EXPECT_EQ(got.is_mute, want.is_mute) << what;
  EXPECT_EQ(got.value_in_cB, want.value_in_cB) << what;
}

TEST(GainFloatForm, FollowsTheStepTableAndMutes) {
  // Values past 256 take the reduction path: 257 becomes 1 with one extra factor, -513 becomes -1
  // with two, and 1000 becomes 232 with three.
  for (int32_t cb : {0, 1, -1, 60, -60, 256, -256, 257, -257, 512, -513, -1000, 1000}) {
    const double exact = std::pow(10.0, cb / 200.0);
    // The tolerance is relative, because single-precision rounding errors grow with the factor.
    EXPECT_NEAR(gain_to_linear_float({0, cb}), exact, exact * 1e-5) << cb;
    EXPECT_EQ(gain_steps_to_linear(cb), gain_to_linear_float({0, cb})) << cb;
  }
  EXPECT_EQ(gain_to_linear_float({1, 200}), 0.0F);
  EXPECT_EQ(gain_to_linear_float({0, 0}), 1.0F);
  // The extremes end at 0 and infinity without running billions of steps.
  EXPECT_EQ(gain_steps_to_linear(std::numeric_limits<int32_t>::min()), 0.0F);
  // Each 256 cB multiplies by about 19, so some 31 rounds overflow a float and end the loop, far
  // short of the 8388607 rounds counted.
  EXPECT_TRUE(std::isinf(gain_steps_to_linear(std::numeric_limits<int32_t>::max())));
}

TEST(GainDecibelForms, ConversionsBothWays) {
  const vimo_Gain_t muted = gain_to_db({1, 77});
  EXPECT_EQ(muted.is_mute, 1);
  EXPECT_EQ(muted.value_in_dB, 0.0F);
  const vimo_Gain_t db = gain_to_db({0, -25});
  EXPECT_EQ(db.is_mute, 0);
  EXPECT_FLOAT_EQ(db.value_in_dB, -2.5F);

  struct Row {
    vimo_Gain_t in;
    vimo_IntegralGain_t out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The floor itself is kept. 0.05 dB is half a centibel and rounds away from zero to 1, where
  // truncation would give 0.
  for (const Row& r : {Row{{0, -3000.0F}, {0, -30000}}, Row{{0, -3000.1F}, {1, 0}}, Row{{0, 0.05F}, {0, 1}},
                       Row{{0, -0.05F}, {0, -1}}, Row{{1, 3.0F}, {1, 0}}, Row{{0, -inf}, {1, 0}},
                       Row{{0, std::nanf("")}, {1, 0}}, Row{{0, 1e30F}, {0, std::numeric_limits<int32_t>::max()}}})
    expect_integral(gain_from_db(r.in), r.out, "gain_from_db");

  expect_integral(gain_from_db_with_floor(-10.0F, -10.0F), {0, -100}, "at the floor");
  expect_integral(gain_from_db_with_floor(-10.01F, -10.0F), {1, 0}, "below the floor");
  // Nothing is below a floor of -inf, so only the separate test for -inf mutes here.
  expect_integral(gain_from_db_with_floor(-inf, -inf), {1, 0}, "minus infinity");
}

TEST(GainDecibelForms, Accumulation) {
  vimo_IntegralGain_t a{0, 15};
  accumulate_gain(a, {0, 1.0F});
  expect_integral(a, {0, 25}, "sum");
  accumulate_gain(a, {0, -0.37F});  // 25 - 3.7 = 21.3 -> 21
  expect_integral(a, {0, 21}, "truncated");
  vimo_IntegralGain_t b{0, 15};
  accumulate_gain(b, {1, 1.0F});
  expect_integral(b, {1, 0}, "muted operand");
  vimo_IntegralGain_t c{1, 15};
  accumulate_gain(c, {0, 1.0F});
  expect_integral(c, {1, 0}, "muted target");
  vimo_IntegralGain_t d{0, 0};
  // The sum is finite in single precision but far below int32, so it is clamped, not muted.
  accumulate_gain(d, {0, -1e30F});
  expect_integral(d, {0, std::numeric_limits<int32_t>::min()}, "held at the range");
}

}  // namespace comp_zu_schema_gain_forms_test
}  // namespace vimo::zu
