#include "core/math/transform/real_dft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "core/math/testing/bit_hash.h"
#include "core/math/testing/blocks.h"

namespace vimo::oourafft {
namespace core_math_transform_real_dft_test {

struct Tables {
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
      c += x[j] * std::cos(2 * pi * static_cast<double>(j * k % n) / n);
      s += x[j] * std::sin(2 * pi * static_cast<double>(j * k % n) / n);
    }
    a[2 * k] = c;
    if (k > 0) a[2 * k + 1] = s;
  }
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

    rdft(n, -1, a.data(), t.ip.data(), t.w.data());
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(a[i], x[i] * n / 2, 2e-4 * n) << n << " at " << i;
  }
}

TEST(RealDft, TablesAreBuiltForTheLargestLengthAndReused) {
  Tables t(1024);
  auto small = noise(256, 1);
  const auto want = reference(small);
  auto a = small;
  rdft(256, 1, a.data(), t.ip.data(), t.w.data());
  EXPECT_EQ(t.ip[0], 64);
  auto big = noise(1024, 2);
  rdft(1024, 1, big.data(), t.ip.data(), t.w.data());
  EXPECT_EQ(t.ip[0], 256);
  EXPECT_EQ(t.ip[1], 256);
  // The smaller length now reads the larger tables and gives the same result.
  const std::vector<float> tables = t.w;
  a = small;
  rdft(256, 1, a.data(), t.ip.data(), t.w.data());
  EXPECT_EQ(t.ip[0], 256);
  EXPECT_EQ(t.w, tables);
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(a[i], want[i], 5e-4) << i;
}

// The packing of the forward transform in double, for the bins in `bins`
// only (all of them when empty), with exact angle reduction through a table.
std::vector<double> reference_bins(const std::vector<float>& x, const std::vector<size_t>& bins) {
  const size_t n = x.size();
  const double pi = std::acos(-1.0);
  std::vector<double> cos_t(n), sin_t(n);
  for (size_t i = 0; i < n; ++i) {
    cos_t[i] = std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(n));
    sin_t[i] = std::sin(2 * pi * static_cast<double>(i) / static_cast<double>(n));
  }
  std::vector<size_t> ks = bins;
  if (ks.empty())
    for (size_t k = 0; k < n / 2; ++k) ks.push_back(k);
  std::vector<double> a(n, 0.0);
  for (size_t k : ks) {
    double c = 0.0, s = 0.0;
    for (size_t j = 0; j < n; ++j) {
      c += x[j] * cos_t[j * k % n];
      s += x[j] * sin_t[j * k % n];
    }
    a[2 * k] = c;
    if (k > 0) a[2 * k + 1] = s;
  }
  for (size_t j = 0; j < n; ++j) a[1] += (j % 2 == 0 ? 1.0 : -1.0) * x[j];
  return a;
}

double peak_of(const std::vector<double>& v) {
  double p = 0.0;
  for (double e : v) p = std::max(p, std::fabs(e));
  return p;
}

// Every length, with an even and an odd number of radix-2 steps in the half
// length, stays within a millionth of the largest bin of the exact sums, and
// the inverse returns (n/2) x to the same precision.
TEST(RealDft, EveryLengthIsWithinAMillionthOfThePeak) {
  for (int32_t n = 4; n <= 4096; n *= 2) {
    Tables t(n);
    const auto x = noise(static_cast<size_t>(n), static_cast<uint32_t>(n) + 17);
    auto a = x;
    rdft(n, 1, a.data(), t.ip.data(), t.w.data());
    const auto want = reference_bins(x, {});
    const double peak = peak_of(want);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(a[i], want[i], 1e-6 * peak) << n << " at " << i;

    rdft(n, -1, a.data(), t.ip.data(), t.w.data());
    const double half = n / 2.0;
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(a[i], x[i] * half, 1e-6 * half) << n << " at " << i;
  }
}

// Lengths beyond the shared plans run on the caller's tables alone.
TEST(RealDft, LongLengthsRunOnTheCallersTables) {
  constexpr int32_t n = 1 << 15;
  Tables t(n);
  const auto x = noise(n, 5);
  auto a = x;
  rdft(n, 1, a.data(), t.ip.data(), t.w.data());
  EXPECT_EQ(t.ip[0], n / 4);
  const std::vector<size_t> bins = {0, 1, 2, 777, n / 4, n / 2 - 1};
  const auto want = reference_bins(x, bins);
  double peak = 0.0;
  for (float v : a) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  for (size_t k : bins) {
    EXPECT_NEAR(a[2 * k], want[2 * k], 1e-5 * peak) << k;
    if (k > 0) {
      EXPECT_NEAR(a[2 * k + 1], want[2 * k + 1], 1e-5 * peak) << k;
    }
  }
  EXPECT_NEAR(a[1], want[1], 1e-5 * peak);
  rdft(n, -1, a.data(), t.ip.data(), t.w.data());
  for (int32_t i = 0; i < n; i += 97) ASSERT_NEAR(a[i], x[i] * (n / 2), 1e-5 * (n / 2)) << i;
}

// Threads share the per-length tables: concurrent transforms, some of them
// the first of their length, give the single-threaded result.
TEST(RealDft, ConcurrentTransformsAgree) {
  constexpr int kThreads = 4;
  const std::vector<int32_t> lengths = {8192, 512, 2048, 32};
  std::vector<std::vector<std::vector<float>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int32_t n : lengths) {
        Tables t(n);
        auto a = noise(static_cast<size_t>(n), 3);
        rdft(n, 1, a.data(), t.ip.data(), t.w.data());
        got[i].push_back(std::move(a));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t l = 0; l < lengths.size(); ++l) {
    Tables t(lengths[l]);
    auto a = noise(static_cast<size_t>(lengths[l]), 3);
    rdft(lengths[l], 1, a.data(), t.ip.data(), t.w.data());
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(got[i][l], a) << lengths[l];
  }
}

// Every planned length, forward and back, on the table of corner blocks
// gives the bits it gave when these hashes were taken: a faster form of the
// transform keeps every operation of every value.
TEST(RealDft, ThePlannedTransformsKeepTheirBits) {
  const std::vector<std::pair<int32_t, uint64_t>> want = {
      {4, 12669933403123371451ULL},    {8, 12910322585618588223ULL},   {16, 10003578195107874110ULL},
      {32, 2922589527683724603ULL},    {64, 15935439286202114833ULL},  {128, 12614338559133185888ULL},
      {256, 14580399651247762110ULL},  {512, 9987023542943461625ULL},  {1024, 9566472781036203142ULL},
      {2048, 16192478861784836146ULL}, {4096, 1479584638547063956ULL}, {8192, 10474803320762100958ULL},
  };
  for (const auto& [n, hash] : want) {
    Tables t(n);
    uint64_t h = testing::kBitHashSeed;
    for (const auto& block : testing::corner_blocks(static_cast<uint64_t>(n), {0.0625, 0.25, 0.4375})) {
      auto a = block.values;
      rdft(n, 1, a.data(), t.ip.data(), t.w.data());
      h = testing::bit_hash_of(a, h);
      rdft(n, -1, a.data(), t.ip.data(), t.w.data());
      h = testing::bit_hash_of(a, h);
    }
    EXPECT_EQ(h, hash) << n;
  }
}

// The filter by a gain per bin is the forward transform, the packed bins
// times their gains and the inverse transform, bit for bit, at every
// planned length, on the corner blocks, on values of every magnitude up to
// the bound (zeros of both signs and subnormals among them) and with gains
// of every sign and zeros of both, for windows starting and ending on either
// part of a bin, with the values starting on 32 bytes, a float past them
// and 16 bytes past them. Lengths and windows it cannot run, and inputs holding a
// NaN, an infinity or a value past the bound, are refused without a write.
TEST(RealDft, TheFilterIsTheTransformsWithTheGainsBetween) {
  const float bound = 0x1p64F;
  for (int32_t n = 4; n <= 8192; n *= 2) {
    SCOPED_TRACE(n);
    Tables t(n);
    const auto half = static_cast<size_t>(n / 2);
    std::vector<float> gains = testing::lcg_noise(half + 1, 99);
    gains[0] = 0.75F;
    gains[half] = -0.25F;
    if (half > 4) {
      gains[1] = 0.0F;
      gains[2] = -0.0F;
      gains[half / 2] = 0x1p32F;
    }
    auto blocks = testing::corner_blocks(static_cast<uint64_t>(n), {0.125, 0.375});
    std::vector<float> extremes = testing::lcg_noise(static_cast<uint64_t>(n), 5);
    const float values[] = {bound, -bound, std::numeric_limits<float>::denorm_min(), -0.0F, 1e19F, -1e-30F};
    for (size_t i = 0; i < extremes.size(); i += 3) extremes[i] = values[(i / 3) % std::size(values)];
    blocks.push_back({"extremes", extremes});
    const float scale = 2.0F / static_cast<float>(n);
    const std::vector<std::pair<int32_t, int32_t>> windows = {
        {0, n}, {1, n - 1}, {0, n - 1}, {1, n - 2}, {n / 4, n / 2}, {n / 4 + 1, n / 2 - 1}, {n - 1, 1}, {n, 0}, {1, 0}};
    for (const auto& block : blocks) {
      SCOPED_TRACE(block.name);
      auto want = block.values;
      rdft(n, 1, want.data(), t.ip.data(), t.w.data());
      want[0] *= gains[0];
      want[1] *= gains[half];
      for (size_t k = 1; k < half; ++k) {
        want[2 * k] *= gains[k];
        want[2 * k + 1] *= gains[k];
      }
      rdft(n, -1, want.data(), t.ip.data(), t.w.data());
      std::vector<float> space(block.values.size() + 16);
      const auto at = reinterpret_cast<uintptr_t>(space.data());
      float* on32 = space.data() + (-at / sizeof(float)) % 8;
      for (const auto& [from, count] : windows) {
        for (const int32_t shift : {0, 1, 4}) {
          float* a = on32 + shift;
          std::copy(block.values.begin(), block.values.end(), a);
          std::vector<float> out(static_cast<size_t>(count) + 1, 7.0F);
          ASSERT_TRUE(rdft_filter(n, a, gains.data(), scale, from, count, out.data()))
              << from << " " << count << " " << shift;
          for (int32_t i = 0; i < count; ++i) {
            const float expected = want[static_cast<size_t>(from + i)] * scale;
            ASSERT_EQ(std::bit_cast<uint32_t>(out[static_cast<size_t>(i)]), std::bit_cast<uint32_t>(expected))
                << from << " " << count << " " << shift << " " << i;
          }
          EXPECT_EQ(out[static_cast<size_t>(count)], 7.0F);
        }
      }
    }
    // One value out of bounds, at either end of the input.
    for (const float beyond : {std::nextafter(bound, 1e38F), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()}) {
      for (const int32_t at : {0, n - 1}) {
        std::vector<float> a(static_cast<size_t>(n), 0.5F);
        a[static_cast<size_t>(at)] = beyond;
        const auto before = a;
        std::vector<float> out(static_cast<size_t>(n), 7.0F);
        EXPECT_FALSE(rdft_filter(n, a.data(), gains.data(), scale, 0, n, out.data())) << beyond << " " << at;
        EXPECT_EQ(std::memcmp(a.data(), before.data(), a.size() * sizeof(float)), 0);
        EXPECT_EQ(out, std::vector<float>(static_cast<size_t>(n), 7.0F));
      }
    }
  }
  std::vector<float> a(16384, 1.0F), gains(8193, 1.0F), out(16384, 7.0F);
  for (const auto& [n, from, count] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
           {16384, 0, 16}, {2, 0, 1}, {12, 0, 4}, {16, -1, 4}, {16, 13, 4}, {16, 0, -1}, {16, 0, 17}}) {
    EXPECT_FALSE(rdft_filter(n, a.data(), gains.data(), 1.0F, from, count, out.data())) << n << " " << from;
  }
  EXPECT_EQ(a, std::vector<float>(16384, 1.0F));
  EXPECT_EQ(out, std::vector<float>(16384, 7.0F));
}

// The filter of values given only up to a count, the rest zeros, is the
// filter of the values padded with zeros, bit for bit, at every planned
// length, for counts that end a transform's quarter, a read of the first
// passes or neither, with negative zeros and subnormals next to the zeros
// (a sum with the zeros read as +0 would change their sign), values past
// the count that are never read, and the values left as they were. A value
// out of bounds among the given ones, a count beyond 0 .. n and a length
// or window rdft_filter refuses are refused without a write.
TEST(RealDft, TheFilterOfGivenValuesIsTheFilterOfThemPaddedWithZeros) {
  for (int32_t n = 4; n <= 8192; n *= 2) {
    SCOPED_TRACE(n);
    const auto half = static_cast<size_t>(n / 2);
    std::vector<float> gains = testing::lcg_noise(half + 1, 31);
    gains[half] = 0.5F;
    const float scale = 2.0F / static_cast<float>(n);
    std::vector<float> values = testing::lcg_noise(static_cast<uint64_t>(n), 17);
    for (size_t i = 0; i < values.size(); i += 3) values[i] = i % 2 == 0 ? -0.0F : -1e-40F;
    for (const int32_t used : {0, 1, 2, 15, 16, 17, 31, n / 4, n / 2 - 1, n / 2, n / 2 + 1, n / 2 + 17, 3 * n / 4 - 1,
                               3 * n / 4, 3 * n / 4 + 9, n - 16, n - 1, n}) {
      if (used < 0 || used > n) continue;
      SCOPED_TRACE(used);
      std::vector<float> padded(values.begin(), values.begin() + used);
      padded.resize(static_cast<size_t>(n), 0.0F);
      // Past the count the given array holds values that must not be read.
      std::vector<float> given = values;
      std::fill(given.begin() + used, given.end(), std::numeric_limits<float>::quiet_NaN());
      const auto before = given;
      for (const auto& [from, count] :
           std::vector<std::pair<int32_t, int32_t>>{{0, n}, {1, n / 2}, {n / 4 + 1, n / 2}}) {
        std::vector<float> want(static_cast<size_t>(count) + 1, 7.0F);
        std::vector<float> a = padded;
        ASSERT_TRUE(rdft_filter(n, a.data(), gains.data(), scale, from, count, want.data()));
        std::vector<float> got(static_cast<size_t>(count) + 1, 7.0F);
        ASSERT_TRUE(rdft_filter_padded(n, given.data(), used, gains.data(), scale, from, count, got.data()));
        ASSERT_EQ(testing::bit_hash_of(got), testing::bit_hash_of(want)) << from << " " << count;
      }
      EXPECT_EQ(std::memcmp(given.data(), before.data(), given.size() * sizeof(float)), 0);
    }
    std::vector<float> out(static_cast<size_t>(n), 7.0F);
    for (const int32_t used : {-1, n + 1})
      EXPECT_FALSE(rdft_filter_padded(n, values.data(), used, gains.data(), scale, 0, n, out.data())) << used;
    std::vector<float> bad = values;
    bad[static_cast<size_t>(n - 1)] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(rdft_filter_padded(n, bad.data(), n, gains.data(), scale, 0, n, out.data()));
    EXPECT_TRUE(rdft_filter_padded(n, bad.data(), n - 1, gains.data(), scale, 0, n, out.data()));
    std::fill(out.begin(), out.end(), 7.0F);
    EXPECT_FALSE(rdft_filter_padded(n, values.data(), n, gains.data(), scale, 1, n, out.data()));
    EXPECT_EQ(out, std::vector<float>(static_cast<size_t>(n), 7.0F));
  }
  std::vector<float> x(16384, 1.0F), gains(8193, 1.0F), out(16384, 7.0F);
  EXPECT_FALSE(rdft_filter_padded(16384, x.data(), 100, gains.data(), 1.0F, 0, 16, out.data()));
  EXPECT_FALSE(rdft_filter_padded(12, x.data(), 4, gains.data(), 1.0F, 0, 4, out.data()));
  EXPECT_EQ(out, std::vector<float>(16384, 7.0F));
}

}  // namespace core_math_transform_real_dft_test
}  // namespace vimo::oourafft
