/*
 * Pins the scale-factor tables to literal values and checks both quantisers around the level
 * boundaries. Expected values are written as multiples of one 16-bit or 24-bit sample step, which
 * are exact in single precision, so the comparisons need no tolerance.
 */
#include "comp/zu/scale_factor_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vimo::zu {
namespace comp_zu_scale_factor_levels_test {

constexpr float kStep16 = 1.0f / 32768.0f;    // 2^-15
constexpr float kStep24 = 1.0f / 8388608.0f;  // 2^-23

static_assert(scale_factor_levels_16_offset == 115);
// Holds only while the quantiser works in constant expressions, so a change that needs run-time
// code stops the build here.
static_assert(scale_factor_quantizer_16.quantize(5000 * kStep16) == 235);

TEST(ScaleFactorLevels, TablesAreTheGivenNumerators) {
  EXPECT_EQ(scale_factor_levels_16.front(), 0.000030517578125f);
  EXPECT_EQ(scale_factor_levels_16[48], 49 * kStep16);
  EXPECT_EQ(scale_factor_levels_16[49], 51 * kStep16);
  EXPECT_EQ(scale_factor_levels_16[254], 0.243896484375f);
  EXPECT_EQ(scale_factor_levels_16[255], 0.499969482421875f);
  EXPECT_EQ(scale_factor_levels_16[256], 2.0f);
  // The quantiser's binary search relies on strictly ascending levels; equal neighbours would make
  // an index unreachable.
  for (size_t k = 1; k < scale_factor_levels_16.size(); ++k)
    EXPECT_LT(scale_factor_levels_16[k - 1], scale_factor_levels_16[k]) << k;

  EXPECT_EQ(scale_factor_levels_24.front(), kStep24);
  EXPECT_EQ(scale_factor_levels_24[114], 252 * kStep24);
  for (size_t k = 0; k < scale_factor_levels_16.size(); ++k)
    EXPECT_EQ(scale_factor_levels_24[k + scale_factor_levels_16_offset], scale_factor_levels_16[k]) << k;

  // Midpoints: single-precision sum, widened, halved.
  EXPECT_EQ(scale_factor_quantizer_24.thresholds().size(), 371u);
  EXPECT_EQ(scale_factor_quantizer_16.thresholds()[255], (0.499969482421875 + 2.0) / 2.0);
}

TEST(ScaleFactorLevels, QuantizersGiveTheLastLevelNotAbove) {
  struct Case {
    float value;
    uint32_t index16;
    uint32_t index24;
  };
  // 255 steps of 2^-23 fall just short of one 16-bit step (256), so the 16-bit index clamps to 0
  // while the 24-bit one is 114, the last finer level.
  const Case cases[] = {
      {kStep16, 0, 115},
      {5000 * kStep16, 235, 350},
      {50 * kStep16, 48, 163},  // between levels 49 and 51 steps
      {0.0f, 0, 0},
      {kStep24 / 2, 0, 0},
      {kStep24, 0, 0},
      {255 * kStep24, 0, 114},
      {0.243896484375f, 254, 369},
      {0.4999f, 254, 369},
      {0.499969482421875f, 255, 370},
      {1.999f, 255, 370},
      {2.0f, 256, 371},
      {1e9f, 256, 371},
      {std::numeric_limits<float>::infinity(), 256, 371},
      {-1.0f, 0, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scale_factor_quantizer_16.quantize(c.value), c.index16) << c.value;
    EXPECT_EQ(scale_factor_quantizer_24.quantize(c.value), c.index24) << c.value;
  }
  // Every level and the value just below it.
  for (uint32_t k = 1; k < 257; ++k) {
    const float level = scale_factor_levels_16[k];
    EXPECT_EQ(scale_factor_quantizer_16.quantize(level), k);
    // nextafter gives the largest float below the level, so a search using < instead of <= fails
    // on one of these two lines.
    EXPECT_EQ(scale_factor_quantizer_16.quantize(std::nextafter(level, 0.0f)), k - 1);
  }
}

}  // namespace comp_zu_scale_factor_levels_test
}  // namespace vimo::zu
