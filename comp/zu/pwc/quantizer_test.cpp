#include "comp/zu/pwc/quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "comp/zu/pwc/band_tables.h"
#include "core/math/testing/bit_hash.h"
#include "core/math/testing/blocks.h"

namespace vimo::zu::pwc {
namespace comp_zu_pwc_quantizer_test {

// The decoder's scale-factor gains: 2^(-20 + 18i/255) for the 256 indices
// the stream can carry.
float decoder_gain(int32_t coded) { return static_cast<float>(std::exp2(-20.0 + 18.0 * coded / 255.0)); }

TEST(PwcQuantizerSteps, TableEndsAndDecoderAgreement) {
  const auto& s = quantizer_steps();
  EXPECT_EQ(s[0], std::ldexp(1.0f, -20));
  EXPECT_EQ(s[85], std::ldexp(1.0f, -14));
  EXPECT_EQ(s[170], std::ldexp(1.0f, -8));
  EXPECT_EQ(s[255], 0.25f);
  EXPECT_EQ(s[256], 2.0f);
  for (int32_t i = 0; i <= kLargestCodedIndex; ++i) EXPECT_FLOAT_EQ(s[static_cast<size_t>(i)], decoder_gain(i)) << i;
}

TEST(PwcQuantizerSteps, IndexOfAStep) {
  const auto& s = quantizer_steps();
  for (int32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(step_index(s[static_cast<size_t>(i)]), i);
    ASSERT_EQ(step_index(std::nextafter(s[static_cast<size_t>(i + 1)], 0.0f)), i);
  }
  // Every 997th float from below the table to past its end gives the largest
  // index whose step does not exceed it, as a search of the table finds it.
  const float low = std::ldexp(1.0f, -22);
  uint32_t bits = 0;
  std::memcpy(&bits, &low, sizeof bits);
  for (float delta = low; delta < 4.0f; bits += 997, std::memcpy(&delta, &bits, sizeof delta)) {
    const auto above = std::upper_bound(s.begin(), s.end(), delta);
    ASSERT_EQ(step_index(delta), std::max<int32_t>(0, static_cast<int32_t>(above - s.begin()) - 1)) << delta;
  }
  for (int32_t i = 1; i < 257; ++i) ASSERT_EQ(step_index(std::nextafter(s[static_cast<size_t>(i)], 4.0f)), i) << i;
  // Every float within 64 of each step and of each power of two (where the
  // mantissa's share of the logarithm is least and most exact), and every
  // 101st float of the table's range, as the search finds it.
  auto searched = [&](float delta) {
    return std::max<int32_t>(0, static_cast<int32_t>(std::upper_bound(s.begin(), s.end(), delta) - s.begin()) - 1);
  };
  auto around = [&](float centre) {
    uint32_t c = 0;
    std::memcpy(&c, &centre, sizeof c);
    for (uint32_t b = c - 64; b != c + 64; ++b) {
      float delta = 0.0f;
      std::memcpy(&delta, &b, sizeof delta);
      ASSERT_EQ(step_index(delta), searched(delta)) << delta;
    }
  };
  for (const float step : s) around(step);
  for (int e = -21; e <= 2; ++e) around(std::ldexp(1.0f, e));
  uint32_t from = 0;
  uint32_t to = 0;
  std::memcpy(&from, &s[0], sizeof from);
  std::memcpy(&to, &s[256], sizeof to);
  for (uint32_t b = from; b < to; b += 101) {
    float delta = 0.0f;
    std::memcpy(&delta, &b, sizeof delta);
    ASSERT_EQ(step_index(delta), searched(delta)) << delta;
  }
  const struct {
    float delta;
    int32_t index;
  } cases[] = {{0.0f, 0},
               {std::ldexp(1.0f, -21), 0},
               {-1.0f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {1.9f, 255},
               {2.0f, 256},
               {std::sqrt(4.0f), 256},
               {std::numeric_limits<float>::infinity(), 256}};
  for (const auto& c : cases) EXPECT_EQ(step_index(c.delta), c.index) << c.delta;
}

TEST(PwcScaleFactors, QualityShiftsTheThreshold) {
  const double rate = 48000.0;
  const double nyquist = rate / 2;
  const float t = 1e-6f;
  auto db = [&](float shifted) { return 10.0 * std::log10(static_cast<double>(shifted) / t); };
  EXPECT_EQ(quality_threshold(t, 0.0, nyquist, rate), t);
  EXPECT_NEAR(db(quality_threshold(t, -10.0, nyquist, rate)), 10.0, 1e-4);
  EXPECT_NEAR(db(quality_threshold(t, -10.0, nyquist / 10, rate)), 1.0, 1e-4);
  EXPECT_NEAR(db(quality_threshold(t, 10.0, nyquist, rate)), -10.0, 1e-4);
  EXPECT_NEAR(db(quality_threshold(t, 10.0, 100.0, rate)), -10.0, 1e-4);
}

TEST(PwcScaleFactors, IndicesFromThresholds) {
  const auto& s = quantizer_steps();
  // Delta = sqrt(12 T): T = s[i]^2 / 12 lands on index i (or just below it
  // through rounding of the square root, never further).
  const float on_step = s[100] * s[100] / 12.0f;
  const std::vector<float> thresholds{0.0f, on_step, 4.0f / 12.0f, 1.0f, 3.4028235e38f};
  const std::vector<float> centres(thresholds.size(), 1000.0f);
  std::vector<int32_t> idx(thresholds.size());
  ASSERT_TRUE(scale_factor_indices(thresholds, centres, 0.0, 48000.0, idx));
  EXPECT_EQ(idx[0], 0);
  EXPECT_GE(idx[1], 99);
  EXPECT_LE(idx[1], 100);
  EXPECT_EQ(idx[2], 256);
  EXPECT_EQ(idx[3], 256);
  EXPECT_EQ(idx[4], 256);
  // Lower quality raises thresholds, so indices never fall.
  std::vector<int32_t> coarse(thresholds.size());
  ASSERT_TRUE(scale_factor_indices(thresholds, centres, -20.0, 48000.0, coarse));
  for (size_t k = 0; k < idx.size(); ++k) EXPECT_GE(coarse[k], idx[k]);
  std::vector<int32_t> wrong(2);
  EXPECT_FALSE(scale_factor_indices(thresholds, centres, 0.0, 48000.0, wrong));
  EXPECT_FALSE(scale_factor_indices(thresholds, centres, 0.0, 0.0, idx));
}

TEST(PwcScaleFactors, FramesTakeTheirLayoutsBands) {
  const BandLayout layout(44100, 1024, 128, 1);
  ASSERT_EQ(layout.short_bands, 36u);
  ASSERT_EQ(layout.long_bands, 50u);
  std::vector<float> t(2 * 36, 1e-6f);
  t[36] = 1.0f;
  std::vector<int32_t> idx(2 * 36, -1);
  std::vector<float> noise;
  ASSERT_TRUE(frame_scale_factors(layout, 1, 2, t, 0.0, noise, idx));
  EXPECT_EQ(idx[0], idx[35]);
  EXPECT_EQ(idx[36], 256);
  EXPECT_GE(idx[37], 0);
  // A quality below zero raises the highest short band more than the lowest.
  std::vector<int32_t> coarse(idx.size());
  ASSERT_TRUE(frame_scale_factors(layout, 1, 2, t, -30.0, noise, coarse));
  EXPECT_GT(coarse[35] - idx[35], coarse[0] - idx[0]);
  // Long frames: one group of 50; a group count that does not fit fails.
  std::vector<float> lt(50, 1e-6f);
  std::vector<int32_t> lidx(50);
  EXPECT_TRUE(frame_scale_factors(layout, 2, 1, lt, 0.0, noise, lidx));
  EXPECT_FALSE(frame_scale_factors(layout, 1, 1, lt, 0.0, noise, lidx));
  EXPECT_FALSE(frame_scale_factors(layout, 0, 2, t, 0.0, noise, idx));
  // A rate without a band layout has no bands.
  const BandLayout none(96000, 1024, 128, 1);
  EXPECT_FALSE(frame_scale_factors(none, 0, 1, lt, 0.0, noise, lidx));
}

TEST(PwcScaleFactors, TheRowsAllowedNoiseIsLaidOutBeforeItsSteps) {
  const BandLayout layout(48000, 1024, 128, 1);
  const uint64_t bands = layout.long_bands;
  std::vector<float> t(bands, 0.0f);
  for (uint64_t b = 0; b < bands; ++b) t[b] = 1e-3f * static_cast<float>(b + 1);
  std::vector<int32_t> idx(bands);
  std::vector<float> noise(3, -1.0f);
  // x = 10 divides every band's allowed noise by ten.
  ASSERT_TRUE(frame_scale_factors(layout, 0, 1, t, 10.0, noise, idx));
  ASSERT_EQ(noise.size(), bands);
  for (uint64_t b = 0; b < bands; ++b) {
    EXPECT_NEAR(noise[b], t[b] / 10.0f, t[b] * 1e-6f) << b;
    EXPECT_EQ(idx[b], step_index(std::sqrt(12.0f * noise[b]))) << b;
  }
  // Without the scratch the same scale factors come out.
  std::vector<int32_t> plain(bands);
  ASSERT_TRUE(frame_scale_factors(layout, 0, 1, t, 10.0, plain));
  EXPECT_EQ(plain, idx);
  // x = -20 relaxes a band centred at R/4 by 10 dB; a zero threshold stays
  // silent (index 0), however far the signal relaxes it.
  t.assign(bands, 1.0f);
  t[0] = 0.0f;
  ASSERT_TRUE(frame_scale_factors(layout, 0, 1, t, -20.0, noise, idx));
  EXPECT_EQ(noise[0], 0.0f);
  EXPECT_EQ(idx[0], 0);
  for (uint64_t b = 1; b < bands; ++b) {
    const double expected = std::pow(10.0, 20.0 * 2.0 * layout.long_centres[b] / 48000.0 / 10.0);
    EXPECT_NEAR(noise[b], expected, expected * 1e-5) << b;
  }
}

TEST(PwcQuantizer, HalfRoundsUpAndBandsUseTheirStep) {
  const auto& s = quantizer_steps();
  const std::vector<uint64_t> edges{0, 2, 4};
  const std::vector<int32_t> indices{0, 170};
  const std::vector<float> x{1.5f * s[0], -1.5f * s[0], 1.5f * s[170], -1.5f * s[170]};
  std::vector<int32_t> q(4);
  ASSERT_TRUE(quantize_window(x, edges, indices, q));
  EXPECT_EQ(q, (std::vector<int32_t>{2, -1, 2, -1}));
}

// Each line with the step that produced it: 2.5 steps give 3, -2.5 give -2,
// 0 gives 0 with the band's step; index 256 (step 2.0) codes zeros, and a
// value beyond the 32-bit range is clamped when asked.
TEST(PwcQuantizer, QuantizedLinesCarryTheirStep) {
  const auto& s = quantizer_steps();
  EXPECT_EQ(s[0], std::exp2(-20.0f));
  EXPECT_EQ(s[255], 0.25f);
  EXPECT_EQ(s[256], 2.0f);
  const std::vector<uint64_t> edges{0, 3, 4, 5};
  const std::vector<int32_t> indices{0, 256, 100};
  const std::vector<float> x{2.5f * s[0], -2.5f * s[0], 0.0f, 7.0f, 1e30f};
  std::vector<QuantizedLine> q(5);
  ASSERT_TRUE(quantize_window(x, edges, indices, q, true));
  const int32_t values[] = {3, -2, 0, 0, std::numeric_limits<int32_t>::max()};
  const float used[] = {s[0], s[0], s[0], 2.0f, s[100]};
  for (uint64_t n = 0; n < 5; ++n) {
    EXPECT_EQ(q[n].value, values[n]) << n;
    EXPECT_EQ(q[n].step, used[n]) << n;
  }
  EXPECT_FALSE(quantize_window(x, edges, std::vector<int32_t>{0, 257, 1}, q, true));
}

TEST(PwcQuantizer, RefusesBadIndicesValuesAndEdges) {
  const std::vector<uint64_t> edges{0, 4};
  std::vector<int32_t> q(4);
  const std::vector<float> ok{0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_FALSE(quantize_window(ok, edges, std::vector<int32_t>{257}, q));
  EXPECT_FALSE(quantize_window(ok, edges, std::vector<int32_t>{-1}, q));
  EXPECT_FALSE(quantize_window(ok, std::vector<uint64_t>{0, 3}, std::vector<int32_t>{1}, q));
  // Edges that go back.
  EXPECT_FALSE(quantize_window(ok, std::vector<uint64_t>{0, 3, 1, 4}, std::vector<int32_t>{1, 1, 1}, q));
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1e30f};
  for (float v : bad) {
    std::vector<float> x = ok;
    x[2] = v;
    EXPECT_FALSE(quantize_window(x, edges, std::vector<int32_t>{0}, q)) << v;
  }
  // A huge value in a band coded as silence is still refused: it means the
  // analysis went wrong.
  std::vector<float> x = ok;
  x[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(quantize_window(x, edges, std::vector<int32_t>{256}, q));
}

// The model's form: what has no 32-bit value takes the nearest one, a value
// that is not a number becomes 0; halves still round up.
TEST(PwcQuantizer, ClampingKeepsEveryLineInRange) {
  const auto& s = quantizer_steps();
  const std::vector<uint64_t> edges{0, 7};
  const std::vector<float> x{1e30f,
                             -1e30f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             2.5f * s[0],
                             -2.5f * s[0],
                             -0.5f * s[0]};
  std::vector<int32_t> q(7);
  ASSERT_TRUE(quantize_window(x, edges, std::vector<int32_t>{0}, q, true));
  const int32_t hi = std::numeric_limits<int32_t>::max();
  const int32_t lo = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(q, (std::vector<int32_t>{hi, lo, hi, 0, 3, -2, 0}));
  // A scale factor beyond the table still fails.
  EXPECT_FALSE(quantize_window(x, edges, std::vector<int32_t>{257}, q, true));
  // A silent band (0 threshold) stays at index 0 however far the signal
  // relaxes it, never NaN.
  EXPECT_EQ(quality_threshold(0.0f, -3000.0, 24000.0, 48000.0), 0.0f);
  EXPECT_EQ(step_index(std::sqrt(12.0f * quality_threshold(0.0f, -3000.0, 24000.0, 48000.0))), 0);
}

// Whole bands of plain lines are quantised eight lines at a time and bands
// holding a line without a 32-bit quotient line by line: both give what the
// line-by-line form (the lines that carry their step) gives, answer and
// values, on bands of every length around the vector width, windows ending
// in a band too short for a vector and windows shorter than one, with the
// odd line out anywhere (a quotient of exactly 2^31 too), clamped or not;
// nothing past the window is written.
TEST(PwcQuantizer, BandsInOnePassEqualLineByLine) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> magnitude(-40.0f, 40.0f);
  const float odd[] = {1e30f,
                       -1e30f,
                       std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(),
                       2147483648.0f * quantizer_steps()[0],
                       -2147483648.0f * quantizer_steps()[0]};
  const std::vector<std::vector<uint64_t>> widths = {
      {1, 3, 7, 8, 9, 16, 17, 31, 64}, {9, 8, 3}, {16, 1, 7}, {5}, {8}, {2, 2, 2}, {40, 0, 12, 6}};
  for (const auto& w : widths) {
    std::vector<uint64_t> edges{0};
    for (const uint64_t width : w) edges.push_back(edges.back() + width);
    const uint64_t lines = edges.back();
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<int32_t> indices;
      for (uint64_t b = 0; b + 1 < edges.size(); ++b) indices.push_back(static_cast<int32_t>(rng() % 257));
      std::vector<float> x(lines);
      for (auto& v : x) v = std::ldexp(magnitude(rng), -static_cast<int>(rng() % 24));
      if (trial % 2 == 1) x[rng() % lines] = odd[rng() % 6];
      for (const bool clamp : {false, true}) {
        constexpr int32_t kUntouched = 0x5a5a5a5a;
        std::vector<int32_t> q(lines + 16, kUntouched);
        std::vector<QuantizedLine> by_line(lines);
        const bool ok = quantize_window(x, edges, indices, std::span(q).first(lines), clamp);
        ASSERT_EQ(ok, quantize_window(x, edges, indices, std::span(by_line), clamp)) << trial;
        for (uint64_t n = lines; n < q.size(); ++n) ASSERT_EQ(q[n], kUntouched) << trial << " past the end " << n;
        for (uint64_t n = 0; ok && n < lines; ++n) ASSERT_EQ(q[n], by_line[n].value) << trial << " line " << n;
      }
    }
  }
}

// Band 256 is written as 255; decoding with 255's gain must give what the
// encoder meant (zeros), never values off by the ratio of the two steps.
TEST(PwcQuantizer, SilentBandDecodesAsSilence) {
  const std::vector<uint64_t> edges{0, 3, 6};
  const std::vector<int32_t> indices{256, 255};
  const std::vector<float> x{3.0f, -1.9f, 0.9f, 3.0f, -1.9f, 0.9f};
  std::vector<int32_t> q(6);
  ASSERT_TRUE(quantize_window(x, edges, indices, q));
  for (size_t b = 0; b < indices.size(); ++b) {
    const float gain = decoder_gain(coded_index(indices[b]));
    for (uint64_t n = edges[b]; n < edges[b + 1]; ++n) {
      const float decoded = static_cast<float>(q[n]) * gain;
      EXPECT_LE(std::fabs(decoded - x[n]), indices[b] == 256 ? std::fabs(x[n]) : 0.125f) << n;
    }
  }
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[3], 12);
}

TEST(PwcQuantizer, ShortFrameUsesTwoGroupsAndCodedLines) {
  const auto edges = short_band_edges(48000, 0);
  const uint64_t bands = edges.size() - 1;
  std::vector<int32_t> indices(2 * bands, 0);
  for (uint64_t b = 0; b < bands; ++b) indices[bands + b] = 85;
  std::vector<float> x(8 * 128, 0.0f);
  x[3 * 128 + 5] = 3.0f * quantizer_steps()[0];
  x[4 * 128 + 5] = 3.0f * quantizer_steps()[85];
  x[7 * 128 + 127] = 1.0f * quantizer_steps()[85];
  std::vector<int32_t> q(x.size());
  ASSERT_TRUE(quantize_frame(x, 8, 128, true, edges, indices, q));
  EXPECT_EQ(q[3 * 128 + 5], 3);
  EXPECT_EQ(q[4 * 128 + 5], 3);
  EXPECT_EQ(coded_lines(q, 128), 128u);
  q[7 * 128 + 127] = 0;
  EXPECT_EQ(coded_lines(q, 128), 6u);
  // A group count that does not fit the frame kind is refused.
  EXPECT_FALSE(quantize_frame(x, 8, 128, true, edges, std::span(indices).first(bands), q));
  EXPECT_FALSE(quantize_frame(x, 8, 128, false, edges, indices, q));
}

TEST(PwcQuantizer, CodedLinesOfALongFrame) {
  std::vector<int32_t> q(1024, 0);
  EXPECT_EQ(coded_lines(q, 1024), 1u);
  q[1023] = -1;
  EXPECT_EQ(coded_lines(q, 1024), 1024u);
  q[1023] = 0;
  q[0] = 4;
  EXPECT_EQ(coded_lines(q, 1024), 1u);
  q[40] = 1;
  EXPECT_EQ(coded_lines(q, 1024), 41u);
}

// The corner signals as spectra, at gains that keep every quotient small,
// reach the 32-bit range and pass it, with a line that is not finite among
// them for the last.
std::vector<std::vector<float>> corner_spectra() {
  std::vector<std::vector<float>> out;
  for (const auto& block : ::vimo::testing::corner_blocks(1024, {0.02, 0.13, 0.37})) {
    for (const float gain : {1.0f, 3e-5f, 4096.0f}) {
      std::vector<float> x = block.values;
      for (float& v : x) v *= gain;
      out.push_back(std::move(x));
    }
  }
  std::vector<float> odd = ::vimo::testing::lcg_noise(1024, 31);
  odd[5] = std::numeric_limits<float>::infinity();
  odd[300] = -std::numeric_limits<float>::infinity();
  odd[1000] = std::numeric_limits<float>::quiet_NaN();
  odd[77] = -0.0f;
  out.push_back(std::move(odd));
  return out;
}

// Index rows of every kind: the finest and a middle step, the silent index,
// a ramp over the whole table and a scattered mix.
std::vector<std::vector<int32_t>> index_rows(uint64_t bands) {
  std::vector<std::vector<int32_t>> rows(5, std::vector<int32_t>(bands));
  uint32_t seed = 5;
  for (uint64_t b = 0; b < bands; ++b) {
    seed = seed * 1664525U + 1013904223U;
    rows[0][b] = 0;
    rows[1][b] = 120;
    rows[2][b] = kSilentBandIndex;
    rows[3][b] = static_cast<int32_t>((b * 37) % kStepCount);
    rows[4][b] = static_cast<int32_t>((seed >> 8) % kStepCount);
  }
  return rows;
}

// Every rate and resolution, long and eight-short frames, over the corner
// spectra and index rows, with and without clamping and in both output
// forms: the quantised values, the steps, the answers and the coded line
// counts keep the bits they had when these hashes were taken.
TEST(PwcQuantizer, FramesOfCornerSignalsKeepTheirBits) {
  const auto spectra = corner_spectra();
  uint64_t h = ::vimo::testing::kBitHashSeed;
  uint64_t refused = 0;
  for (const uint64_t rate : {32000u, 44100u, 48000u}) {
    for (int32_t resolution = 0; resolution <= 2; ++resolution) {
      for (const bool short_frame : {false, true}) {
        const auto edges = short_frame ? short_band_edges(rate, resolution) : long_band_edges(rate, resolution);
        ASSERT_FALSE(edges.empty());
        const uint64_t bands = edges.size() - 1;
        const uint64_t windows = short_frame ? 8 : 1;
        const uint64_t lines = short_frame ? 128 : 1024;
        const auto rows = index_rows(2 * bands);
        for (const auto& x : spectra) {
          for (const auto& row : rows) {
            const auto indices = std::span(row).first(short_frame ? 2 * bands : bands);
            for (const bool clamp : {false, true}) {
              std::vector<int32_t> q(1024, 7);
              const bool ok = quantize_frame(x, windows, lines, short_frame, edges, indices, q, clamp);
              refused += ok ? 0 : 1;
              const uint64_t answer[2] = {ok ? 1u : 0u, ok ? coded_lines(q, lines) : 0u};
              h = ::vimo::testing::bit_hash(std::span<const uint64_t>(answer), h);
              // A refused frame's lines are left undefined.
              if (ok) h = ::vimo::testing::bit_hash_of(q, h);
              std::vector<QuantizedLine> with_steps(1024, QuantizedLine{7, 1.0f});
              const bool ok_steps = quantize_frame(x, windows, lines, short_frame, edges, indices, with_steps, clamp);
              ASSERT_EQ(ok_steps, ok);
              for (uint64_t n = 0; ok && n < 1024; ++n) {
                ASSERT_EQ(with_steps[n].value, q[n]) << n;
                const float step = with_steps[n].step;
                h = ::vimo::testing::bit_hash(std::span<const int32_t>(&with_steps[n].value, 1), h);
                h = ::vimo::testing::bit_hash(std::span<const float>(&step, 1), h);
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(h, 14178692409937569019ULL);
}

// A silent band stays silent at a quality that relaxes the top bands past
// any double (0 times an infinite factor would be NaN), in both forms.
TEST(PwcScaleFactors, SilentBandsStaySilentAtAnyQuality) {
  const BandLayout layout(48000, 1024, 128, 2);
  for (const int32_t type : {0, 1}) {
    const uint64_t size = type == 1 ? 2 * layout.short_bands : layout.long_bands;
    const std::vector<float> t(size, 0.0f);
    for (const double quality : {-1e4, -1e6}) {
      std::vector<int32_t> idx(size, -1);
      std::vector<int32_t> plain(size, -1);
      std::vector<float> noise;
      ASSERT_TRUE(frame_scale_factors(layout, type, type == 1 ? 2 : 1, t, quality, noise, idx));
      ASSERT_TRUE(frame_scale_factors(layout, type, type == 1 ? 2 : 1, t, quality, plain));
      for (const float v : noise) EXPECT_EQ(std::bit_cast<uint32_t>(v), 0u) << quality;
      for (uint64_t k = 0; k < size; ++k) EXPECT_EQ(idx[k], 0) << k;
      EXPECT_EQ(plain, idx);
    }
  }
}

// Thresholds from silence to the largest float, at qualities from the
// search's floor to far above any budget: the allowed noise and the scale
// factors of every layout keep their bits.
TEST(PwcScaleFactors, EveryLayoutAndQualityKeepsItsBits) {
  uint64_t h = ::vimo::testing::kBitHashSeed;
  for (const uint64_t rate : {32000u, 44100u, 48000u}) {
    for (int32_t resolution = 0; resolution <= 2; ++resolution) {
      const BandLayout layout(rate, 1024, 128, resolution);
      for (const int32_t type : {0, 1, 2, 3}) {
        const uint64_t groups = type == 1 ? 2 : 1;
        const uint64_t bands = type == 1 ? layout.short_bands : layout.long_bands;
        std::vector<float> t(groups * bands);
        for (uint64_t k = 0; k < t.size(); ++k)
          t[k] = static_cast<float>(std::pow(10.0, static_cast<double>(k % 61) / 3.0 - 14.0));
        t[0] = 0.0f;
        t[t.size() - 1] = 3.4028235e38f;
        for (const double quality : {-3000.0, -150.0, -20.5, -1.0, 0.0, 0.25, 10.0, 300.0}) {
          std::vector<int32_t> idx(t.size(), -1);
          std::vector<float> noise;
          ASSERT_TRUE(frame_scale_factors(layout, type, groups, t, quality, noise, idx));
          std::vector<int32_t> plain(t.size(), -1);
          ASSERT_TRUE(frame_scale_factors(layout, type, groups, t, quality, plain));
          ASSERT_EQ(plain, idx);
          h = ::vimo::testing::bit_hash_of(idx, h);
          h = ::vimo::testing::bit_hash_of(noise, h);
        }
      }
    }
  }
  EXPECT_EQ(h, 9942090703714549852ULL);
}

}  // namespace comp_zu_pwc_quantizer_test
}  // namespace vimo::zu::pwc
