/*
 * Checks the synthesis against independent references: a direct evaluation of the inverse MDCT
 * sum, a closed-form cosine for a single coefficient, and the encoder's own analyser for a full
 * round trip over window switches. The remaining tests cover refused arguments and the padded
 * copy. The fixture supplies an initialised table of windows and transforms, which a Synthesizer
 * must be bound to through initialize before it accepts a block.
 */
#include "comp/zu/decoder/pwc/synthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/math/transform/mdxt.h"

namespace vimo::zu::lossy {
namespace comp_zu_decoder_pwc_synthesizer_test {

// Builds a new table for each test. The fatal assertion in SetUp keeps a test body from running on
// a table that failed to initialise.
struct SynthesizerTest : ::testing::Test {
  synthesizer::Table table;
  void SetUp() override { ASSERT_EQ(table.initialize(memory::Manager::heap()), VIMO_RC_OK); }
};

// The windowed inverse MDCT by its definition, in double.
std::vector<double> direct_imdct(const std::vector<float>& x, const float* window, uint64_t n) {
  std::vector<double> out(n, 0.0);
  // Costs n * n / 2 cosines, about two million for the long length, but shares no code with the
  // fast transform it checks.
  for (uint64_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (uint64_t k = 0; k < n / 2; ++k)
      s += x[k] * std::cos(2.0 * std::numbers::pi / static_cast<double>(n) * (static_cast<double>(j + n / 4) + 0.5) *
                           (static_cast<double>(k) + 0.5));
    out[j] = window[j] * std::sqrt(2.0) * s;
  }
  return out;
}

TEST_F(SynthesizerTest, InverseTransformsMatchTheDefinition) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  {
    std::vector<float> x(1024);
    for (float& v : x) v = u(rng);
    std::vector<float> out(2048, 0.0F);
    synthesizer::Scratch<2048> scratch;
    // The window index is the block's mode: 0 is a long window of 2048 samples, 1 the short one of
    // 256.
    const float* w = table.window_set->windows[0].data();
    ASSERT_TRUE(synthesizer::add_windowed(*table.long_transform, x.data(), w, out.data(), scratch));
    const auto want = direct_imdct(x, w, 2048);
    // The tolerance is looser than for the short transform below: up to 1024 float terms add up in
    // each sample instead of 128.
    for (uint64_t j = 0; j < 2048; ++j) ASSERT_NEAR(out[j], want[j], 2e-3) << j;
  }
  {
    std::vector<float> x(128);
    for (float& v : x) v = u(rng);
    std::vector<float> out(256, 0.5F);
    synthesizer::Scratch<256> scratch;
    const float* w = table.window_set->windows[1].data();
    ASSERT_TRUE(synthesizer::add_windowed(*table.short_transform, x.data(), w, out.data(), scratch));
    const auto want = direct_imdct(x, w, 256);
    for (uint64_t j = 0; j < 256; ++j) ASSERT_NEAR(out[j], 0.5 + want[j], 1e-4) << j;  // added, not stored
  }
}

TEST_F(SynthesizerTest, SingleCoefficientGivesTheWindowedCosine) {
  Synthesizer s;
  ASSERT_EQ(s.initialize(2048, 256, table), VIMO_RC_OK);
  EXPECT_EQ(s.transition(), 1600u);
  // 2048 - 1600 = 448.
  EXPECT_EQ(s.short_start(), 448u);
  const uint64_t k0 = 37;
  std::vector<float> x(1024, 0.0F);
  x[k0] = 1.0F;
  std::vector<float> out(1024);
  ASSERT_TRUE(s.synthesize({1, 1024, x, 0}, out));
  // The overlap starts at zero and this is the first block, so its first half comes out with
  // nothing else mixed in. The 512.5 below is N/4 + 1/2.
  for (uint64_t n = 0; n < 1024; ++n) {
    const double w = std::sin(std::numbers::pi * (static_cast<double>(n) + 0.5) / 2048.0);
    const double want =
        std::sqrt(2.0) * w *
        std::cos(2.0 * std::numbers::pi / 2048.0 * (static_cast<double>(n) + 512.5) * (static_cast<double>(k0) + 0.5));
    ASSERT_NEAR(out[n], want, 1e-5) << n;
  }
  // The second half waits in the overlap.
  std::vector<float> tail(1100, 7.0F);
  s.flush_into(tail);
  const double w1024 = std::sin(std::numbers::pi * 1024.5 / 2048.0);
  // Sample 1024 of the same block: the phase term is 1024 + 512.5 = 1536.5, and 37.5 is k0 + 1/2.
  EXPECT_NEAR(tail[0], std::sqrt(2.0) * w1024 * std::cos(2.0 * std::numbers::pi / 2048.0 * 1536.5 * 37.5), 1e-5);
  EXPECT_EQ(tail[1024], 0.0F);
  EXPECT_EQ(tail[1099], 0.0F);
}

// The encoder's analysis followed by this synthesis gives the input back
// (two hops later) across long, start, short and stop blocks.
TEST_F(SynthesizerTest, EncoderAnalysisIsInvertedAcrossWindowSwitches) {
  // Analyser and synthesizer both keep state from hop to hop, so one instance of each has to run
  // through the whole signal in order.
  auto analyzer = pwc::make_mdct_analyzer();
  Synthesizer s;
  ASSERT_EQ(s.initialize(2048, 256, table), VIMO_RC_OK);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.5F, 0.5F);
  const uint64_t hops = 14;
  std::vector<float> input(hops * 1024);
  for (float& v : input) v = u(rng);
  std::vector<uint8_t> flags(1024);
  std::vector<bool> seen(4, false);
  filter_bank::lapped_transform::block_switching::details::mdxt::Analysis a;
  std::vector<float> out(1024);
  double worst = 0.0;
  for (uint64_t h = 0; h < hops; ++h) {
    std::fill(flags.begin(), flags.end(), 0);
    // The two marked hops lead the analyser through the start, short and stop modes as well as
    // long; the check on `seen` fails if a mode never came up.
    if (h == 4 || h == 9) flags[300] = 1;  // transients switch to short windows
    ASSERT_EQ(analyzer.analyse(a, {input.data() + h * 1024, 1024}, flags), 1);
    seen[static_cast<uint64_t>(a.mode)] = true;
    ASSERT_TRUE(s.synthesize({a.rows, a.cols, a.coefficients, static_cast<uint32_t>(a.mode)}, out));
    // The first two outputs precede the start of the input. From then on output h matches input
    // hop h - 2, so 12 of the 14 hops are compared.
    if (h < 2) continue;
    for (uint64_t i = 0; i < 1024; ++i)
      worst = std::max(worst, static_cast<double>(std::fabs(out[i] - input[(h - 2) * 1024 + i])));
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
  EXPECT_LT(worst, 1e-5);
}

TEST_F(SynthesizerTest, RefusesMismatchedInputs) {
  Synthesizer s;
  EXPECT_EQ(s.initialize(1024, 256, table), VIMO_RC_ERROR);
  EXPECT_EQ(s.initialize(2048, 128, table), VIMO_RC_ERROR);
  // A table that was never initialised has no windows or transforms to bind.
  synthesizer::Table empty;
  EXPECT_EQ(s.initialize(2048, 256, empty), VIMO_RC_ERROR);
  // The same object can still be bound after refused attempts.
  ASSERT_EQ(s.initialize(2048, 256, table), VIMO_RC_OK);
  const std::vector<float> values(1024, 1.0F);
  std::vector<float> out(1024, 3.0F);
  struct Case {
    synthesizer::Spectrum in;
    uint64_t out_size;
  };
  // Each case breaks one condition and keeps the others valid, so a refusal can be traced to that
  // condition. The third has the right shape but a span of 1000 values where 8 * 128 = 1024 are
  // needed.
  const Case cases[] = {
      {{7, 128, values, 1}, 1024},  // seven short windows
      {{8, 127, values, 1}, 1024},  // 127 lines
      {{8, 128, {values.data(), 1000}, 1}, 1024},
      {{1, 1024, values, 4}, 1024},  // no such mode
      {{2, 1024, values, 0}, 1024},
      {{1, 1024, values, 2}, 1023},
  };
  for (const Case& c : cases) {
    std::vector<float> o(c.out_size, 3.0F);
    EXPECT_FALSE(s.synthesize(c.in, o));
    // The fill value must survive, since a refused block may not write to the output.
    EXPECT_EQ(o[0], 3.0F);
  }
}

TEST(CopyPadded, CopiesAndZeroes) {
  const std::vector<float> five = {1, 2, 3, 4, 5};
  // One output shorter than the five values, which cuts them off, and one longer, which must end
  // in three zeros instead of the old 9s.
  std::vector<float> three(3, 9.0F), eight(8, 9.0F);
  EXPECT_TRUE(copy_padded(five, three));
  EXPECT_EQ(three, (std::vector<float>{1, 2, 3}));
  EXPECT_TRUE(copy_padded(five, eight));
  EXPECT_EQ(eight, (std::vector<float>{1, 2, 3, 4, 5, 0, 0, 0}));
}

}  // namespace comp_zu_decoder_pwc_synthesizer_test
}  // namespace vimo::zu::lossy
