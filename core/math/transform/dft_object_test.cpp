/*
 * Checks the real transform at several sizes against cosine and sine sums computed directly in
 * double, then feeds the result to the inverse and expects the samples back. A second test pins
 * outputs worked out by hand, the arguments that must be refused, and the table sizes and
 * bit-reversal bounds of one larger object.
 */
#include "core/math/transform/dft_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::oourafft {
namespace core_math_transform_dft_object_test {

// The packing of the forward transform, computed directly in double.
std::vector<double> direct_packed_dft(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<double> out(n, 0.0);
  const double pi = std::acos(-1.0);
  for (size_t k = 0; k < n / 2; ++k) {
    double c = 0.0;
    double s = 0.0;
    for (size_t j = 0; j < n; ++j) {
      // Reducing j * k modulo n first keeps the angle below 2 pi: for n = 1024, j = 1023, k = 511
      // the product 522753 becomes 513.
      const double angle = 2.0 * pi * static_cast<double>(j * k % n) / static_cast<double>(n);
      c += x[j] * std::cos(angle);
      s += x[j] * std::sin(angle);
    }
    // The sine sum of bin 0 is zero, so its slot out[1] is free for the value at n/2, added below
    // with alternating signs.
    if (k == 0) {
      out[0] = c;
    } else {
      out[2 * k] = c;
      out[2 * k + 1] = s;
    }
  }
  for (size_t j = 0; j < n; ++j) out[1] += (j % 2 == 0 ? 1.0 : -1.0) * x[j];
  return out;
}

TEST(DftObject, ForwardMatchesDirectSumsAndInverseRestores) {
  for (uint64_t n : {4U, 8U, 16U, 64U, 512U, 1024U}) {
    DFT<float> forward;
    DFT<float> inverse;
    ASSERT_EQ(forward.initialize(n, 0, memory::Manager::heap()), VIMO_RC_OK) << n;
    ASSERT_EQ(inverse.initialize(n, 1, memory::Manager::heap()), VIMO_RC_OK) << n;
    EXPECT_EQ(forward.sign(), 1);
    EXPECT_EQ(inverse.sign(), -1);
    std::vector<float> x(n);
    for (size_t j = 0; j < n; ++j) x[j] = static_cast<float>(std::sin(0.37 * j) + 0.25 * std::cos(1.9 * j) + 0.1);
    const auto want = direct_packed_dft(x);
    auto a = x;
    ASSERT_TRUE(forward.transform(a));
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(a[i], want[i], 2e-5 * n) << n << " " << i;
    ASSERT_TRUE(inverse.transform(a));
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(a[i] * 2.0F / static_cast<float>(n), x[i], 1e-5) << n << " " << i;
  }
}

TEST(DftObject, SmallCasesAndRefusals) {
  DFT<float> d;
  ASSERT_EQ(d.initialize(4, 0, memory::Manager::heap()), VIMO_RC_OK);
  std::vector<float> a{1, 0, 0, 0};
  ASSERT_TRUE(d.transform(a));
  // A unit impulse at j = 0 meets cosine 1 and sine 0 in every bin: sum 1, value at n/2 1, then
  // the pair (1, 0) of bin 1.
  EXPECT_EQ(a, (std::vector<float>{1, 1, 1, 0}));
  std::vector<float> ones(8, 1.0F);
  ASSERT_EQ(d.initialize(8, 0, memory::Manager::heap()), VIMO_RC_OK);
  ASSERT_TRUE(d.transform(ones));
  EXPECT_EQ(ones[0], 8.0F);
  for (size_t i = 1; i < 8; ++i) EXPECT_NEAR(ones[i], 0.0F, 1e-6) << i;

  // d was last initialized for 8 values, so four are refused.
  std::vector<float> wrong{1, 2, 3, 4};
  EXPECT_FALSE(d.transform(wrong));
  EXPECT_EQ(wrong, (std::vector<float>{1, 2, 3, 4}));
  DFT<float> unbuilt;
  EXPECT_FALSE(unbuilt.transform(wrong));
  for (uint64_t n : {0U, 2U, 6U, 12U}) EXPECT_EQ(DFT<float>().initialize(n, 0, memory::Manager::heap()), VIMO_RC_ERROR);
  EXPECT_EQ(DFT<float>().initialize(16, 2, memory::Manager::heap()), VIMO_RC_ERROR);

  // Table sizes and the bit-reversal bounds of size 1024.
  DFT<float> big;
  ASSERT_EQ(big.initialize(1024, 1, memory::Manager::heap()), VIMO_RC_OK);
  // sqrt(512) + 2 = 24.6 truncates to 24. Below, l halves and m doubles while 8m < l: 1024/1,
  // 512/2, 256/4, 128/8, 64/16.
  EXPECT_EQ(big.ip().size(), 24U);
  EXPECT_EQ(big.w().size(), 512U);
  EXPECT_EQ(big.bitrv_l(), 64);
  EXPECT_EQ(big.bitrv_m(), 16);
}

}  // namespace core_math_transform_dft_object_test
}  // namespace vimo::oourafft
