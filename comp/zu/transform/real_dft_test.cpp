/*
 * Checks rdft against directly computed sums, against its own inverse and for reuse of its tables.
 * The tests supply the work arrays through Tables and keep them across calls, because rdft stores
 * its table sizes in ip and the tables themselves in w.
 */
#include "comp/zu/transform/real_dft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vimo::oourafft {
namespace {

struct Tables {
  // The zeros in ip make the first rdft call build both tables. w needs n/2 floats, a quarter of n
  // for each table.
  explicit Tables(int32_t n) : ip(2 + static_cast<size_t>(std::sqrt(n / 2.0)) + 1, 0), w(n / 2, 0.0F) {}
  std::vector<int32_t> ip;
  std::vector<float> w;
};

// The packing of the forward transform, computed directly in double.
std::vector<double> reference(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<double> a(n, 0.0);
  const double pi = std::acos(-1.0);
  for (size_t k = 0; k < n / 2; ++k) {
    double c = 0.0, s = 0.0;
    for (size_t j = 0; j < n; ++j) {
      // Reducing j * k modulo n keeps the angle below one full turn without changing its cosine or
      // sine.
      c += x[j] * std::cos(2 * pi * static_cast<double>(j * k % n) / n);
      s += x[j] * std::sin(2 * pi * static_cast<double>(j * k % n) / n);
    }
    a[2 * k] = c;
    if (k > 0) a[2 * k + 1] = s;
  }
  // Slot 1 would hold the sine sum of k = 0, which is zero, so the packing puts the real value at
  // n/2 there.
  for (size_t j = 0; j < n; ++j) a[1] += (j % 2 == 0 ? 1.0 : -1.0) * x[j];
  return a;
}

std::vector<float> noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0F, 1.0F);
  std::vector<float> x(n);
  for (auto& v : x) v = d(gen);
  return x;
}

TEST(RealDft, ConstantAndImpulse) {
  Tables t(8);
  std::vector<float> ones(8, 1.0F);
  rdft(8, 1, ones.data(), t.ip.data(), t.w.data());
  EXPECT_FLOAT_EQ(ones[0], 8.0F);
  for (size_t i = 1; i < 8; ++i) EXPECT_NEAR(ones[i], 0.0F, 1e-6) << i;

  std::vector<float> x(8, 0.0F);
  x[1] = 1.0F;
  rdft(8, 1, x.data(), t.ip.data(), t.w.data());
  const double pi = std::acos(-1.0);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], -1.0, 1e-6);  // the real value at n/2
  for (int k = 1; k < 4; ++k) {
    EXPECT_NEAR(x[2 * k], std::cos(2 * pi * k / 8), 1e-6) << k;
    EXPECT_NEAR(x[2 * k + 1], std::sin(2 * pi * k / 8), 1e-6) << k;
  }
}

TEST(RealDft, MatchesTheDirectSumsAndInvertsToHalfN) {
  for (int32_t n : {4, 16, 64, 1024}) {
    Tables t(n);
    const auto x = noise(static_cast<size_t>(n), static_cast<uint32_t>(n));
    auto a = x;
    rdft(n, 1, a.data(), t.ip.data(), t.w.data());
    const auto want = reference(x);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(a[i], want[i], 2e-4 * std::sqrt(n)) << n << " at " << i;

    // The inverse reads the packed spectrum left in a and is unnormalised, so for n = 1024 each
    // sample returns 512 times larger.
    rdft(n, -1, a.data(), t.ip.data(), t.w.data());
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(a[i], x[i] * n / 2, 2e-4 * n) << n << " at " << i;
  }
}

TEST(RealDft, TablesAreBuiltForTheLargestLengthAndReused) {
  // Sized for 1024 from the start, since rdft grows its tables in place and never allocates.
  Tables t(1024);
  auto small = noise(256, 1);
  const auto want = reference(small);
  auto a = small;
  rdft(256, 1, a.data(), t.ip.data(), t.w.data());
  EXPECT_EQ(t.ip[0], 64);
  auto big = noise(1024, 2);
  // Growing from 64 to 256 entries also moves the cosine table from w + 64 to w + 256, so both are
  // rebuilt.
  rdft(1024, 1, big.data(), t.ip.data(), t.w.data());
  EXPECT_EQ(t.ip[0], 256);
  EXPECT_EQ(t.ip[1], 256);
  // The smaller length now reads the larger tables and gives the same result.
  const std::vector<float> tables = t.w;
  a = small;
  // Length 256 now steps through both tables with a stride of 4, and w must stay unchanged.
  rdft(256, 1, a.data(), t.ip.data(), t.w.data());
  EXPECT_EQ(t.ip[0], 256);
  EXPECT_EQ(t.w, tables);
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(a[i], want[i], 5e-4) << i;
}

}  // namespace
}  // namespace vimo::oourafft
