#include "comp/codec/near_unity_gain.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(NearUnityGain, IsMinusOneThousandthDecibel) {
  // The exponent in single precision, the power in double, the result in single.
  const float exponent = static_cast<float>(-0.001 * 0.05);
  const auto expected = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
  EXPECT_EQ(vimo::codec::v3::near_unity_gain, expected);
  EXPECT_LT(vimo::codec::v3::near_unity_gain, 1.0f);
}
