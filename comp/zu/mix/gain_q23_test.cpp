/*
 * Pins the table and the conversion to fixed integers, so that a change in rounding, truncation or
 * reduction shows up even when it is one unit. The expected values cover steps inside the table,
 * just past its ends and several multiples of 256 away, as well as the limits 0 and int64 max.
 */
#include "comp/zu/mix/gain_q23.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace vimo::zu {
namespace comp_zu_schema_gain_q23_test {

// Step 200 is a factor of ten, so its row is exactly 83886080, while -200 gives 838860.8 and shows
// that entries are rounded, not truncated.
TEST(GainStepTable, TellingRows) {
  const auto& t = gain_step_table();
  for (const auto& [step, value] : std::vector<std::pair<int32_t, int64_t>>{{-256, 440240},
                                                                            {-200, 838861},
                                                                            {-60, 4204263},
                                                                            {-1, 8292584},
                                                                            {0, 8388608},
                                                                            {1, 8485744},
                                                                            {60, 16737473},
                                                                            {200, 83886080},
                                                                            {256, 159841630}}) {
    EXPECT_EQ(t[static_cast<size_t>(step + 256)], value) << step;
  }
}

// Beyond the table each product truncates: -1000 becomes three multiples and step -232, the factor
// going 440240, 23104, 1212 and then 83.85, kept as 83.
TEST(GainToLinearQ23, InsideAndBeyondTheTable) {
  for (const auto& [cb, q23] : std::vector<std::pair<int32_t, int64_t>>{{0, 8388608},
                                                                        {200, 83886080},
                                                                        {-200, 838861},
                                                                        {256, 159841630},
                                                                        {-256, 440240},
                                                                        {257, 161692518},
                                                                        {-257, 435200},
                                                                        {512, 3045719466},
                                                                        {-513, 22839},
                                                                        {-1000, 83}}) {
    EXPECT_EQ(gain_to_linear_q23({0, cb}), q23) << cb;
  }
}

TEST(GainToLinearQ23, MuteAndExtremes) {
  // The mute flag wins over the value, whether that lies inside the table or beyond it.
  for (int32_t cb : {0, 300, -5}) EXPECT_EQ(gain_to_linear_q23({1, cb}), 0) << cb;
  // Far below the table the factor reaches 0 rather than going negative.
  EXPECT_EQ(gain_to_linear_q23({0, -3000}), 0);
  EXPECT_EQ(gain_to_linear_q23({0, std::numeric_limits<int32_t>::min()}), 0);
  // Far above it the factor saturates instead of wrapping.
  EXPECT_EQ(gain_to_linear_q23({0, 5000}), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(gain_to_linear_q23({0, std::numeric_limits<int32_t>::max()}), std::numeric_limits<int64_t>::max());
  // Large factors that still fit are exact: four steps of the table's end
  // value, then its end value once more.
  __int128 g = 8388608;
  // Divides after every factor, as the conversion does; one division at the end could truncate
  // differently. The fifth raw product is about 1.8e20, past int64, hence the 128-bit type.
  for (int k = 0; k < 5; ++k) g = g * 159841630 / 8388608;
  const auto expected = static_cast<int64_t>(g);
  EXPECT_EQ(gain_to_linear_q23({0, 1280}), expected);
  EXPECT_GT(expected, int64_t{1} << 44);
}

}  // namespace comp_zu_schema_gain_q23_test
}  // namespace vimo::zu
