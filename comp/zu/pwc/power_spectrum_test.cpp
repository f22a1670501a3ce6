/*
 * Checks the power spectrum against values worked out by hand, then its sharing of windows, its
 * refusals and the exact bits of its output. The segment and transform lengths are chosen to reach
 * each way compute folds a segment: whole or cut, padded from at most half the length, and padded
 * from more than half. The window table is shared by the whole process, so tests run in one
 * process see the lengths that earlier ones took up, while the window and transform counts belong
 * to each object.
 */
#include "comp/zu/pwc/power_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/math/testing/bit_hash.h"
#include "core/math/testing/blocks.h"

namespace vimo::zu::pwc {
namespace comp_zu_pwc_power_spectrum_test {

// The angles are odd multiples of pi/4, so the values are (1 - cos(pi/4))/2 = 0.1464466 and (1 +
// cos(pi/4))/2 = 0.8535534. Their squares sum to 1.5, which is 3n/8.
TEST(PowerSpectrum, WindowOfFour) {
  PowerSpectrum ps;
  const auto* w = ps.window_for(4);
  ASSERT_NE(w, nullptr);
  const double expected[4] = {0.1464466, 0.8535534, 0.8535534, 0.1464466};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(w->values[i], expected[i], 1e-6);
  EXPECT_NEAR(w->energy, 1.5, 1e-6);
}

TEST(PowerSpectrum, OddFrequencyCosine) {
  constexpr uint64_t length = 256;
  PowerSpectrum ps;
  // From 1 to 126, both neighbours of k0 lie within the 128 lines and the cosine's mirror image
  // does not leak into them; at 0 or 127 it would.
  for (const uint64_t k0 : {1u, 37u, 126u}) {
    std::vector<float> x(length);
    for (uint64_t n = 0; n < length; ++n) {
      x[n] = static_cast<float>(std::cos(2 * std::numbers::pi * (k0 + 0.5) * (n + 0.5) / length));
    }
    // Powers are never negative, so a line left unwritten would show as -1.
    std::vector<float> p(length / 2, -1.0F);
    ASSERT_TRUE(ps.compute(x.data(), x.data() + length, p.data(), p.data() + p.size(), length));
    for (uint64_t k = 0; k < length / 2; ++k) {
      // At the peak X = L/4 = 64 and E = 3L/8 = 96, so P = 2 * 64^2 / (256 * 96) = 1/3. The window
      // puts half that amplitude, a quarter of the power, on each neighbour.
      const double want = k == k0 ? 1.0 / 3 : (k + 1 == k0 || k == k0 + 1) ? 1.0 / 12 : 0.0;
      ASSERT_NEAR(p[k], want, 2e-5) << "k0 " << k0 << " k " << k;
    }
  }
  EXPECT_EQ(ps.window_count(), 1u);
  EXPECT_EQ(ps.transform_count(), 1u);
}

// Spectra share the window of a length; past the few shared lengths each
// makes its own, with the same values.
TEST(PowerSpectrum, SpectraShareTheirWindowsUpToAFewLengths) {
  PowerSpectrum a, b;
  EXPECT_EQ(a.window_for(2048), b.window_for(2048));
  // A hundred new lengths overrun the 64 shared ones, whatever other tests have taken before.
  for (uint64_t n = 3000; n < 3100; ++n) {
    const auto* x = a.window_for(n);
    const auto* y = b.window_for(n);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(x->values.size(), n);
    EXPECT_EQ(x->values, y->values) << n;
    EXPECT_EQ(x->energy, y->energy) << n;
    // The pointer must survive the growth of the maps, since compute keeps it between calls.
    EXPECT_EQ(a.window_for(n), x) << n;
  }
  EXPECT_NE(a.window_for(3099), b.window_for(3099));
  // Counts shared and own windows alike: length 2048 and the hundred of the loop.
  EXPECT_EQ(a.window_count(), 101u);
}

TEST(PowerSpectrum, PaddingZerosAndRejections) {
  PowerSpectrum ps;
  std::vector<float> zeros(256, 0.0F);
  std::vector<float> p(1024, -1.0F);
  ASSERT_TRUE(ps.compute(zeros.data(), zeros.data() + 256, p.data(), p.data() + 1024, 2048));
  for (float v : p) ASSERT_EQ(v, 0.0F);

  std::vector<float> out(1024, -1.0F);
  // The odd length is refused before anything is written, so out keeps its -1.
  EXPECT_FALSE(ps.compute(zeros.data(), zeros.data() + 256, out.data(), out.data() + 1024, 2047));
  EXPECT_EQ(out[0], -1.0F);
  EXPECT_FALSE(ps.compute(zeros.data(), zeros.data(), out.data(), out.data() + 1024, 2048));
  EXPECT_EQ(ps.transform_for(24), nullptr);  // 12 points: not a type-IV size
  // Only length 2048 has an entry; the refused 24 left none.
  EXPECT_EQ(ps.transform_count(), 1u);
}

// Segments of every analysis window length (whole, cut and zero-padded to
// the transform length) of the corner blocks give the bits they gave when
// these hashes were taken.
TEST(PowerSpectrum, EveryWindowLengthKeepsItsBits) {
  // Pairs of segment length and hash at transform length 2048. The 4096 segment is cut: only the
  // first half of its window weights samples, but the energy is the whole window's.
  const std::vector<std::pair<uint64_t, uint64_t>> want = {{2048, 15818540523137372955ULL},
                                                           {1600, 12108783926321254997ULL},
                                                           {640, 5736704249373871555ULL},
                                                           {4096, 4473274654281339016ULL}};
  PowerSpectrum ps;
  for (const auto& [segment, hash] : want) {
    uint64_t h = ::vimo::testing::kBitHashSeed;
    for (const auto& block : ::vimo::testing::corner_blocks(4096, {0.0625, 0.25, 0.4375})) {
      std::vector<float> p(1024);
      ASSERT_TRUE(ps.compute(block.values.data(), block.values.data() + segment, p.data(), p.data() + p.size(), 2048));
      h = ::vimo::testing::bit_hash_of(p, h);
    }
    EXPECT_EQ(h, hash) << segment;
  }
}

// The same for transform lengths other than the coder's, shorter and
// longer, whole, cut and padded.
TEST(PowerSpectrum, OtherTransformLengthsKeepTheirBits) {
  struct Row {
    uint64_t length, segment, hash;
  };
  // Lengths above 2048 fold in the transform set's own arrays instead of on the stack. Of the
  // padded rows, 3000 goes through the work buffer, while 100 and 1500 take the short fold.
  const std::vector<Row> want = {{256, 256, 1423869852475977972ULL},    {256, 100, 2946752883779010221ULL},
                                 {4096, 4096, 12003959665629205539ULL}, {4096, 3000, 5026164682303235962ULL},
                                 {4096, 1500, 13765104767385535085ULL}, {8192, 8192, 8337268534140930042ULL}};
  PowerSpectrum ps;
  for (const Row& row : want) {
    uint64_t h = ::vimo::testing::kBitHashSeed;
    // Blocks of 8192 values hold the longest segment; shorter rows read only their beginning.
    for (const auto& block : ::vimo::testing::corner_blocks(8192, {0.0625, 0.25, 0.4375})) {
      std::vector<float> p(row.length / 2);
      ASSERT_TRUE(ps.compute(block.values.data(), block.values.data() + row.segment, p.data(), p.data() + p.size(),
                             row.length));
      h = ::vimo::testing::bit_hash_of(p, h);
    }
    EXPECT_EQ(h, row.hash) << row.length << " " << row.segment;
  }
}

}  // namespace comp_zu_pwc_power_spectrum_test
}  // namespace vimo::zu::pwc
