#include "comp/zu/perceptual/model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace vimo::zu::perceptual {
namespace comp_zu_perceptual_model_test {

TEST(PerceptualModel, LayoutPerRateAndResolution) {
  struct Case {
    uint64_t rate;
    int32_t resolution;
    uint64_t partitions;
  };
  for (const Case c : {Case{32000, 0, 25}, Case{32000, 1, 48}, Case{32000, 2, 71}, Case{44100, 0, 25},
                       Case{44100, 1, 49}, Case{48000, 2, 73}}) {
    const Model m(c.rate, 1024, c.resolution);
    EXPECT_EQ(m.partition_count(), c.partitions) << c.rate << " " << c.resolution;
    EXPECT_EQ(m.phases(), static_cast<uint64_t>(c.resolution) + 1);
    uint64_t total = 0;
    for (uint64_t s : m.phase_sizes()) total += s;
    EXPECT_EQ(total, c.partitions);
    EXPECT_EQ(m.power_lines.back().last, 1023u);
    for (float v : m.inverse_coverage) ASSERT_GT(v, 0.0F);
  }
  EXPECT_EQ(Model(96000, 1024, 0).partition_count(), 0u);

  const Model m(32000, 1024, 0);
  // Within the rounding of the one-Bark edges.
  EXPECT_NEAR(m.centre_frequency[0], 50.58, 0.05);
  EXPECT_NEAR(m.centre_frequency[1], 152.39, 0.05);
  EXPECT_NEAR(m.centre_frequency[2], 255.75, 0.05);
  const uint64_t lines[3][2] = {{0, 6}, {6, 13}, {13, 19}};
  const float weights[3][2] = {{1.0F, 0.489F}, {0.511F, 0.04F}, {0.96F, 0.743F}};
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(m.power_lines[j].first, lines[j][0]);
    EXPECT_EQ(m.power_lines[j].last, lines[j][1]);
    EXPECT_NEAR(m.power_weights[j].first, weights[j][0], 5e-3);
    EXPECT_NEAR(m.power_weights[j].last, weights[j][1], 5e-3);
  }
}

TEST(PerceptualModel, FastPowerOfTenIsClampedBothWays) {
  for (float v = -30.0F; v <= 30.0F; v += 0.37F) {
    const double exact = std::pow(10.0, static_cast<double>(v));
    ASSERT_NEAR(fast_pow10(v) / exact, 1.0, 0.07) << v;
  }
  EXPECT_TRUE(std::isfinite(fast_pow10(1000.0F)));
  EXPECT_GT(fast_pow10(1000.0F), 1e37F);
  EXPECT_GT(fast_pow10(-1000.0F), 0.0F);
  EXPECT_EQ(fast_pow10(-1000.0F), fast_pow10(-37.9F));
  EXPECT_EQ(level_of(0.0F), -200.0F);
  EXPECT_NEAR(level_of(1.0F), 99.0F, 1e-5);
}

TEST(PerceptualModel, ZerosGiveZeroThresholds) {
  Model m(48000, 1024, 1);
  m.masking_threshold();
  m.normalise_threshold();
  for (float t : m.threshold) ASSERT_EQ(t, 0.0F);
  for (float t : m.normalised_threshold) ASSERT_EQ(t, 0.0F);
}

TEST(PerceptualModel, PhasesOnlyMaskTheirOwnPartitions) {
  Model m(48000, 1024, 2);
  // Power in line 0 only, which no partition but 0 covers: with three
  // phases partitions 1 and 2 stay silent while 3, 6, ... are masked.
  ASSERT_GT(m.power_lines[1].first, 0u);
  m.power[0] = 1.0F;
  m.masking_threshold();
  EXPECT_GT(m.threshold[0], 0.0F);
  EXPECT_GT(m.threshold[3], m.threshold[6]);
  EXPECT_GT(m.threshold[6], 0.0F);
  EXPECT_EQ(m.threshold[1], 0.0F);
  EXPECT_EQ(m.threshold[2], 0.0F);
  EXPECT_EQ(m.threshold[4], 0.0F);
}

TEST(PerceptualModel, MaskingFromRandomSpectrumIsPositiveAndNormalised) {
  Model m(44100, 1024, 0);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(0.0F, 1e-4F);
  for (float& p : m.power) p = dist(rng);
  m.peak_lines = {40, 100};
  m.tonality[40] = 0.5F;
  m.tonality[100] = 0.02F;  // exactly the limit: not tonal
  m.select_tonal_components();
  ASSERT_EQ(m.components.size(), 1u);
  m.components[0].level = 1e-2F;
  m.masking_threshold();
  m.normalise_threshold();
  for (uint64_t j = 0; j < m.partition_count(); ++j) {
    ASSERT_GT(m.threshold[j], 0.0F);
    ASSERT_TRUE(std::isfinite(m.normalised_threshold[j]));
    ASSERT_GT(m.normalised_threshold[j], 0.0F);
  }
}

TEST(PerceptualModel, TemporalDecayAndTonalSpread) {
  Model m(32000, 1024, 0);
  m.normalised_threshold.assign(m.partition_count(), 1.0F);
  m.previous_threshold.assign(m.partition_count(), 0.0F);
  m.previous_threshold[1] = 5.0F;
  m.temporal_decay();
  EXPECT_FLOAT_EQ(m.normalised_threshold[0], 0.5011872F);
  EXPECT_FLOAT_EQ(m.normalised_threshold[1], 1.0F);
  EXPECT_FLOAT_EQ(m.previous_threshold[1], 1.0F);

  m.peak_lines = {1, 1022};
  m.tonality.assign(1024, 0.0F);
  m.tonality[1] = 0.3F;
  m.tonality[1022] = 0.6F;
  m.spread_tonal_maxima(0);
  EXPECT_EQ(m.tonality[0], 0.3F);
  EXPECT_EQ(m.tonality[4], 0.3F);
  EXPECT_EQ(m.tonality[5], 0.0F);
  EXPECT_EQ(m.tonality[1019], 0.6F);
  EXPECT_EQ(m.tonality[1018], 0.0F);
  EXPECT_EQ(m.tonality[1023], 0.6F);
  m.spread_tonal_maxima(5);
  EXPECT_EQ(m.tonality[1017], 0.6F);
  EXPECT_EQ(m.tonality[1016], 0.0F);
}

TEST(PerceptualModel, TonalityFollowsSharpPeaks) {
  Model m(48000, 1024, 0);
  std::vector<float> p(1024, 1e-6F);
  p[100] = 1.0F;  // a pure tone on one line: sharp and prominent
  p[300] = 1.0F;  // a broad hump: neither
  p[299] = p[301] = 0.9F;
  p[298] = p[302] = 0.8F;
  p[297] = p[303] = 0.7F;
  p[1023] = 1.0F;  // the last line is a peak when it rises and is positive
  m.update_tonality(p.data(), 1024.0F, 1.0);
  EXPECT_EQ(m.peak_lines, (std::vector<uint64_t>{100, 300, 1023}));
  EXPECT_FLOAT_EQ(m.tonality[100], 0.064F);  // the step is beyond the cap
  EXPECT_EQ(m.tonality[300], 0.0F);
  ASSERT_EQ(m.components.size(), 2u);
  EXPECT_EQ(m.components[0].line, 100u);
  // A step of 0.01 raises and lowers by that much.
  m.tonality[100] = 0.03F;
  m.tonality[300] = 0.03F;
  m.update_tonality(p.data(), 0.01F, 1.0);
  EXPECT_FLOAT_EQ(m.tonality[100], 0.04F);
  EXPECT_FLOAT_EQ(m.tonality[300], 0.02F);
  EXPECT_EQ(m.components.size(), 2u);  // 300 at exactly 0.02 is not tonal

  // Distances follow M: at M = 3.2 the tests look 3 and 6 lines away, so a
  // neighbour 2 lines off does not spoil the peak.
  std::vector<float> q(1024, 1e-6F);
  q[500] = 1.0F;
  q[502] = 0.5F;
  m.tonality.assign(1024, 0.0F);
  m.update_tonality(q.data(), 1.0F, 3.2);
  EXPECT_FLOAT_EQ(m.tonality[500], 0.064F);
  // An empty model ignores every call.
  Model none(96000, 1024, 0);
  none.update_tonality(p.data(), 1.0F, 1.0);
  none.extract_tonal_components(p.data(), 1.0);
  EXPECT_TRUE(none.peak_lines.empty());
}

TEST(PerceptualModel, TonalComponentsTakeTheirLines) {
  Model m(48000, 1024, 0);
  std::vector<float> p(1024, 0.0F);
  for (uint64_t l = 0; l < 1024; ++l) p[l] = 1e-3F;
  // A peak at 200 with a close neighbour above (within 3 dB): it spans one
  // more line upward; a valley at 197 ends the lower side.
  p[196] = 0.2F;
  p[197] = 0.1F;
  p[198] = 0.3F;
  p[199] = 0.4F;
  p[200] = 1.0F;
  p[201] = 0.6F;
  p[202] = 0.05F;
  p[203] = 0.01F;
  m.components = {{200, 0.0F}};
  m.extract_tonal_components(p.data(), 1.0);
  // Lines 199 to 202: one below, two above (the upper neighbour is within
  // 3 dB).
  EXPECT_FLOAT_EQ(m.components[0].level, 0.4F + 1.0F + 0.6F + 0.05F);
  for (uint64_t l = 199; l < 203; ++l) EXPECT_EQ(m.power[l], 0.0F) << l;
  EXPECT_EQ(m.power[198], 0.3F);
  EXPECT_EQ(m.power[203], 0.01F);

  // Four lines each side at M = 4 (one more above), stopped below at the
  // valley line 197, which still belongs to the component.
  m.components = {{200, 0.0F}};
  m.extract_tonal_components(p.data(), 4.0);
  float sum = 0.0F;
  for (uint64_t l = 197; l < 206; ++l) sum += p[l];
  EXPECT_FLOAT_EQ(m.components[0].level, sum);
  EXPECT_EQ(m.power[196], 0.2F);
  EXPECT_EQ(m.power[197], 0.0F);
  EXPECT_EQ(m.power[206], 1e-3F);
}

TEST(PerceptualModel, LineThresholdsSpreadPartitionsOverLines) {
  Model m(48000, 1024, 1);
  std::vector<float> t(1024);
  m.normalised_threshold.assign(m.partition_count(), 0.0F);
  m.line_thresholds(t.data());
  const uint64_t first = m.window_lines[0].first;
  for (uint64_t l = 0; l < first; ++l) EXPECT_EQ(t[l], 3.4028235e38F);
  for (uint64_t l = first; l < 1024; ++l) ASSERT_EQ(t[l], m.quiet_threshold[l]) << l;
  // A loud partition: its share per line, weighted by how many partitions
  // cover the line.
  m.normalised_threshold[5] = 1.0F;
  m.line_thresholds(t.data());
  const auto lines = m.window_lines[5];
  for (uint64_t l = lines.first; l < lines.last; ++l)
    EXPECT_FLOAT_EQ(t[l], std::max(m.quiet_threshold[l], m.inverse_width[5] * m.inverse_coverage[l])) << l;
  Model none(96000, 1024, 0);
  none.line_thresholds(t.data());
  EXPECT_EQ(t[0], 0.0F);
}

// One line's threshold alone is the bits of that line in the whole row, for
// every rate and resolution (one to three partitions over a line, lines
// below the first partition, the absolute threshold either side of the
// sum), and an empty model or a line past the end gives 0.
TEST(PerceptualModel, OneLineThresholdIsThatLineOfTheRow) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> level(-12.0F, 0.0F);
  for (const uint64_t rate : {32000u, 44100u, 48000u}) {
    for (int32_t resolution = 0; resolution <= 2; ++resolution) {
      Model m(rate, 1024, resolution);
      for (float& t : m.normalised_threshold) t = std::pow(10.0F, level(rng));
      m.normalised_threshold[m.partition_count() / 2] = 0.0F;
      std::vector<float> row(1024);
      m.line_thresholds(row.data());
      for (uint64_t l = 0; l < 1024; ++l)
        ASSERT_EQ(std::bit_cast<uint32_t>(m.line_threshold(l)), std::bit_cast<uint32_t>(row[l]))
            << rate << " " << resolution << " line " << l;
      EXPECT_EQ(m.line_threshold(1024), 0.0F);
    }
  }
  EXPECT_EQ(Model(96000, 1024, 0).line_threshold(10), 0.0F);
}

}  // namespace comp_zu_perceptual_model_test
}  // namespace vimo::zu::perceptual
