/*
 * Checks the fixed tables, the choice of angle and the integer prediction with its inverse. The
 * choice tests start from an angle and a correlation, either given directly or measured by
 * angle_of_pair. The prediction tests take factors from aligned_factor or list them outright, then
 * run predict, restore or both. The two exhaustive tests compute each expected sample with a
 * 128-bit product, which holds the 32-bit path and the wide path to the same arithmetic.
 */
#include "comp/zu/icp/pair_prediction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vimo::zu::icp {
namespace comp_zu_icp_pair_prediction_test {

TEST(IcpTables, FactorsAndLevels) {
  EXPECT_EQ(factor_q23[0], -170754039);
  // Entry w is -cot((w + 1) pi / 64) in Q23: w = 15 gives -cot(pi / 4) = -1, which is -2^23, w =
  // 31 gives 0 and w = 47 gives +1.
  EXPECT_EQ(factor_q23[15], -8388608);
  EXPECT_EQ(factor_q23[31], 0);
  EXPECT_EQ(factor_q23[47], 8388608);
  EXPECT_EQ(factor_q23[62], 170754039);
  // The outermost level is 31 pi / 64 = 1.52170894, already rounded to 8 decimals when the table
  // is built.
  EXPECT_DOUBLE_EQ(angle_levels().levels[0], -1.52170894);
  EXPECT_DOUBLE_EQ(angle_levels().levels[62], 1.52170894);
  // Floats just below 1 are about 6e-8 apart, so this literal and the table's 0.99879546f are the
  // same float.
  EXPECT_EQ(pca::rotation_table[1][0], 0.99879545f);
  EXPECT_EQ(pca::rotation_table[1][1], 0.04906767f);
}

TEST(IcpChoice, IdenticalAndOppositeStreams) {
  const std::vector<int32_t> x = {100, -30, 55, 7, -80, 12, 0, 64};
  std::vector<int32_t> neg(x.size());
  for (size_t i = 0; i < x.size(); ++i) neg[i] = -x[i];
  const pca::AngleTable table;
  struct Case {
    // Identical streams have their axis at pi / 4, which is 16 steps of pi / 64 above the middle
    // index 31, hence 47; opposite streams lie 16 steps below, hence 15. Both are the last indices
    // choose leaves unfolded, so swap stays false.
    const std::vector<int32_t>* y;
    uint32_t icp_angle;
  } cases[] = {{&x, 47}, {&neg, 15}};
  for (const Case& c : cases) {
    const pca::PairAngle pair = pca::angle_of_pair(x.data(), x.size(), c.y->data(), 1.0);
    const auto icp = choose(pair.angle, pair.correlation);
    ASSERT_TRUE(icp.has_value());
    EXPECT_FALSE(icp->swap);
    EXPECT_EQ(icp->angle, c.icp_angle);
    int64_t m = 0;
    ASSERT_TRUE(aligned_factor(icp->angle, 16, 16, m));
    std::vector<int32_t> out(x.size());
    predict(x.data(), c.y->data(), out.data(), x.size(), m);
    // The factors are exactly +1 and -1 in Q23 and the depths are equal, so the scaled first
    // stream cancels the second without any rounding.
    EXPECT_EQ(out, std::vector<int32_t>(x.size(), 0));
    const auto pca = pca::choose(table, pair.angle, pair.correlation);
    ASSERT_TRUE(pca.has_value());
    // pca::choose folds codes above 16 to 32 - a, so 16 is the largest angle it can return.
    EXPECT_EQ(pca->angle, 16U);
  }
}

TEST(IcpChoice, WeakOrNearVerticalPairsAreNotPredicted) {
  // The correlation limit 0.4, of both the lossless and the transparent
  // choice, whatever the sign of the correlation.
  const pca::AngleTable table;
  for (const double rho : {0.41, 0.45, -0.45}) {
    EXPECT_TRUE(choose(std::numbers::pi / 4, rho).has_value()) << rho;
    EXPECT_TRUE(pca::choose(table, std::numbers::pi / 8, rho).has_value()) << rho;
  }
  // The comparison is strict and uses the absolute value, so 0.39 and -0.35 both fall below the
  // limit although their angles are well inside the range.
  for (const double rho : {0.39, 0.35, -0.35}) {
    EXPECT_FALSE(choose(std::numbers::pi / 4, rho).has_value()) << rho;
    EXPECT_FALSE(pca::choose(table, std::numbers::pi / 8, rho).has_value()) << rho;
  }
  // 1.56 is 0.038 from the last level but only 0.011 from pi / 2, so choose falls back to the
  // middle index 31 and returns empty despite the strong correlation.
  EXPECT_FALSE(choose(1.56, 0.9).has_value());  // nearer pi/2 than the last level
  const std::vector<int32_t> x = {1, 2, 3, 4};
  // An all-zero second stream has no energy to correlate with; the result must be a plain 0, which
  // the limit then rejects.
  const std::vector<int32_t> silent(4, 0);
  const pca::PairAngle pair = pca::angle_of_pair(x.data(), 4, silent.data(), 1.0);
  EXPECT_EQ(pair.correlation, 0.0);
  EXPECT_FALSE(choose(pair.angle, pair.correlation).has_value());
  // A length of zero must also give 0, not the NaN of a division by zero.
  EXPECT_EQ(pca::angle_of_pair(x.data(), 0, x.data(), 1.0).correlation, 0.0);
}

TEST(IcpPredict, DepthAlignmentAndExactInverse) {
  int64_t m = 0;
  ASSERT_TRUE(aligned_factor(20, 24, 16, m));
  // The reference is 8 bits deeper, so the factor shrinks by 2^8. The division truncates toward
  // zero: -5027938 / 256 becomes -19640, where an arithmetic shift would give -19641.
  EXPECT_EQ(m, factor_q23[20] / 256);
  ASSERT_TRUE(aligned_factor(20, 16, 24, m));
  EXPECT_EQ(m, factor_q23[20] * 256);
  // The table has 63 entries, so 63 is the first index refused.
  EXPECT_FALSE(aligned_factor(63, 16, 16, m));
  const std::vector<int32_t> first = {INT32_MAX, INT32_MIN, -5, 12345};
  const std::vector<int32_t> second = {INT32_MIN, INT32_MAX, 3, -777};
  std::vector<int32_t> residual(4), back(4);
  // -170754039 * 256 = -43713033984 does not fit 32 bits, so predict and restore both take the
  // 128-bit path.
  ASSERT_TRUE(aligned_factor(0, 16, 24, m));  // the largest factor, scaled up
  predict(first.data(), second.data(), residual.data(), 4, m);
  restore(first.data(), residual.data(), back.data(), 4, m);
  // The subtraction may wrap, but restore adds the same quotient modulo 2^32, so the second stream
  // comes back exactly even at full scale.
  EXPECT_EQ(back, second);
}

// The restoring sum is residual + trunc(first * m / 2^23) wrapped to 32 bits
// for every factor, those of 32 bits (the fast product) and the wider ones
// beside them, at the extremes of the samples.
TEST(IcpPredict, RestoreIsTheExactTruncatedProductForEveryFactor) {
  // INT32_MAX and INT32_MIN are the last factors on the fast path, and the values one beyond them
  // are the first on the wide one. With the two largest factors the product itself outgrows 64
  // bits: 2^40 times 2^31 is 2^71.
  const std::vector<int64_t> factors = {0,
                                        1,
                                        -1,
                                        8388608,
                                        -8388609,
                                        INT32_MAX,
                                        INT32_MIN,
                                        int64_t{INT32_MAX} + 1,
                                        int64_t{INT32_MIN} - 1,
                                        factor_q23[0] * 512,
                                        -(int64_t{1} << 40)};
  const std::vector<int32_t> first = {INT32_MIN, INT32_MAX, -1, 1, 0, -8388607, 8388609, 1234567, -7654321};
  std::vector<int32_t> residual(first.size()), out(first.size());
  // The conversion keeps the low 32 bits, which yields large values of both signs.
  for (size_t k = 0; k < first.size(); ++k) residual[k] = static_cast<int32_t>(0x9E3779B9u * (k + 1));
  for (const int64_t m : factors) {
    restore(first.data(), residual.data(), out.data(), first.size(), m);
    for (size_t k = 0; k < first.size(); ++k) {
      // Division truncates toward zero, so first = -1 with m = 1 gives 0, not the -1 of an
      // arithmetic shift.
      const auto quotient = static_cast<int64_t>((static_cast<__int128>(first[k]) * m) / (int64_t{1} << 23));
      const auto expected = static_cast<int32_t>(static_cast<uint32_t>(residual[k]) + static_cast<uint32_t>(quotient));
      EXPECT_EQ(out[k], expected) << "m " << m << " first " << first[k];
    }
  }
}

// The prediction is second - trunc(first * m / 2^23) wrapped to 32 bits for
// every factor (those of 32 bits take the vector lanes, the wider ones the
// 128-bit product), over lengths of no, one and an odd number of samples
// past the lanes, samples at full scale, all equal and alternating in sign,
// and the restore gives the second stream back.
TEST(IcpPredict, PredictionIsTheExactTruncatedProductForEveryFactor) {
  const std::vector<int64_t> factors = {0,
                                        1,
                                        -1,
                                        8388607,
                                        8388608,
                                        -8388609,
                                        factor_q23[0],
                                        factor_q23[20] / 256,
                                        INT32_MAX,
                                        INT32_MIN,
                                        int64_t{INT32_MAX} + 1,
                                        int64_t{INT32_MIN} - 1,
                                        -(int64_t{1} << 40)};
  // The stream holding only -1 shows why predict_narrow adds a bias: with m = 1 the product is -1,
  // adding 2^23 - 1 gives 2^23 - 2, and the shift by 23 yields the required 0. The empty stream
  // checks that a length of 0 touches no sample.
  std::vector<std::vector<int32_t>> streams = {
      {},
      {-1},
      {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
      std::vector<int32_t>(19, -8388607),                           // all equal
      {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1},  // alternating sign
      {0, -8388607, 8388609, 1234567, -7654321, 3, -3, 0, 8388608, -8388608, 5},
  };
  std::vector<int32_t> ramp(37);
  for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<int32_t>(0x9E3779B9u * (k + 1));
  streams.push_back(ramp);
  for (const auto& first : streams) {
    std::vector<int32_t> second(first.size());
    for (size_t k = 0; k < second.size(); ++k) second[k] = static_cast<int32_t>(0x85EBCA6Bu * (k + 3));
    // The fill makes a sample that predict leaves unwritten on the first factor show up as 77.
    std::vector<int32_t> residual(first.size(), 77), back(first.size(), 77);
    for (const int64_t m : factors) {
      // Adds the length and the factor to any failure below, since the loops reuse the same
      // assertions for every combination.
      SCOPED_TRACE(::testing::Message() << first.size() << " samples, m " << m);
      predict(first.data(), second.data(), residual.data(), first.size(), m);
      for (size_t k = 0; k < first.size(); ++k) {
        const auto quotient = static_cast<int64_t>((static_cast<__int128>(first[k]) * m) / (int64_t{1} << 23));
        const auto expected = static_cast<int32_t>(static_cast<uint32_t>(second[k]) - static_cast<uint32_t>(quotient));
        // Stops at the first wrong sample, so restore is not run on a residual already known to be
        // wrong.
        ASSERT_EQ(residual[k], expected) << "first " << first[k];
      }
      restore(first.data(), residual.data(), back.data(), first.size(), m);
      EXPECT_EQ(back, second);
    }
  }
}

}  // namespace comp_zu_icp_pair_prediction_test
}  // namespace vimo::zu::icp
