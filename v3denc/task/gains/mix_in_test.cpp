#include "v3denc/task/gains/mix_in.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vimo::v3denc::v1::task::zu::gains {
namespace v3denc_task_gains_mix_in_test {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(MixIn, IntegerCases) {
  struct Case {
    int64_t gain;
    int32_t source;
    int32_t before;
    int32_t after;
  };
  const Case cases[] = {
      {0x400000, -3, 0, -1},  // truncation toward zero, not -2
      {0x400000, 3, 10, 11},
      {0x800000, kMax, 1, kMin},  // unity wraps
      {0x800000, kMin, -1, kMax},
      {-0x800000, 5, 0, -5},
      {0x1000000, 7, 1, 15},
      {0x1000000, kMax, 0, -2},           // doubling wraps
      {int64_t{1} << 40, 3, 0, 3 << 17},  // wide gains are not cut short
      {0, 12345, 6, 6},
  };
  for (const Case& c : cases) {
    // Lengths around the vector widths, every sample checked.
    for (uint32_t n : {1U, 2U, 15U, 16U, 17U, 35U}) {
      std::vector<int32_t> dst(n, c.before);
      const std::vector<int32_t> src(n, c.source);
      mix_in_int(dst.data(), src.data(), n, c.gain);
      for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(dst[i], c.after) << "gain " << c.gain << " n " << n;
    }
  }
}

TEST(MixIn, Float) {
  std::vector<float> dst = {1.0F, 2.0F, -3.0F};
  const std::vector<float> src = {2.0F, 4.0F, 8.0F};
  mix_in_float(dst.data(), src.data(), 3, 0x400000);
  EXPECT_EQ(dst, (std::vector<float>{2.0F, 4.0F, 1.0F}));
  mix_in_float(dst.data(), src.data(), 3, 0x800000);
  EXPECT_EQ(dst, (std::vector<float>{4.0F, 8.0F, 9.0F}));
}

TEST(Gains, AttenuationOnlyLimitsToUnity) {
  EXPECT_EQ(gain_factor(0x1000000, false), 2.0F);
  EXPECT_EQ(gain_factor(0x1000000, true), 1.0F);
  EXPECT_EQ(gain_factor(0x400000, true), 0.5F);
  const std::vector<int32_t> in = {100, -7, kMax / 2 + 10};
  std::vector<int32_t> out(3);
  apply_gain(out.data(), in.data(), 3, gain_factor(0x1000000, true));
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], -7);
  apply_gain(out.data(), in.data(), 3, gain_factor(0x1000000, false));
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], -14);
  EXPECT_EQ(out[2], kMax);  // saturates rather than overflowing
}

// At unity gain a block is what the float product gives: the extremes of
// 25 significant bits unchanged, a value beyond them rounded as a float.
TEST(Gains, UnityGainIsTheFloatRoundTrip) {
  const int32_t top = int32_t{1} << 24;
  const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> cases = {
      {{top, -top, 123, 0}, {top, -top, 123, 0}},
      {{top + 1, 123}, {top, 123}},
      {{-top - 3, 5}, {-top - 4, 5}},
      {{5, 7, 9, 11, 13, 15, 17, 19, -top - 3}, {5, 7, 9, 11, 13, 15, 17, 19, -top - 4}},
      {{}, {}},
  };
  for (const auto& [in, expected] : cases) {
    std::vector<int32_t> out(in.size(), -1);
    apply_gain(out.data(), in.data(), in.size(), 1.0F);
    EXPECT_EQ(out, expected);
  }
}

TEST(Gains, RampOverOneSubblock) {
  float ramp[4];
  fill_ramp(ramp, 4, 0.5F, 1.0F);
  EXPECT_EQ(ramp[0], 0.625F);
  EXPECT_EQ(ramp[1], 0.75F);
  EXPECT_EQ(ramp[2], 0.875F);
  EXPECT_EQ(ramp[3], 1.0F);

  // An inexact step still ends on the target exactly.
  float third[3];
  fill_ramp(third, 3, 0.0F, 0.1F);
  EXPECT_EQ(third[2], 0.1F);

  const int32_t in[4] = {8, 8, -8, 8};
  int32_t out[4];
  apply_ramp(out, in, ramp, 4);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(out[2], -7);
  EXPECT_EQ(out[3], 8);
}

}  // namespace v3denc_task_gains_mix_in_test
}  // namespace vimo::v3denc::v1::task::zu::gains
