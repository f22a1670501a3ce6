#include "service/tables/loudness_standards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <string>

#include "service/tables/filter_coefficients.h"

TEST(LoudnessStandards, Rows) {
  struct Row {
    int32_t id;
    const char* name;
    float maxIntegrated, minIntegrated, maxDialog, maxShortTerm, maxTruePeak;
  };
  const Row rows[] = {
      {0, "EBU R128", -23, -144, 0, 0, -1},
      {1, "EBU R128 S1", -23, -144, 0, -18, -1},
      {2, "ATSC A/85", -24, -144, 0, 0, -2},
      {3, "OP 59", -24, -144, 0, 0, -2},
      {4, "ARIB TR-B32", -24, -144, 0, 0, -1},
      {5, "AGCOM 219/09/CSP", -24, -144, 0, 0, -2},
      {6, "ASWG-R001 Home", -24, -144, 0, 0, -1},
      {7, "VES Streaming", -16, -20, 0, 0, -1},
      {8, "Spotify", -14, -144, 0, 0, -1},
      {9, "Youtube", -14, -144, 0, 0, -1},
      {10, "Apple Music Stereo", -16, -144, 0, 0, -1},
      {11, "Tidal", -14, -144, 0, 0, -1},
      {12, "Amazon Music", -14, -144, 0, 0, -2},
      {13, "Deezer", -15, -144, 0, 0, -1},
      {14, "Netflix", -27, -144, -27, 0, -2},
      {15, "Apple Music Spatial", -18, -144, 0, 0, -1},
  };
  ASSERT_EQ(loudnessStandards.size(), 16u);
  auto it = loudnessStandards.begin();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(it->first, row.id);  // iteration runs 0..15
    const LoudnessStandardDef& def = it->second;
    EXPECT_EQ(def.Name, row.name);
    EXPECT_EQ(def.MaxIntegrated, row.maxIntegrated);
    EXPECT_EQ(def.MinIntegrated, row.minIntegrated);
    EXPECT_EQ(def.MaxIntegratedDialog, row.maxDialog);
    EXPECT_EQ(def.MaxShortTerm, row.maxShortTerm);
    EXPECT_EQ(def.MaxTruePeak, row.maxTruePeak);
    EXPECT_EQ(def.Reserved, 0.0f);
    ++it;
  }
}

TEST(LoudnessStandards, RecordMadeWithoutValues) {
  LoudnessStandardDef custom;
  EXPECT_EQ(custom.Name, "");
  EXPECT_EQ(custom.MaxIntegrated, -23.0f);
  EXPECT_EQ(custom.MinIntegrated, -144.0f);
  EXPECT_EQ(custom.MaxIntegratedDialog, -23.0f);
  EXPECT_EQ(custom.MaxShortTerm, 0.0f);
  EXPECT_EQ(custom.MaxTruePeak, -1.0f);
  EXPECT_EQ(custom.Reserved, 0.0f);
}

TEST(LoudnessStandards, IdFromNameMatchesExactly) {
  const std::pair<const char*, int32_t> cases[] = {
      {"EBU R128", 0}, {"Apple Music Spatial", 15}, {"VES Streaming", 7}, {"ebu r128", 16}, {"EBU R128 ", 16},
      {"", 16},        {"My Standard", 16}};
  for (auto [name, id] : cases) EXPECT_EQ(loudnessStandardIdFromName(name), id) << name;
}

TEST(LoudnessStandards, MethodOfStandardId) {
  const std::pair<int32_t, std::string> cases[] = {{0, "R128"},    {1, "Manual"},  {2, "A85"},
                                                   {3, "OP59"},    {4, "TRB32"},   {5, "Manual"},
                                                   {15, "Manual"}, {16, "Manual"}, {-1, "Manual"}};
  for (const auto& [id, method] : cases) EXPECT_EQ(loudnessMethodOfStandard(id), method) << id;
}

namespace service_tables_loudness_standards_test {

// Magnitude in dB of the cascade of sections at frequency f for a 48 kHz signal.
double responseDb(std::span<const double> sections, double frequency) {
  const std::complex<double> zInv = std::polar(1.0, -2.0 * std::numbers::pi * frequency / 48000.0);
  std::complex<double> h = 1.0;
  for (std::size_t s = 0; s + kValuesPerSection <= sections.size(); s += kValuesPerSection) {
    const double b0 = sections[s], b1 = sections[s + 1], b2 = sections[s + 2];
    const double a1 = sections[s + 3], a2 = sections[s + 4], gain = sections[s + 5];
    h *= gain * (b0 + b1 * zInv + b2 * zInv * zInv) / (1.0 + a1 * zInv + a2 * zInv * zInv);
  }
  return 20.0 * std::log10(std::abs(h));
}

}  // namespace service_tables_loudness_standards_test

TEST(FilterCoefficients, LowPassResponses) {
  struct Case {
    std::span<const double> sections;
    double passBandEnd;
  };
  const Case cases[] = {{lowPassSections18k, 18000}, {lowPassSections19k, 19000}, {lowPassSections20k, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passBandEnd);
    EXPECT_EQ(c.sections.size() / kValuesPerSection, 3u);
    EXPECT_LE(std::abs(service_tables_loudness_standards_test::responseDb(c.sections, 0)), 0.05 + 1e-9);
    // The pass band stays within 0.05 dB up to its end.
    for (double f = 0; f <= c.passBandEnd; f += 250) {
      EXPECT_LE(service_tables_loudness_standards_test::responseDb(c.sections, f), 1e-6) << f;
      EXPECT_GE(service_tables_loudness_standards_test::responseDb(c.sections, f), -0.05 - 1e-6) << f;
    }
    EXPECT_NEAR(service_tables_loudness_standards_test::responseDb(c.sections, 24000), -60.0, 1.0);
  }
}

TEST(FilterCoefficients, KWeightingStages) {
  EXPECT_EQ(kWeighting48k.size() / kValuesPerSection, 2u);
  EXPECT_EQ(kWeighting48k[5], 1.0);
  EXPECT_EQ(kWeighting48k[11], 1.0);
  // The high-pass stage blocks DC.
  EXPECT_DOUBLE_EQ(kWeighting48k[6] + kWeighting48k[7] + kWeighting48k[8], 0.0);
}
