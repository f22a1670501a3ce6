#include "comp/zu/pwc/rotation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "comp/zu/pwc/bwe.h"
#include "core/math/testing/bit_hash.h"
#include "core/math/testing/blocks.h"

namespace vimo::zu::pwc::rotation {
namespace comp_zu_pwc_rotation_test {

struct Pair {
  memory::Manager manager = memory::Manager::heap();
  Buffer2d<float> x1, x2;
  Vector a{manager}, b{manager};
  Offsets offsets{manager};
  Pair(uint64_t rows, uint64_t cols) {
    EXPECT_TRUE(Buffer2d<float>::resize(x1, {rows, cols}, manager));
    EXPECT_TRUE(Buffer2d<float>::resize(x2, {rows, cols}, manager));
    for (uint64_t i = 0; i < x1.count; ++i) {
      x1.data[i] = static_cast<float>(i);
      x2.data[i] = -static_cast<float>(i);
    }
  }
  std::vector<uint64_t> offs() const { return {offsets.begin(), offsets.end()}; }
};

TEST(Rotation, GatherOffsetsAndOrder) {
  Pair long_pair(1, 1024);
  ASSERT_TRUE(gather_lines(long_pair.a, long_pair.b, long_pair.offsets, long_pair.x1, long_pair.x2, false, 32000));
  EXPECT_EQ(long_pair.a.size(), 1024u);
  EXPECT_EQ(long_pair.offs(), (std::vector<uint64_t>{0, 32, 64, 128, 320, 1024}));

  Pair short_pair(8, 128);
  ASSERT_TRUE(gather_lines(short_pair.a, short_pair.b, short_pair.offsets, short_pair.x1, short_pair.x2, true, 48000));
  EXPECT_EQ(short_pair.offs()[1], 16u);
  EXPECT_EQ(short_pair.offs()[2], 40u);
  EXPECT_EQ(short_pair.a[0], 0.0F);
  EXPECT_EQ(short_pair.a[1], 1.0F);
  EXPECT_EQ(short_pair.a[2], 128.0F);  // line 0 of window 1
  EXPECT_EQ(short_pair.b[2], -128.0F);

  Pair bad(2, 256);
  EXPECT_FALSE(gather_lines(bad.a, bad.b, bad.offsets, bad.x1, bad.x2, false, 44100));
  EXPECT_FALSE(gather_lines(short_pair.a, short_pair.b, short_pair.offsets, short_pair.x1, short_pair.x2, true, 96000));
}

TEST(Rotation, GatherThenScatterIsTheIdentity) {
  for (const bool s : {false, true}) {
    Pair p(s ? 8 : 1, s ? 128 : 1024);
    ASSERT_TRUE(gather_lines(p.a, p.b, p.offsets, p.x1, p.x2, s, 44100));
    for (uint64_t i = 0; i < 1024; ++i) p.x1.data[i] = p.x2.data[i] = 0.0F;
    ASSERT_TRUE(scatter_lines(p.x1, p.x2, p.a, p.b, s, 44100));
    for (uint64_t i = 0; i < 1024; ++i) {
      ASSERT_EQ(p.x1.data[i], static_cast<float>(i));
      ASSERT_EQ(p.x2.data[i], -static_cast<float>(i));
    }
    // Vectors holding fewer lines than the bands, either of them, are refused.
    ASSERT_TRUE(p.b.resize(p.b.size() - 1));
    EXPECT_FALSE(scatter_lines(p.x1, p.x2, p.a, p.b, s, 44100));
    EXPECT_FALSE(scatter_lines(p.x1, p.x2, p.b, p.a, s, 44100));
  }
}

vimo_zu_bwe_Data_t record(const memory::Manager& manager, int32_t resolution, bool short_windows) {
  const auto geo = bwe::geometry(resolution, short_windows);
  vimo_zu_bwe_Data_t r;
  r.resolution = resolution;
  r.gain_step = 2;  // off code 30
  r.first_band = geo.first_band;
  EXPECT_TRUE(Buffer2d<int32_t>::resize(r.gains, {geo.windows, geo.coded_columns()}, manager));
  for (uint64_t i = 0; i < r.gains.count; ++i) r.gains.data[i] = 30;
  return r;
}

TEST(Rotation, CodedLinesSkipReplacedGroups) {
  Pair p(8, 128);
  vimo_zu_bwe_Data_t r1 = record(p.manager, 0, true);
  vimo_zu_bwe_Data_t r2 = record(p.manager, 0, true);
  ASSERT_TRUE(gather_coded_lines(p.a, p.b, p.offsets, p.x1, p.x2, r1, r2, true, 44100));
  EXPECT_EQ(p.offs(), (std::vector<uint64_t>{0, 16, 40, 88, 232, 1024}));
  // Band 2 (lines 5..10): lines 5-7 of group 0 for every window, then 8-10 of group 1.
  EXPECT_EQ(p.a[40], 5.0F);
  EXPECT_EQ(p.a[42], 7.0F);
  EXPECT_EQ(p.a[43], 128.0F + 5.0F);
  EXPECT_EQ(p.a[40 + 24], 8.0F);

  // Group 10 of window 3 replaced in stream 1 only: lines 80..87 of window 3 leave both vectors.
  r1.gains(3, 10 - r1.first_band) = 4;
  ASSERT_TRUE(gather_coded_lines(p.a, p.b, p.offsets, p.x1, p.x2, r1, r2, true, 44100));
  EXPECT_EQ(p.a.size(), 1024u - 8u);
  for (uint64_t i = 0; i < p.a.size(); ++i) {
    const auto line = static_cast<uint64_t>(p.a[i]);
    ASSERT_FALSE(line >= 3 * 128 + 80 && line < 3 * 128 + 88) << line;
  }
  // Scatter writes exactly the gathered lines back.
  for (uint64_t i = 0; i < p.a.size(); ++i) p.a[i] += 0.5F;
  ASSERT_TRUE(scatter_coded_lines(p.x1, p.x2, p.a, p.b, r1, r2, true, 44100));
  EXPECT_EQ(p.x1(3, 80), 3 * 128 + 80.0F);
  EXPECT_EQ(p.x1(2, 80), 2 * 128 + 80.5F);

  vimo_zu_bwe_Data_t other = record(p.manager, 1, true);
  EXPECT_FALSE(gather_coded_lines(p.a, p.b, p.offsets, p.x1, p.x2, r1, other, true, 44100));
}

TEST(Rotation, WholeBandReplacedLeavesItEmptyAndIndexZero) {
  Pair p(8, 128);
  vimo_zu_bwe_Data_t r1 = record(p.manager, 0, true);
  const vimo_zu_bwe_Data_t r2 = record(p.manager, 0, true);
  for (uint64_t i = 0; i < r1.gains.count; ++i) r1.gains.data[i] = 0;  // every BWE band replaced
  ASSERT_TRUE(gather_coded_lines(p.a, p.b, p.offsets, p.x1, p.x2, r1, r2, true, 32000));
  EXPECT_EQ(p.offsets[4], p.offsets[5]);  // band 4 = lines 40..127, all in the BWE range
  const pca::AngleTable table;
  vector::Dynamic<uint32_t> out(p.manager);
  ASSERT_TRUE(quantize_angles(table, out, p.a, p.b, p.offsets, 1e-6, 0.25));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[4], 0u);
}

TEST(Rotation, AngleIndicesAndCorrelationGate) {
  const pca::AngleTable table;
  EXPECT_NEAR(table.angles[1], 0.04908739, 1e-12);
  EXPECT_NEAR(table.angles[31], 1.52170894, 1e-12);
  const memory::Manager manager = memory::Manager::heap();

  // Correlated band: b = a rotated by about 0.3 rad in principal axis.
  Vector a(manager), b(manager);
  Offsets offsets(manager);
  ASSERT_TRUE(offsets.push_back(0));
  for (int i = 0; i < 16; ++i) {
    const float v = std::sin(static_cast<float>(i)) + 0.1F * static_cast<float>(i % 3);
    ASSERT_TRUE(a.push_back(v));
    ASSERT_TRUE(b.push_back(0.3F * v));
  }
  ASSERT_TRUE(offsets.push_back(16));
  vector::Dynamic<uint32_t> out(manager);
  ASSERT_TRUE(quantize_angles(table, out, a, b, offsets, 1e-6, 0.25));
  const double theta = std::atan(0.3);
  EXPECT_LE(std::fabs(table.angles[out[0]] - theta), std::numbers::pi / 128 + 1e-9);

  // A weak partner below the peak limit keeps index 0.
  for (auto& v : b) v = 1e-7F;
  ASSERT_TRUE(quantize_angles(table, out, a, b, offsets, 1e-6, 0.25));
  EXPECT_EQ(out[0], 0u);

  // The peak passes over a value that is not a number: a quiet band holding
  // one, at every place of a vector and of the lines after the last, stays
  // unanalysed beside a correlated band.
  for (const uint64_t place : {0u, 5u, 7u, 8u, 15u, 16u, 18u}) {
    Vector qa(manager), qb(manager);
    Offsets two(manager);
    for (int i = 0; i < 19; ++i) {
      ASSERT_TRUE(qa.push_back(1e-7F));
      ASSERT_TRUE(qb.push_back(2e-7F));
    }
    qa[place] = std::numeric_limits<float>::quiet_NaN();
    qb[18 - place] = -std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 16; ++i) {
      ASSERT_TRUE(qa.push_back(a[static_cast<uint64_t>(i)]));
      ASSERT_TRUE(qb.push_back(0.3F * a[static_cast<uint64_t>(i)]));
    }
    for (const uint64_t o : {0u, 19u, 35u}) ASSERT_TRUE(two.push_back(o));
    ASSERT_TRUE(quantize_angles(table, out, qa, qb, two, 1e-6, 0.25));
    EXPECT_EQ(out[0], 0u) << place;
    EXPECT_NE(out[1], 0u) << place;
  }
}

// Two equal channels turn by pi/4 in every band (index 16): all their
// energy moves into the first, the second becomes silent.
TEST(Rotation, EqualChannelsRotateByAQuarterTurn) {
  const memory::Manager manager = memory::Manager::heap();
  Vector a(manager), b(manager);
  Offsets offsets(manager);
  vector::Dynamic<uint32_t> angles(manager);
  ASSERT_TRUE(offsets.push_back(0));
  for (int band = 0; band < 5; ++band) {
    for (int i = 0; i < 8; ++i) {
      const float v = std::cos(static_cast<float>(3 * i + band)) + 0.5F;
      ASSERT_TRUE(a.push_back(v));
      ASSERT_TRUE(b.push_back(v));
    }
    ASSERT_TRUE(offsets.push_back(a.size()));
  }
  const std::vector<float> before(a.begin(), a.end());
  bool varying = true;
  bool rotated = false;
  ASSERT_TRUE(rotate_pair(a, b, offsets, angles, varying, rotated));
  EXPECT_TRUE(rotated);
  EXPECT_FALSE(varying);
  EXPECT_EQ(std::vector<uint32_t>(angles.begin(), angles.end()), std::vector<uint32_t>(5, 16));
  for (uint64_t n = 0; n < a.size(); ++n) {
    EXPECT_NEAR(a[n], before[n] * std::numbers::sqrt2_v<float>, 1e-5);
    EXPECT_NEAR(b[n], 0.0F, 1e-6);
  }
  // A silent partner: nothing turns, nothing changes.
  for (auto& v : b) v = 0.0F;
  const std::vector<float> kept(a.begin(), a.end());
  ASSERT_TRUE(rotate_pair(a, b, offsets, angles, varying, rotated));
  EXPECT_FALSE(rotated);
  EXPECT_EQ(std::vector<float>(a.begin(), a.end()), kept);
}

TEST(Rotation, LowCorrelationZeroesEveryIndex) {
  // Two bands with correlations of about 0.2 and 0.24: all indices 0.
  const memory::Manager manager = memory::Manager::heap();
  Vector a(manager), b(manager);
  Offsets offsets(manager);
  ASSERT_TRUE(offsets.push_back(0));
  for (const double rho : {0.2, 0.24}) {
    // x = [1, -1, 1, -1], y = rho x + sqrt(1 - rho^2) z with z orthogonal.
    const double s = std::sqrt(1 - rho * rho);
    const float x[4] = {1, -1, 1, -1};
    const float z[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(a.push_back(x[i]));
      ASSERT_TRUE(b.push_back(static_cast<float>(rho * x[i] + s * z[i])));
    }
    ASSERT_TRUE(offsets.push_back(a.size()));
  }
  const pca::PairAngle second = pca::angle_of_pair(a.data() + 4, 4, b.data() + 4, 1.0);
  EXPECT_NEAR(second.correlation, 0.24, 1e-6);
  vector::Dynamic<uint32_t> out(manager);
  ASSERT_TRUE(quantize_angles(pca::AngleTable(), out, a, b, offsets, 1e-6, 0.25));
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0u);
}

TEST(PairAngle, Cases) {
  const float ramp[4] = {1, 2, 3, 4};
  const float neg[4] = {-1, -2, -3, -4};
  const float flat[4] = {2, 2, 2, 2};
  auto r = pca::angle_of_pair(ramp, 4, ramp, 1.0);
  EXPECT_NEAR(r.angle, std::numbers::pi / 4, 1e-12);
  EXPECT_NEAR(r.correlation, 1.0, 1e-12);
  r = pca::angle_of_pair(ramp, 4, neg, 1.0);
  EXPECT_NEAR(r.angle, -std::numbers::pi / 4, 1e-12);
  EXPECT_NEAR(r.correlation, -1.0, 1e-12);
  r = pca::angle_of_pair(ramp, 4, flat, 1.0);
  EXPECT_EQ(r.angle, 0.0);
  EXPECT_EQ(r.correlation, 0.0);
  r = pca::angle_of_pair(flat, 4, ramp, 1.0);
  EXPECT_NEAR(r.angle, std::numbers::pi / 2, 1e-12);
  r = pca::angle_of_pair(flat, 4, flat, 1.0);
  EXPECT_EQ(r.angle, 0.0);
  const float noisy[4] = {1, 3, 2, 5};
  const auto one = pca::angle_of_pair(ramp, 4, noisy, 1.0);
  const auto two = pca::angle_of_pair(ramp, 4, noisy, 2.0);
  EXPECT_NE(one.angle, two.angle);
  EXPECT_NEAR(one.correlation, two.correlation, 1e-12);
}

// Integer pairs give, to the bit, what the same values give as floats (the
// means of integers are summed otherwise, exactly): lengths around a vector
// width and a long block, quiet and 24-bit material, scales 1 and 2.
TEST(PairAngle, IntegersAsTheirFloats) {
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525U + 1013904223U;
    return seed;
  };
  for (const uint64_t n : {1ULL, 7ULL, 8ULL, 33ULL, 4096ULL})
    for (const uint32_t shift : {20U, 8U}) {
      std::vector<int32_t> xi(n), yi(n);
      std::vector<float> xf(n), yf(n);
      for (uint64_t i = 0; i < n; ++i) {
        xi[i] = static_cast<int32_t>(next()) >> shift;
        yi[i] = xi[i] / 2 + (static_cast<int32_t>(next()) >> (shift + 2));
        xf[i] = static_cast<float>(xi[i]);
        yf[i] = static_cast<float>(yi[i]);
      }
      for (const double scale : {1.0, 2.0}) {
        const auto i = pca::angle_of_pair(xi.data(), n, yi.data(), scale);
        const auto f = pca::angle_of_pair(xf.data(), n, yf.data(), scale);
        EXPECT_EQ(i.angle, f.angle) << n << " " << shift;
        EXPECT_EQ(i.correlation, f.correlation) << n << " " << shift;
      }
    }
}

// Integer pairs (silence, 24-bit full scale of either sign, a square, a
// ramp, noise, a partner that follows or opposes it) of lengths around the
// vector width and of a whole block, at three scales: every angle and
// correlation keeps the bits it had when this hash was taken.
TEST(PairAngle, IntegerPairsKeepTheirBits) {
  constexpr int32_t kTop = (1 << 23) - 1;
  uint64_t h = ::vimo::testing::kBitHashSeed;
  for (const uint64_t n : {1ULL, 3ULL, 4ULL, 5ULL, 8ULL, 33ULL, 1000ULL, 4096ULL}) {
    const auto noise = ::vimo::testing::lcg_noise(n, 4242);
    std::vector<std::vector<int32_t>> signals(8, std::vector<int32_t>(n));
    for (uint64_t i = 0; i < n; ++i) {
      const auto v = static_cast<int32_t>(noise[i] * static_cast<float>(kTop));
      signals[1][i] = kTop;
      signals[2][i] = -kTop - 1;
      signals[3][i] = i % 2 == 0 ? kTop : -kTop - 1;
      signals[4][i] = static_cast<int32_t>(i * 2047 % 65536) - 32768;
      signals[5][i] = v;
      signals[6][i] = v / 2 + static_cast<int32_t>(i % 7) - 3;
      signals[7][i] = -v / 3 + static_cast<int32_t>(i % 5);
    }
    for (uint64_t a = 0; a < signals.size(); ++a)
      for (uint64_t b = 0; b < signals.size(); ++b)
        for (const double scale : {1.0, 2.0, 0.5}) {
          const auto r = pca::angle_of_pair(signals[a].data(), n, signals[b].data(), scale);
          const double values[2] = {r.angle, r.correlation};
          h = ::vimo::testing::bit_hash(std::span<const double>(values), h);
        }
  }
  EXPECT_EQ(h, 11770408894988878747ULL);
}

// The angle and correlation of a pair as one value at a time gives them: the
// means and then each moment summed in order in doubles.
template <typename T>
pca::PairAngle plain_angle(const std::vector<T>& x, const std::vector<T>& y, double a) {
  pca::PairAngle out;
  out.ok = true;
  const uint64_t n = x.size();
  if (n == 0) return out;
  double mx = 0.0, my = 0.0;
  for (uint64_t i = 0; i < n; ++i) mx += x[i];
  for (uint64_t i = 0; i < n; ++i) my += y[i];
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  for (uint64_t i = 0; i < n; ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  const double c00 = sxx / static_cast<double>(n);
  const double c01 = a * (sxy / static_cast<double>(n));
  const double c11 = a * a * (syy / static_cast<double>(n));
  const double root = std::sqrt(c00 * c11);
  out.correlation = root == 0.0 ? 0.0 : c01 / root;
  const double d = c00 - c11;
  if (std::fabs(d) <= std::numeric_limits<double>::epsilon()) {
    out.angle = std::fabs(c00) <= std::numeric_limits<double>::epsilon()
                    ? 0.0
                    : (c01 > 0.0 ? std::numbers::pi / 4 : -std::numbers::pi / 4);
  } else {
    out.angle = std::atan(2.0 * c01 / d) / 2.0;
    if (d < 0.0) out.angle += std::numbers::pi / 2;
  }
  return out;
}

// The pair kernels against the plain form, to the bit, for integers and
// floats: lengths from empty through the eight-line rounds and their four-
// and one-line tails, signals that are all equal, at either extreme,
// alternating between them, a ramp, noise and partners that follow or
// oppose it; every ordered pair at three scales.
TEST(PairAngle, KernelsMatchThePlainForm) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  for (const uint64_t n : {0ULL, 1ULL, 2ULL, 3ULL, 4ULL, 5ULL, 7ULL, 8ULL, 9ULL, 11ULL, 12ULL, 13ULL, 15ULL, 16ULL,
                           17ULL, 20ULL, 31ULL, 1023ULL, 4100ULL}) {
    const auto noise = ::vimo::testing::lcg_noise(n, 777);
    std::vector<std::vector<int32_t>> ints(8, std::vector<int32_t>(n));
    for (uint64_t i = 0; i < n; ++i) {
      const auto v = static_cast<int32_t>(noise[i] * 8388607.0F);
      ints[0][i] = 5;
      ints[1][i] = kMax;
      ints[2][i] = kMin;
      ints[3][i] = i % 2 == 0 ? kMax : kMin;
      ints[4][i] = static_cast<int32_t>(i) - 9;
      ints[5][i] = v;
      ints[6][i] = v / 2 + static_cast<int32_t>(i % 7) - 3;
      ints[7][i] = -v / 3 + (i % 2 == 0 ? 1 : -1);
    }
    std::vector<std::vector<float>> floats(ints.size(), std::vector<float>(n));
    for (uint64_t s = 0; s < ints.size(); ++s)
      for (uint64_t i = 0; i < n; ++i)
        floats[s][i] = s == 5 ? noise[i] : static_cast<float>(ints[s][i]) * (s == 6 ? 1e-9F : 1.0F);
    for (uint64_t a = 0; a < ints.size(); ++a)
      for (uint64_t b = 0; b < ints.size(); ++b)
        for (const double scale : {1.0, 2.0, 0.5}) {
          const auto expect_same = [&](const pca::PairAngle& got, const pca::PairAngle& want, const char* kind) {
            EXPECT_EQ(std::bit_cast<uint64_t>(got.angle), std::bit_cast<uint64_t>(want.angle))
                << kind << " n " << n << " pair " << a << "," << b << " scale " << scale;
            EXPECT_EQ(std::bit_cast<uint64_t>(got.correlation), std::bit_cast<uint64_t>(want.correlation))
                << kind << " n " << n << " pair " << a << "," << b << " scale " << scale;
          };
          expect_same(pca::angle_of_pair(ints[a].data(), n, ints[b].data(), scale),
                      plain_angle(ints[a], ints[b], scale), "int");
          expect_same(pca::angle_of_pair(floats[a].data(), n, floats[b].data(), scale),
                      plain_angle(floats[a], floats[b], scale), "float");
        }
  }
}

// A band's angle: half the arctangent of 2 cov / (vx - vy), a quarter turn
// more when y varies more than x.
TEST(PairAngle, BandAngle) {
  const float x[4] = {1, 2, 3, 4};
  const float y[4] = {1, 3, 2, 5};
  const float z[4] = {0.5F, 1, 0.5F, 1};
  for (const auto& [p, q] : {std::pair{x, y}, std::pair{x, z}, std::pair{z, x}}) {
    double mx = 0, my = 0;
    for (int i = 0; i < 4; ++i) mx += p[i] / 4.0, my += q[i] / 4.0;
    double vx = 0, vy = 0, cov = 0;
    for (int i = 0; i < 4; ++i) {
      vx += (p[i] - mx) * (p[i] - mx) / 4.0;
      vy += (q[i] - my) * (q[i] - my) / 4.0;
      cov += (p[i] - mx) * (q[i] - my) / 4.0;
    }
    const auto r = pca::band_angle(p, q, 4);
    const double expected = std::atan(2.0 * cov / (vx - vy)) / 2.0 + (vx < vy ? std::numbers::pi / 2 : 0.0);
    EXPECT_NEAR(r.angle, expected, 1e-12);
    EXPECT_NEAR(r.correlation, cov / std::sqrt(vx * vy), 1e-12);
  }
  EXPECT_NEAR(pca::band_angle(x, x, 4).angle, std::numbers::pi / 4, 1e-12);
  EXPECT_EQ(pca::band_angle(x, y, 0).angle, 0.0);
}

// Pairs of the corner signals as spectra (each with itself, with another,
// and mixed into a correlated partner, at a level near the peak gate), long
// and eight-short, at every rate: each band's angle and correlation, the
// angle indices and the rotated and scattered spectra keep the bits they
// had when these hashes were taken.
TEST(Rotation, CornerPairsKeepTheirBits) {
  const auto blocks = ::vimo::testing::corner_blocks(1024, {0.01, 0.09, 0.31});
  std::vector<std::pair<std::vector<float>, std::vector<float>>> pairs;
  for (uint64_t i = 0; i < blocks.size(); ++i) {
    const auto& x = blocks[i].values;
    const auto& other = blocks[(i + 3) % blocks.size()].values;
    pairs.emplace_back(x, x);
    pairs.emplace_back(x, other);
    std::vector<float> mixed(1024), quiet(1024);
    for (uint64_t n = 0; n < 1024; ++n) {
      mixed[n] = 0.8f * x[n] - 0.35f * other[n];
      quiet[n] = 2e-6f * x[n];
    }
    pairs.emplace_back(x, mixed);
    pairs.emplace_back(mixed, x);
    pairs.emplace_back(quiet, mixed);
  }
  uint64_t h = ::vimo::testing::kBitHashSeed;
  uint64_t turned = 0;
  for (const uint32_t rate : {32000u, 44100u, 48000u}) {
    for (const bool s : {false, true}) {
      for (const auto& [x, y] : pairs) {
        Pair p(s ? 8 : 1, s ? 128 : 1024);
        std::copy(x.begin(), x.end(), p.x1.data);
        std::copy(y.begin(), y.end(), p.x2.data);
        ASSERT_TRUE(gather_lines(p.a, p.b, p.offsets, p.x1, p.x2, s, rate));
        for (uint64_t band = 0; band + 1 < p.offsets.size(); ++band) {
          const uint64_t first = p.offsets[band];
          const auto pair = pca::band_angle(p.a.data() + first, p.b.data() + first, p.offsets[band + 1] - first);
          const double values[2] = {pair.angle, pair.correlation};
          h = ::vimo::testing::bit_hash(std::span<const double>(values), h);
        }
        vector::Dynamic<uint32_t> angles(p.manager);
        bool varying = false;
        bool rotated = false;
        ASSERT_TRUE(rotate_pair(p.a, p.b, p.offsets, angles, varying, rotated));
        turned += rotated ? 1 : 0;
        const uint32_t flags[2] = {varying ? 1u : 0u, rotated ? 1u : 0u};
        h = ::vimo::testing::bit_hash(std::span<const uint32_t>(flags), h);
        h = ::vimo::testing::bit_hash(std::span<const uint32_t>(angles.data(), angles.size()), h);
        ASSERT_TRUE(scatter_lines(p.x1, p.x2, p.a, p.b, s, rate));
        h = ::vimo::testing::bit_hash(std::span<const float>(p.x1.data, 1024), h);
        h = ::vimo::testing::bit_hash(std::span<const float>(p.x2.data, 1024), h);
      }
    }
  }
  EXPECT_GT(turned, 0u);
  EXPECT_EQ(h, 9341136256687101954ULL);
}

}  // namespace comp_zu_pwc_rotation_test
}  // namespace vimo::zu::pwc::rotation
