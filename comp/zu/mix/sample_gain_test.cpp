/*
 * Checks the in-place gains and the position clamp, partly against values worked by hand and
 * partly against a plain 128-bit quotient that serves as the reference for the integer paths.
 */
#include "comp/zu/mix/sample_gain.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu {
namespace comp_zu_mix_sample_gain_test {

TEST(SampleGainQ23, IntegerSamples) {
  std::vector<int32_t> s{-3, 3, 7, INT32_MIN, INT32_MAX};
  const auto original = s;
  scale_int_q23(s.data(), static_cast<uint32_t>(s.size()), 0x800000);
  EXPECT_EQ(s, original);
  // Half gain shows the rounding toward zero: -3 gives -1 rather than -2, and 7 gives 3.
  scale_int_q23(s.data(), static_cast<uint32_t>(s.size()), 0x400000);
  EXPECT_EQ(s, (std::vector<int32_t>{-1, 1, 3, INT32_MIN / 2, INT32_MAX / 2}));
  // A gain whose product leaves 64 bits keeps the low 32 bits of the
  // quotient instead of overflowing.
  std::vector<int32_t> big{INT32_MAX};
  // 2^50 is 2^27 times unity, so the full quotient is 2^58 - 2^27. Its low 32 bits are 0xF8000000,
  // which reads as -134217728.
  const int64_t gain = int64_t{1} << 50;
  scale_int_q23(big.data(), 1, gain);
  const __int128 want = static_cast<__int128>(INT32_MAX) * gain / 0x800000;
  EXPECT_EQ(big[0], static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(want))));
}

// Every gain range (32-bit, 64-bit product, 128-bit product) and every
// sample sign against the plain 128-bit quotient, on lengths that leave
// vector tails.
TEST(SampleGainQ23, IntegerMatchesPlainQuotient) {
  // Besides the extremes, the values sit at or next to 2^23 and 2^22, where quotients for
  // unity-sized and half gains change.
  std::vector<int32_t> samples{0,         1,          -1,       2,         -2,        8388607,
                               -8388607,  8388608,    -8388608, INT32_MIN, INT32_MAX, INT32_MIN + 1,
                               123456789, -987654321, 4194303,  -4194305,  77,        -77};
  // The unsigned product wraps, which scatters these values over the 32-bit range with both signs.
  // They bring the total to 41 samples.
  for (uint32_t i = 0; i < 23; ++i) samples.push_back(static_cast<int32_t>(i * 2654435761u));
  const int64_t gains[] = {0,
                           1,
                           -1,
                           0x7FFFFF,
                           0x400000,
                           -0x400000,
                           0x810000,
                           -0x800000,
                           INT32_MAX,
                           INT32_MIN,
                           int64_t{INT32_MAX} + 1,
                           int64_t{INT32_MIN} - 1,
                           (int64_t{1} << 32) - 1,
                           -(int64_t{1} << 32) + 1,
                           int64_t{1} << 32,
                           -(int64_t{1} << 32),
                           int64_t{1} << 50,
                           INT64_MAX,
                           INT64_MIN};
  for (const int64_t gain : gains) {
    // With AVX2, lengths 1 and 7 stay in the scalar loop, 8 is exactly one vector, and 41 is five
    // vectors plus a tail of one.
    for (const uint32_t length : {1U, 7U, 8U, static_cast<uint32_t>(samples.size())}) {
      auto got = samples;
      scale_int_q23(got.data(), length, gain);
      // Runs over all samples, not just the scaled ones, so a write past length fails the test.
      for (uint32_t i = 0; i < samples.size(); ++i) {
        int32_t want = samples[i];
        if (i < length && gain != 0x800000) {
          const __int128 q = static_cast<__int128>(samples[i]) * gain / 0x800000;
          want = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
        }
        ASSERT_EQ(got[i], want) << "gain " << gain << " length " << length << " sample " << samples[i];
      }
    }
  }
}

TEST(SampleGainQ23, FloatSamplesEveryLength) {
  std::vector<float> s(37);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i) - 10.0F;
  scale_float_q23(s.data(), 35, 0x400000);  // the last two stay
  // Exact comparison is sound here: halves of small whole numbers have exact float values.
  for (size_t i = 0; i < 35; ++i) EXPECT_EQ(s[i], 0.5F * (static_cast<float>(i) - 10.0F)) << i;
  EXPECT_EQ(s[35], 25.0F);
  EXPECT_EQ(s[36], 26.0F);
}

TEST(SampleGainQ23, PositionOffsetIsClamped) {
  vimo_zu_schema_Position_t p{0.5F, -0.5F, 0.0F};
  // The sums are 1.25, -1.25 and 0.25, so both limits are hit and the third coordinate passes
  // through unchanged.
  offset_position(p, {0.75F, -0.75F, 0.25F});
  EXPECT_EQ(p.x, 1.0F);
  EXPECT_EQ(p.y, -1.0F);
  EXPECT_EQ(p.z, 0.25F);
}

}  // namespace comp_zu_mix_sample_gain_test
}  // namespace vimo::zu
