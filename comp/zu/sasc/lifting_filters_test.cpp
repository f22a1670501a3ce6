/*
 * Checks the lifting filters, the factor-two and factor-four analyzers and synthesizers, and the
 * coefficient tables. Samples go from a vector through an analyzer into low and high bands and, in
 * the round trip, back through a synthesizer. State carries over from one process call to the
 * next, so the order of calls within a test matters and each test builds its own objects.
 */
#include "comp/zu/sasc/lifting_filters.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vimo::zu::sasc::sample_rate {
namespace comp_zu_sasc_lifting_filters_test {

template <typename T>
SampleSpan<T> span(std::vector<T>& v) {
  return SampleSpan<T>::of(v.data(), v.size());
}
template <typename T>
SampleSpan<const T> cspan(const std::vector<T>& v) {
  return SampleSpan<const T>::of(v.data(), v.size());
}

// The fixed seed gives the same signal on each run. The first state is 87628868, which shifted
// right by 8 is 342300 and gives a sample of -8046308.
std::vector<int32_t> test_signal(size_t n) {
  std::vector<int32_t> x(n);
  uint32_t state = 12345;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1664525U + 1013904223U;
    x[i] = static_cast<int32_t>(state >> 8) - (1 << 23);  // full 24-bit range
  }
  return x;
}

TEST(SascFilters, CoefficientSums) {
  // The int64_t start value makes the addition run in 64 bits. Eight predict taps sum to 4194304
  // and their mirror images double that to 8388608, or 2^23; the update taps reach half of it.
  EXPECT_EQ(std::accumulate(predict_coefficients.begin(), predict_coefficients.end(), int64_t{0}), 1 << 23);
  EXPECT_EQ(std::accumulate(update_coefficients.begin(), update_coefficients.end(), int64_t{0}), 1 << 22);
}

// Every tap on its own: a change that keeps a sum (two taps swapped, a value
// moved between taps) still shows.
TEST(SascFilters, CoefficientTaps) {
  const std::array<int64_t, 8> predict = {-54, 928, -7678, 40666, -156853, 483108, -1341966, 5176153};
  const std::array<int64_t, 8> update = {-27, 464, -3839, 20333, -78427, 241554, -670983, 2588077};
  for (std::size_t j = 0; j < 8; ++j) {
    EXPECT_EQ(predict_coefficients[j], predict[j]) << j;
    EXPECT_EQ(predict_coefficients[15 - j], predict[j]) << j;
    EXPECT_EQ(update_coefficients[j], update[j]) << j;
    EXPECT_EQ(update_coefficients[15 - j], update[j]) << j;
  }
}

// Feeds single samples for the reference, then the same input in larger pieces. Even the float
// results must be equal, so the arithmetic may not depend on how the calls are cut.
template <typename T>
void check_chunking() {
  std::vector<T> input(100);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<T>((static_cast<int>(i * 7919) % 2001) - 1000);
  std::vector<T> reference(input.size(), T{});
  LiftingFilter<T> one;
  one.set_coefficients(predict_coefficients);
  for (size_t i = 0; i < input.size(); ++i) one.add(&reference[i], &input[i], 1);

  // Each split adds up to 100. Lengths 15 and 16 lie on either side of the point where one call
  // fills all sixteen taps.
  for (const std::vector<size_t>& chunks :
       {std::vector<size_t>{100}, std::vector<size_t>{15, 16, 69}, std::vector<size_t>{40, 3, 33, 24}}) {
    std::vector<T> out(input.size(), T{});
    LiftingFilter<T> f;
    f.set_coefficients(predict_coefficients);
    size_t at = 0;
    for (size_t c : chunks) {
      f.add(out.data() + at, input.data() + at, c);
      at += c;
    }
    EXPECT_EQ(out, reference);
  }
}

TEST(SascFilters, LiftingFilterChunkingDoesNotMatter) {
  check_chunking<int32_t>();
  check_chunking<float>();
}

TEST(SascFilters, IntegerAnalysisThenSynthesisIsExactAfter48Samples) {
  const std::vector<int32_t> x = test_signal(1200);
  factor2::Analyzer<int32_t> analyzer;
  factor2::Synthesizer<int32_t> synthesizer;
  ASSERT_EQ(analyzer.initialize(memory::Manager::heap(), 0), VIMO_RC_OK);
  ASSERT_EQ(synthesizer.initialize(memory::Manager::heap(), 0), VIMO_RC_OK);

  std::vector<int32_t> out;
  size_t consumed = 0;
  // The lengths add up to 1200. After 255 the parity is set, so the block of one sample yields
  // empty bands and the synthesizer hands out the sample it kept back.
  for (size_t len : {256U, 255U, 1U, 100U, 37U, 551U}) {
    std::vector<int32_t> in(x.begin() + consumed, x.begin() + consumed + len);
    consumed += len;
    // The parity must be read before process changes it. Without parity an odd length rounds up,
    // with parity it rounds down: 37 gives 19 and the following 551 gives 275.
    const size_t n = (len + (analyzer.parity() ? 0 : 1)) / 2;
    std::vector<int32_t> low(n);
    std::vector<int32_t> high(n);
    ASSERT_TRUE(analyzer.process(span(low), span(high), cspan(in)));
    // Emit exactly as many samples as went in.
    std::vector<int32_t> rebuilt(consumed - out.size());
    // The synthesizer takes the high band before the low band, the reverse of the analyzer; both
    // have the same type, so a swap would compile.
    ASSERT_TRUE(synthesizer.process(span(rebuilt), span(high), span(low)));
    out.insert(out.end(), rebuilt.begin(), rebuilt.end());
  }
  ASSERT_EQ(out.size(), x.size());
  for (size_t i = 0; i < 48; ++i) ASSERT_EQ(out[i], 0) << i;
  for (size_t i = 48; i < out.size(); ++i) ASSERT_EQ(out[i], x[i - 48]) << i;
}

// The mute count of 8 is in low-band samples here. Samples 8 to 39 are left unchecked while the
// filters settle, and the tolerance of 1 leaves room for integer rounding.
template <typename T>
void check_constant_input() {
  factor2::Analyzer<T> a;
  ASSERT_EQ(a.initialize(memory::Manager::heap(), 8), VIMO_RC_OK);
  const std::vector<T> in(1024, static_cast<T>(1000));
  std::vector<T> low(512);
  std::vector<T> high(512);
  ASSERT_TRUE(a.process(span(low), span(high), cspan(in)));
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(low[i], T{}) << i;
  for (size_t i = 40; i < 512; ++i) {
    EXPECT_NEAR(static_cast<double>(low[i]), 2000.0, 1.0) << i;
    EXPECT_NEAR(static_cast<double>(high[i]), 0.0, 1.0) << i;
  }
}

TEST(SascFilters, ConstantInputGivesTwiceTheLevelInTheLowBand) {
  check_constant_input<int32_t>();
  check_constant_input<float>();
}

// Five samples need (5 + 1) / 2 = 3 values per band at first and 5 / 2 = 2 once one is left over.
// The accepted calls after refused ones show that a refusal leaves the parity alone.
TEST(SascFilters, OddLengthsCarryTheParity) {
  factor2::Analyzer<float> a;
  ASSERT_EQ(a.initialize(memory::Manager::heap(), 0), VIMO_RC_OK);
  const std::vector<float> in(5, 1.0F);
  std::vector<float> low3(3), high3(3), low2(2), high2(2);
  EXPECT_FALSE(a.process(span(low2), span(high2), cspan(in)));  // wrong lengths: nothing changes
  EXPECT_FALSE(a.parity());
  ASSERT_TRUE(a.process(span(low3), span(high3), cspan(in)));
  EXPECT_TRUE(a.parity());
  EXPECT_FALSE(a.process(span(low3), span(high3), cspan(in)));
  ASSERT_TRUE(a.process(span(low2), span(high2), cspan(in)));
  EXPECT_FALSE(a.parity());
}

TEST(SascFilters, SynthesizerOutputLengthsAndPendingSample) {
  factor2::Synthesizer<int32_t> s;
  ASSERT_EQ(s.initialize(memory::Manager::heap(), 0), VIMO_RC_OK);
  std::vector<int32_t> low(4, 0), high(4, 0), odd(3, 0);
  std::vector<int32_t> wrong(6), seven(7), nine(9);
  EXPECT_FALSE(s.process(span(seven), span(odd), span(low)));   // unequal bands
  EXPECT_FALSE(s.process(span(wrong), span(high), span(low)));  // 2N - 2
  ASSERT_TRUE(s.process(span(seven), span(high), span(low)));   // 2N - 1 keeps one back
  EXPECT_TRUE(s.carry());
  EXPECT_FALSE(s.process(span(seven), span(high), span(low)));  // now 9 or 8 are due
  // 7 + 9 = 16 samples for twice four values per band, so nothing stays pending.
  ASSERT_TRUE(s.process(span(nine), span(high), span(low)));
  EXPECT_FALSE(s.carry());
}

TEST(SascFilters, SynthesizerMuteAndConstantInterpolation) {
  factor2::Synthesizer<float> s;
  ASSERT_EQ(s.initialize(memory::Manager::heap(), 32), VIMO_RC_OK);
  std::vector<float> out;
  // Four blocks through one synthesizer put seams at 512, 1024 and 1536, where lost history would
  // disturb the constant.
  for (int block = 0; block < 4; ++block) {
    std::vector<float> low(256, 2.0F * 0.25F);  // twice the level, as the up-sampler feeds it
    std::vector<float> high(256, 0.0F);
    std::vector<float> o(512);
    ASSERT_TRUE(s.process(span(o), span(high), span(low)));
    out.insert(out.end(), o.begin(), o.end());
  }
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(out[i], 0.0F) << i;
  for (size_t i = 200; i < out.size(); ++i) EXPECT_NEAR(out[i], 0.25F, 1e-5) << i;
}

// Each stage halves the length and doubles a constant: 1024 samples give 512 and then 256 values,
// and 100 becomes 400.
TEST(SascFilters, FactorFourSizes) {
  factor4::Analyzer<int32_t> a;
  ASSERT_EQ(a.initialize(memory::Manager::heap()), VIMO_RC_OK);
  const std::vector<int32_t> in(1024, 100);
  std::vector<int32_t> high1(512), high2(256), low(256), short_low(255);
  EXPECT_FALSE(a.process(span(high1), span(high2), span(short_low), cspan(in)));
  std::vector<int32_t> in2(1024, 100);
  factor4::Analyzer<int32_t> b;
  ASSERT_EQ(b.initialize(memory::Manager::heap()), VIMO_RC_OK);
  ASSERT_TRUE(b.process(span(high1), span(high2), span(low), cspan(in2)));
  EXPECT_EQ(low[0], 0);
  EXPECT_NEAR(low[200], 400, 2);

  factor4::Synthesizer<float> s;
  ASSERT_EQ(s.initialize(memory::Manager::heap(), 32, 96), VIMO_RC_OK);
  // Here h2 is the band of 512 values, while in the analyzer call high1 is. Two halvings bring 1.0
  // down to 0.25.
  std::vector<float> l(256, 1.0F), h1(256, 0.0F), h2(512, 0.0F), out(1024);
  ASSERT_TRUE(s.process(span(out), span(h2), span(h1), span(l)));
  for (size_t i = 0; i < 96; ++i) EXPECT_EQ(out[i], 0.0F);
  EXPECT_NEAR(out[1000], 0.25F, 1e-5);
}

TEST(SascFilters, InitializeWithoutMemoryFails) {
  factor2::Analyzer<int32_t> a;
  EXPECT_EQ(a.initialize(memory::Manager{}, 8), VIMO_RC_ERROR);
  factor4::Synthesizer<float> s;
  EXPECT_EQ(s.initialize(memory::Manager{}, 32, 96), VIMO_RC_ERROR);
}

}  // namespace comp_zu_sasc_lifting_filters_test
}  // namespace vimo::zu::sasc::sample_rate
