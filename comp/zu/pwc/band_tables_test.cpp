/*
 * Checks the band tables through their lookups: known band counts, edges that rise up to the
 * window's line count, the number of bands that cover a given number of lines, and band centres in
 * Hz. The expected values are fixed numbers, so a change to a table has to be matched here.
 * Unsupported rates and resolutions are expected to give zero or empty results.
 */
#include "comp/zu/pwc/band_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vimo::zu::pwc {
namespace comp_zu_pwc_band_tables_test {

TEST(PwcBands, CountsAndEdgesEndAtTheLineCount) {
  struct Case {
    uint64_t rate;
    uint32_t longs[3];
    uint32_t shorts[3];
  };
  const Case cases[] = {
      {32000, {25, 49, 73}, {25, 39, 50}}, {44100, {25, 50, 75}, {23, 36, 46}}, {48000, {25, 50, 75}, {22, 35, 45}}};
  for (const Case& c : cases) {
    for (int32_t m = 0; m < 3; ++m) {
      EXPECT_EQ(band_count(c.rate, m, 0), c.longs[m]);
      // Window mode 3 stands for the modes other than 1, which count long bands.
      EXPECT_EQ(band_count(c.rate, m, 3), c.longs[m]);
      EXPECT_EQ(band_count(c.rate, m, 1), c.shorts[m]);
      const auto l = long_band_edges(c.rate, m);
      const auto s = short_band_edges(c.rate, m);
      EXPECT_EQ(l.front(), 0u);
      EXPECT_EQ(l.back(), 1024u);
      EXPECT_EQ(s.back(), 128u);
      // Strict growth rules out an empty band and a repeated edge.
      for (uint64_t i = 1; i < l.size(); ++i) ASSERT_LT(l[i - 1], l[i]);
      for (uint64_t i = 1; i < s.size(); ++i) ASSERT_LT(s[i - 1], s[i]);
    }
  }
  EXPECT_EQ(band_count(96000, 1, 0), 0u);
  EXPECT_EQ(band_count(32000, 3, 0), 0u);
  EXPECT_TRUE(long_band_edges(32000, -1).empty());
}

TEST(PwcBands, BandsForLines) {
  EXPECT_EQ(band_of_line(1, 32000, 1, false), 1u);
  EXPECT_EQ(band_of_line(3, 32000, 1, false), 1u);
  EXPECT_EQ(band_of_line(4, 32000, 1, false), 2u);
  EXPECT_EQ(band_of_line(1024, 48000, 2, false), 75u);
  EXPECT_EQ(band_of_line(0, 44100, 0, false), 0u);
  EXPECT_EQ(band_of_line(128, 44100, 0, true), 23u);
  EXPECT_EQ(band_of_line(5000, 44100, 0, true), 23u);
}

TEST(PwcBands, ScaleFactorViewCoversTheCodedLines) {
  struct Case {
    uint64_t lines;
    uint64_t rate;
    int32_t resolution;
    bool short_frame;
    uint64_t rows;
    uint64_t columns;
  };
  // The 96000 Hz case still has one row but no columns, so a missing layout yields an empty view.
  const Case cases[] = {
      {1024, 48000, 2, false, 1, 75}, {4, 32000, 1, false, 1, 2},    {0, 44100, 0, false, 1, 0},
      {128, 44100, 0, true, 2, 23},   {5000, 44100, 0, true, 2, 23}, {1024, 96000, 1, false, 1, 0},
  };
  for (const Case& c : cases) {
    const ScaleFactorView v = scale_factor_view(c.lines, c.rate, c.resolution, c.short_frame);
    EXPECT_EQ(v.first_row, 0u);
    EXPECT_EQ(v.first_column, 0u);
    EXPECT_EQ(v.rows, c.rows) << c.lines << " " << c.rate;
    EXPECT_EQ(v.columns, c.columns) << c.lines << " " << c.rate;
  }
}

TEST(PwcBands, ScaleFactorGainAndBweTable) {
  EXPECT_EQ(scale_factor_gain(0), 1.0F);
  EXPECT_NEAR(scale_factor_gain(16), 1.41421354F, 1e-6);
  EXPECT_NEAR(scale_factor_gain(32), 2.0F, 1e-6);
  EXPECT_NEAR(scale_factor_gain(-32), 0.5F, 1e-7);
  EXPECT_EQ(bwe::band_table(44100, 2), nullptr);
  EXPECT_EQ(bwe::band_table(96000, 0), nullptr);
  ASSERT_NE(bwe::band_table(32000, 0), nullptr);
  // Index 4 is the lower edge of the fifth band, not the end of the range.
  EXPECT_EQ(bwe::band_table(32000, 0)[4], 320u);
  EXPECT_EQ(bwe::band_table(48000, 1)[4], 26u);
}

TEST(PwcBands, LayoutCentres) {
  const BandLayout layout(32000, 1024, 128, 1);
  EXPECT_EQ(layout.long_bands, 49u);
  EXPECT_EQ(layout.short_bands, 39u);
  // A long line spans 16000 / 1024 = 15.625 Hz, so 31.25 Hz lies 2 line widths above zero and
  // 70.3125 Hz lies 4.5.
  EXPECT_FLOAT_EQ(layout.long_centres[0], 31.25F);
  EXPECT_FLOAT_EQ(layout.long_centres[2], 132.8125F);
  EXPECT_FLOAT_EQ(layout.short_centres[0], 70.3125F);
  EXPECT_EQ(layout.short_edges_x8.back(), 1024u);
  EXPECT_NEAR(BandLayout(44100, 1024, 128, 1).long_centres[0], 32.2998, 1e-4);
  const BandLayout low(44100, 1024, 128, 0);
  EXPECT_EQ(low.long_bands, 25u);
  EXPECT_EQ(low.short_bands, 23u);
  EXPECT_NEAR(low.long_centres[0], 64.6, 0.01);
  const BandLayout none(96000, 1024, 128, 0);
  EXPECT_EQ(none.long_bands, 0u);
  EXPECT_TRUE(none.long_centres.empty());
}

}  // namespace comp_zu_pwc_band_tables_test
}  // namespace vimo::zu::pwc
