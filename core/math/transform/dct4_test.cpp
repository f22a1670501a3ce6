/*
 * Tests the type-IV cosine and sine kernels, the real DFT beneath them and the lapped transforms
 * built on top. Accuracy is judged against slow double-precision sums, while exact results are
 * pinned by hashes over the output bits, so a change in rounding alone fails the second kind. The
 * analyzer tests feed one hop per call and rely on the delay between a call's samples and the
 * frame that holds them: samples passed in one call first appear in the frame of the next, in its
 * second half.
 */
#include "core/math/transform/dct4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/math/testing/bit_hash.h"
#include "core/math/testing/blocks.h"
#include "core/math/transform/mdxt.h"

namespace vimo::frequency_transform {
namespace core_math_transform_dct4_test {

using dct::type4::dft_based::details::DCT4;
using dst::type4::dft_based::details::DST4;
constexpr double kPi = std::numbers::pi;

// The engine's sequence is fixed by the standard, but the distribution's mapping to floats is left
// to the library. These samples therefore serve comparisons within one run, while the pinned
// hashes draw on corner_blocks().
std::vector<float> noise(uint64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0F, 1.0F);
  std::vector<float> x(n);
  for (auto& v : x) v = dist(rng);
  return x;
}

// The reference takes the definition literally in K * K steps and shares no code with the fast
// kernel, so an error there cannot cancel out here. The gain is applied once, after the sum.
std::vector<double> direct(const std::vector<float>& x, double gain, bool sine) {
  const uint64_t k_size = x.size();
  std::vector<double> y(k_size);
  for (uint64_t k = 0; k < k_size; ++k) {
    double acc = 0.0;
    for (uint64_t n = 0; n < k_size; ++n) {
      const double arg =
          kPi / static_cast<double>(k_size) * (static_cast<double>(n) + 0.5) * (static_cast<double>(k) + 0.5);
      acc += x[n] * (sine ? std::sin(arg) : std::cos(arg));
    }
    y[k] = gain * acc;
  }
  return y;
}

TEST(Type4, MatchesDirectSums) {
  // K = 4 leaves the real DFT with 2 points, which it computes as a sum and a difference; K = 8
  // runs only the one-value loops of the rotations, and from 64 on the eight-value loops take part
  // too.
  for (const uint64_t k_size : {4u, 8u, 64u, 1024u}) {
    const float gain = k_size == 1024 ? static_cast<float>(std::sqrt(2.0) / 1024.0) : 1.0F;
    const auto x = noise(k_size, static_cast<uint32_t>(k_size));
    DCT4 dct;
    DST4 dst;
    ASSERT_EQ(dct.configure(k_size, gain, memory::Manager::heap()), 0);
    ASSERT_EQ(dst.configure(k_size, gain, memory::Manager::heap()), 0);
    std::vector<float> c(k_size), s(k_size);
    ASSERT_TRUE(dct.transform(x, c));
    ASSERT_TRUE(dst.transform(x, s));
    const auto rc = direct(x, gain, false);
    const auto rs = direct(x, gain, true);
    // The bound grows with the square root of K, as accumulated rounding does, and scales with the
    // gain. For K = 4 and gain 1 it is 3.2e-5; for K = 1024 it is 5.12e-4 times the gain of about
    // 0.00138, or roughly 7.1e-7.
    const double tolerance = 2e-6 * std::sqrt(static_cast<double>(k_size)) * gain * 8;
    for (uint64_t k = 0; k < k_size; ++k) {
      ASSERT_NEAR(c[k], rc[k], tolerance) << "K " << k_size << " k " << k;
      ASSERT_NEAR(s[k], rs[k], tolerance) << "K " << k_size << " k " << k;
    }
  }
}

TEST(Type4, ImpulseAndLengthChecks) {
  DCT4 dct;
  ASSERT_EQ(dct.configure(16, 0.5F, memory::Manager::heap()), 0);
  std::vector<float> x(16, 0.0F), y(16, 7.0F);
  x[0] = 1.0F;
  ASSERT_TRUE(dct.transform(x, y));
  // With only x[0] set, the sum has one term: pi/16 * (0 + 1/2) * (k + 1/2) = pi (k + 0.5) / 32,
  // times the gain 0.5.
  for (uint64_t k = 0; k < 16; ++k) EXPECT_NEAR(y[k], 0.5 * std::cos(kPi * (k + 0.5) / 32.0), 1e-6);

  // The sizes are compared before any work, so a refused call must leave the output as it was.
  std::vector<float> short_out(15, 7.0F);
  EXPECT_FALSE(dct.transform(x, short_out));
  EXPECT_EQ(short_out[0], 7.0F);

  DCT4 bad;
  // Size 6 fails the multiple-of-4 check. Size 12 passes it, but its half, 6, is no power of two
  // and is refused by the DFT's own configure().
  EXPECT_EQ(bad.configure(6, std::nullopt, memory::Manager::heap()), 1);
  EXPECT_EQ(bad.configure(12, std::nullopt, memory::Manager::heap()), 1);
  // A kernel that was never configured has size 0, which run() tests before it compares lengths.
  DST4 unconfigured;
  EXPECT_FALSE(unconfigured.transform(x, y));
}

TEST(RealDft, ConstantAndAlternating) {
  dft::ooura_fft::Forward<float> dft;
  ASSERT_EQ(dft.configure(8, memory::Manager::heap()), 0);
  std::vector<std::complex<float>> out(5);
  ASSERT_TRUE(dft.transform(std::vector<float>(8, 1.0F), out));
  EXPECT_EQ(out[0], std::complex<float>(8.0F, 0.0F));
  for (int k = 1; k < 5; ++k) EXPECT_NEAR(std::abs(out[k]), 0.0F, 1e-6);
  // The alternating signal is the highest frequency of 8 samples, so all its energy, 8, falls in
  // bin n/2 = 4. In the packed layout that value sits in a[1], beside the sum in a[0], and
  // transform() must move it to the last output.
  ASSERT_TRUE(dft.transform(std::vector<float>{1, -1, 1, -1, 1, -1, 1, -1}, out));
  EXPECT_NEAR(out[4].real(), 8.0F, 1e-6);
  EXPECT_NEAR(std::abs(out[0]), 0.0F, 1e-6);
  EXPECT_FALSE(dft.transform(std::vector<float>(7, 1.0F), out));
  EXPECT_EQ(dft.configure(6, memory::Manager::heap()), 1);
  EXPECT_EQ(dft.configure(1, memory::Manager::heap()), 1);
}

// The cosine and sine transforms and the folded MDCT and MDST of the lossy
// coder's lengths on the table of corner blocks give the bits they gave when
// these hashes were taken.
// Halves written to the caller's array hold the values of the kernel's own
// halves and interleave into the transform; an array of another size is
// refused with nothing written.
TEST(Type4, HalvesInTheCallersArrayAreTheTransform) {
  // 8 and 1024 keep the work arrays on the stack; 8192 has halves of 4096 values, beyond the 2048
  // limit, and goes through the kernel's member arrays.
  for (const uint64_t k_size : {8u, 1024u, 8192u}) {
    const auto x = noise(k_size, 3);
    DCT4 dct;
    DST4 dst;
    ASSERT_EQ(dct.configure(k_size, 0.5F, memory::Manager::heap()), 0);
    ASSERT_EQ(dst.configure(k_size, memory::Manager::heap()), 0);
    for (const bool sine : {false, true}) {
      std::vector<float> whole(k_size);
      ASSERT_TRUE(sine ? dst.transform(x, whole) : dct.transform(x, whole));
      std::vector<float> halves(k_size, 7.0F);
      dct::type4::dft_based::details::Type4Halves h;
      ASSERT_TRUE(sine ? dst.transform_halves(x, h, halves) : dct.transform_halves(x, h, halves));
      // The cosine transform hands out the first K/2 values as `first`; the sine transform swaps
      // the halves, so there `second` points to the start of the array.
      ASSERT_TRUE(h.first == halves.data() || h.second == halves.data());
      const uint64_t half = k_size / 2;
      for (uint64_t i = 0; i < half; ++i) {
        // Comparing bit patterns tells -0 from +0, which a float comparison would not. The second
        // half is read backward: for K = 8 and i = 0, second[3] becomes whole[1].
        ASSERT_EQ(std::bit_cast<uint32_t>(h.g_first * h.first[i]), std::bit_cast<uint32_t>(whole[2 * i]))
            << k_size << " " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(h.g_second * h.second[half - 1 - i]),
                  std::bit_cast<uint32_t>(whole[2 * i + 1]))
            << k_size << " " << i;
      }
      std::vector<float> wrong(k_size - 1, 7.0F);
      EXPECT_FALSE(sine ? dst.transform_halves(x, h, wrong) : dct.transform_halves(x, h, wrong));
      for (float v : wrong) ASSERT_EQ(v, 7.0F);
    }
  }
}

TEST(Type4, TheTransformsKeepTheirBits) {
  struct Row {
    uint64_t k;
    uint64_t dct, dst, mdct, mdst;
  };
  // Each hash depends on the samples, their order and the gain, so an edit to corner_blocks() or
  // to the edges below changes whole columns. 4096 is the largest size with work arrays on the
  // stack, and 65536 = 2^16 the largest that reads a shared rotation table.
  const std::vector<Row> want = {
      {128, 15523939198943678953ULL, 10602741900537914313ULL, 10976369247886967010ULL, 18031324283137337029ULL},
      {1024, 8259975548399443884ULL, 11300864500500149613ULL, 393874590509515110ULL, 15775507691880146006ULL},
      {4096, 7103521759062992320ULL, 10869797992359388605ULL, 5471635301350892475ULL, 12341963487346065533ULL},
      // The smallest kernel, and lengths past those whose rotation tables
      // the kernels share.
      {4, 16084231043242442324ULL, 17856826013995491398ULL, 2751437452639728918ULL, 414764870780341870ULL},
      {65536, 5041574926037384634ULL, 9800734704535414355ULL, 15608199121317154672ULL, 13385029415813094118ULL},
      {131072, 15820451591178361567ULL, 1898479275736974702ULL, 12887188880265387210ULL, 16157117769753651322ULL},
  };
  for (const Row& row : want) {
    const float gain = static_cast<float>(std::sqrt(2.0) / static_cast<double>(row.k));
    DCT4 dct;
    DST4 dst;
    mdct::dct4_based::Forward mdct;
    mdst::dst4_based::Forward mdst;
    const memory::Manager heap = memory::Manager::heap();
    ASSERT_EQ(dct.configure(row.k, gain, heap), 0);
    // This overload fixes the gain at 1, so the dst column is hashed unscaled, unlike the other
    // three.
    ASSERT_EQ(dst.configure(row.k, heap), 0);
    ASSERT_EQ(mdct.configure(2 * row.k, gain, heap), 0);
    ASSERT_EQ(mdst.configure(2 * row.k, gain, heap), 0);
    // One running hash per transform: each block continues from the value the previous block left,
    // so a row's four numbers cover all blocks in sequence.
    uint64_t h[4] = {testing::kBitHashSeed, testing::kBitHashSeed, testing::kBitHashSeed, testing::kBitHashSeed};
    std::vector<float> y(row.k);
    for (const auto& block : testing::corner_blocks(2 * row.k, {0.0625, 0.25, 0.4375})) {
      // The lapped transforms take 2K samples to K coefficients, the type-IV ones K to K, so these
      // see only the first half of a block. The click, at 2K/3, still falls inside it.
      const std::span<const float> half(block.values.data(), row.k);
      ASSERT_TRUE(dct.transform(half, y));
      h[0] = testing::bit_hash_of(y, h[0]);
      ASSERT_TRUE(dst.transform(half, y));
      h[1] = testing::bit_hash_of(y, h[1]);
      ASSERT_TRUE(mdct.transform(block.values.data(), y));
      h[2] = testing::bit_hash_of(y, h[2]);
      ASSERT_TRUE(mdst.transform(block.values.data(), y));
      h[3] = testing::bit_hash_of(y, h[3]);
      // Windowing as the fold reads the samples gives the transform of the
      // windowed block.
      std::vector<float> window(2 * row.k);
      std::vector<float> windowed(2 * row.k);
      // The product is rounded to float here, before the fold, and transform_windowed() has to
      // round at the same point for the bits to agree. `y` is free for reuse because all four
      // hashes have already taken their values from it.
      for (uint64_t n = 0; n < 2 * row.k; ++n) {
        window[n] = static_cast<float>(std::sin(kPi * (static_cast<double>(n) + 0.5) / static_cast<double>(2 * row.k)));
        windowed[n] = block.values[n] * window[n];
      }
      std::vector<float> direct_y(row.k);
      ASSERT_TRUE(mdct.transform(windowed.data(), direct_y));
      ASSERT_TRUE(mdct.transform_windowed(block.values.data(), window.data(), y));
      ASSERT_TRUE(std::equal(y.begin(), y.end(), direct_y.begin(),
                             [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }))
          << row.k << " " << block.name;
    }
    EXPECT_EQ(h[0], row.dct) << row.k;
    EXPECT_EQ(h[1], row.dst) << row.k;
    EXPECT_EQ(h[2], row.mdct) << row.k;
    EXPECT_EQ(h[3], row.mdst) << row.k;
  }
}

}  // namespace core_math_transform_dct4_test
}  // namespace vimo::frequency_transform

namespace vimo::filter_bank::lapped_transform::block_switching::details::mdxt {
namespace core_math_transform_dct4_test {

constexpr double kPi = std::numbers::pi;

TEST(MdxtAnalyzer, ShortRangesAndConfigureChecks) {
  MdctAnalyzer mdct;
  ASSERT_EQ(mdct.configure(2048, 256, 1.0F, 1.0F), 0);
  // The eight short blocks of 256 advance by 128 from 448, so the last covers 1344 to 1600; the
  // transition is that end.
  EXPECT_EQ(mdct.transition(), 1600u);
  std::vector<float> samples(1024, 0.5F);
  std::vector<uint8_t> flags(1024, 0);
  flags[10] = 1;
  Analysis a;
  // The flag already decides the mode of this call's frame, although the samples that came with it
  // enter the frame one call later. That is why the coefficients are still zero.
  ASSERT_EQ(mdct.analyse(a, samples, flags), 1);
  EXPECT_EQ(a.mode, 2);
  EXPECT_EQ(a.ranges, (std::vector<Range>{{0, 1600}}));
  for (float c : a.coefficients) ASSERT_EQ(c, 0.0F);  // the history was zero
  ASSERT_EQ(mdct.analyse(a, samples, flags), 1);
  EXPECT_EQ(a.mode, 1);
  ASSERT_EQ(a.ranges.size(), 8u);
  EXPECT_EQ(a.ranges[0], (Range{448, 704}));
  EXPECT_EQ(a.ranges[7], (Range{1344, 1600}));
  EXPECT_EQ(a.rows, 8u);
  EXPECT_EQ(a.cols, 128u);
  // The first call's samples now fill the second half of the 2048-sample frame.
  EXPECT_EQ(a.frame[1024], 0.5F);

  // A short length above the long one is refused, and so is 1536, which is not a power of two. The
  // last check passes 10 samples where a hop of 1024 is expected and gets 0 instead of 1.
  MdctAnalyzer too_short;
  EXPECT_EQ(too_short.configure(2048, 4096, 1.0F, 1.0F), 1);
  MdctAnalyzer not_pow2;
  EXPECT_EQ(not_pow2.configure(1536, 256, 1.0F, 1.0F), 1);
  MdstAnalyzer not_pow2_sine;
  EXPECT_EQ(not_pow2_sine.configure(1536, 256, 1.0F, 1.0F), 1);
  EXPECT_EQ(mdct.analyse(a, std::vector<float>(10), std::vector<uint8_t>(10)), 0);
}

// The MDCT of every mode, inverted with direct sums, windowed again and
// overlap-added, gives back the input where two frames overlap.
template <typename Analyzer>
void check_reconstruction(bool sine) {
  constexpr uint64_t n = 256;
  constexpr uint64_t m = 32;
  constexpr uint64_t hop = n / 2;
  constexpr uint64_t calls = 9;
  // Both gains are sqrt(2) over the number of coefficients: 256 / 2 = 128 for long blocks, 32 / 2
  // = 16 for short ones. The inverse below divides them out again.
  const float g_long = static_cast<float>(std::sqrt(2.0) / 128.0);
  const float g_short = static_cast<float>(std::sqrt(2.0) / 16.0);
  Analyzer analyzer;
  ASSERT_EQ(analyzer.configure(n, m, g_long, g_short), 0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0F, 1.0F);
  std::vector<float> input(calls * hop);
  for (auto& v : input) v = dist(rng);
  std::vector<double> output(calls * hop + n, 0.0);
  std::vector<int32_t> modes;
  Analysis a;
  for (uint64_t t = 0; t < calls; ++t) {
    std::vector<uint8_t> flags(hop, 0);
    if (t == 3) flags[0] = 1;  // start, short, short, stop
    ASSERT_EQ(analyzer.analyse(a, {input.data() + t * hop, hop}, flags), 1);
    modes.push_back(a.mode);
    // The frame of call t holds the input of calls t - 2 and t - 1. The first two frames would
    // start before sample 0, where the unsigned t - 2 would also wrap, so they are left out of the
    // sum.
    if (t < 2) continue;
    const int64_t frame_start = static_cast<int64_t>((t - 2) * hop);
    const auto& windows = analyzer.windows().windows;
    for (uint64_t b = 0; b < a.rows; ++b) {
      const bool is_short = a.mode == 1;
      const uint64_t length = is_short ? m : n;
      // In mode 1 each row is a short block placed at its own range; in the other modes the row
      // spans the frame from 0, even where its range is shorter, since the window shapes the rest.
      const uint64_t offset = is_short ? a.ranges[b].begin : 0;
      const float* w = windows[is_short ? 1 : static_cast<uint32_t>(a.mode)].data();
      const double g = is_short ? g_short : g_long;
      for (uint64_t i = 0; i < length; ++i) {
        double acc = 0.0;
        for (uint64_t k = 0; k < length / 2; ++k) {
          const double arg = 2 * kPi / static_cast<double>(length) * (i + 0.5 + length / 4.0) * (k + 0.5);
          acc += a.at(b, k) * (sine ? std::sin(arg) : std::cos(arg));
        }
        // Summing over the length/2 coefficients scales each sample by length/4 (64 for a long
        // block), which is divided out with the gain. What remains is the sample plus a mirrored
        // alias; the second windowing lets the aliases of overlapping blocks cancel and the
        // squared windows add up to 1.
        output[frame_start + offset + i] += acc / (length / 4.0) / g * w[i];
      }
    }
  }
  // The single flag of call 3 gives mode 2 in that call, mode 1 in the next and mode 3 after it,
  // then mode 0 returns, so the overlap is tested across every change of window.
  EXPECT_EQ(modes, (std::vector<int32_t>{0, 0, 0, 2, 1, 3, 0, 0, 0}));
  // Frames 0..6 cover input samples [0, 7 * hop); the first half has only one frame.
  for (uint64_t i = hop; i < 7 * hop; ++i) ASSERT_NEAR(output[i], input[i], 2e-4) << i;
}

TEST(MdxtAnalyzer, LossyAnalyzersAreConfigured) {
  auto mdct = zu::pwc::make_mdct_analyzer();
  auto mdst = zu::pwc::make_mdst_analyzer();
  EXPECT_EQ(mdct.long_length(), 2048u);
  EXPECT_EQ(mdst.short_length(), 256u);
  // A unit impulse in the middle of a long frame: the MDCT gain is sqrt(2)/1024.
  std::vector<float> samples(1024, 0.0F);
  const std::vector<uint8_t> flags(1024, 0);
  Analysis a;
  // Three calls are needed: one of silence, one with the impulse as its first sample, and one that
  // brings that sample to index 1024 of the frame.
  ASSERT_EQ(mdct.analyse(a, samples, flags), 1);
  samples[0] = 1.0F;
  ASSERT_EQ(mdct.analyse(a, samples, flags), 1);
  std::fill(samples.begin(), samples.end(), 0.0F);
  ASSERT_EQ(mdct.analyse(a, samples, flags), 1);
  EXPECT_EQ(a.frame[1024], 1.0F);
  const double w = std::sin(kPi * 1024.5 / 2048);
  // One nonzero sample leaves one term of the sum: gain, window value and the cosine at n = 1024,
  // with the phase 2048 / 4 = 512 and k + 1/2 = 0.5 for the first coefficient.
  const double expected = std::sqrt(2.0) / 1024 * w * std::cos(2 * kPi / 2048 * (1024 + 0.5 + 512) * 0.5);
  EXPECT_NEAR(a.at(0, 0), expected, 1e-6);
}

// The flag must match the analyzer, because it alone selects the cosine or the sine for the
// inverse.
TEST(MdxtAnalyzer, MdctOverlapAddRestoresTheInput) { check_reconstruction<MdctAnalyzer>(false); }
TEST(MdxtAnalyzer, MdstOverlapAddRestoresTheInput) { check_reconstruction<MdstAnalyzer>(true); }

}  // namespace core_math_transform_dct4_test
}  // namespace vimo::filter_bank::lapped_transform::block_switching::details::mdxt
