/*
 * Pins the exact results of the conversion and scaling loops at their edges: truncation,
 * saturation, NaN, wrapping and float rounding. Comparisons are exact because the expected values
 * follow from single-precision arithmetic.
 */
#include "v3denc/task/audio/sample_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vimo::v3denc::v1::task::audio {
namespace v3denc_task_audio_sample_convert_test {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

TEST(SampleConvert, BitDepths) {
  for (int32_t b : {0, 25, -1}) EXPECT_FALSE(is_convertible_bit_depth(b)) << b;
  for (int32_t b : {1, 16, 24}) EXPECT_TRUE(is_convertible_bit_depth(b)) << b;
  EXPECT_EQ(to_integer_factor(16), 32768.0F);
  EXPECT_EQ(to_float_factor(24), 1.0F / 8388608.0F);
}

// Each case runs through both integer widths. For example, -0.99999 * 32768 is about -32767.67 and
// truncates to -32767, where rounding would give -32768. 1e10 * 2^23 overflows 32 bits but fits in
// 64, so only the narrow result saturates.
TEST(SampleConvert, FloatToIntegerTruncatesAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    int32_t bits;
    int32_t out32;
    int64_t out64;
  };
  const Case cases[] = {
      {1.0F, 16, 32768, 32768},  // no clamping to the bit depth
      {1.0F, 24, 8388608, 8388608},
      {-0.99999F, 16, -32767, -32767},
      {0.50001F, 2, 1, 1},
      {1e10F, 24, kMax32, 83886080000000000},
      {-1e10F, 24, kMin32, -83886080000000000},
      {1e30F, 24, kMax32, kMax64},
      {-1e30F, 24, kMin32, kMin64},
      {nan, 24, 0, 0},
  };
  for (const Case& c : cases) {
    const float f = to_integer_factor(c.bits);
    // Starts at a value no case expects, so an output left unwritten is noticed, even where 0 is
    // the right answer.
    int32_t o32 = 7;
    int64_t o64 = 7;
    convert_samples(&o32, &c.in, 1, f);
    convert_samples(&o64, &c.in, 1, f);
    EXPECT_EQ(o32, c.out32) << c.in;
    EXPECT_EQ(o64, c.out64) << c.in;
  }
}

TEST(SampleConvert, IntegerToFloatAndBetweenIntegers) {
  // 2^23 - 1 still fits a float exactly, so the result stays just below 1.
  const int32_t top = 8388607;
  float f = 0.0F;
  convert_samples(&f, &top, 1, to_float_factor(24));
  EXPECT_EQ(f, 8388607.0F / 8388608.0F);
  // -2^40 / 2^15 = -2^25: results outside -1 to 1 are not clamped.
  const int64_t wide = -(int64_t{1} << 40);
  convert_samples(&f, &wide, 1, to_float_factor(16));
  EXPECT_EQ(f, -33554432.0F);

  // Only the low 32 bits survive: 0x80000000 turns negative, and the lowest 64-bit value becomes
  // 0.
  const std::vector<int64_t> in64 = {0x100000005, -1, int64_t{0x80000000}, kMin64};
  std::vector<int32_t> out32(4);
  convert_samples(out32.data(), in64.data(), 4);
  EXPECT_EQ(out32, (std::vector<int32_t>{5, -1, kMin32, 0}));

  const std::vector<int32_t> in32 = {kMin32, -5, kMax32};
  std::vector<int64_t> out64(3);
  convert_samples(out64.data(), in32.data(), 3);
  EXPECT_EQ(out64, (std::vector<int64_t>{kMin32, -5, kMax32}));
}

TEST(SampleConvert, Scale) {
  // -1.5 truncates to -1, not down to -2.
  const std::vector<int32_t> in32 = {-3, 3, kMax32, 1000};
  std::vector<int32_t> out32(4);
  scale_samples(out32.data(), in32.data(), 4, 0.5F);
  EXPECT_EQ(out32, (std::vector<int32_t>{-1, 1, 1073741824, 500}));
  // 2^31 * 4 is past the 32-bit range, so the third sample saturates.
  scale_samples(out32.data(), in32.data(), 4, 4.0F);
  EXPECT_EQ(out32[2], kMax32);

  // -3 * 2.5 = -7.5 truncates to -7, while the largest value stays at the limit.
  const std::vector<int64_t> in64 = {-3, kMax64};
  std::vector<int64_t> out64(2);
  scale_samples(out64.data(), in64.data(), 2, 2.5F);
  EXPECT_EQ(out64, (std::vector<int64_t>{-7, kMax64}));

  const std::vector<float> inf = {1.5F, -2.0F};
  std::vector<float> outf(2);
  scale_samples(outf.data(), inf.data(), 2, -2.0F);
  EXPECT_EQ(outf, (std::vector<float>{-3.0F, 4.0F}));
}

}  // namespace v3denc_task_audio_sample_convert_test
}  // namespace vimo::v3denc::v1::task::audio
