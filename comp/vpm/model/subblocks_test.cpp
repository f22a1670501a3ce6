/*
 * Compares subblock ends, straight-line runs, interior flags, gain conversion and list clearing
 * with expectations worked out by hand. The first two tests loop over tables, and a row of the run
 * table feeds both find_runs and interpolated_points, so one new row exercises the two together.
 */
#include "comp/vpm/model/subblocks.h"

#include <gtest/gtest.h>

#include <limits>

namespace vimo::vpm::v1::model {
namespace comp_vpm_model_subblocks_test {

using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
const float kMute = -std::numeric_limits<float>::infinity();

TEST(Subblocks, Ends) {
  const struct {
    uint64_t length;
    uint32_t count;
    std::vector<uint64_t> ends;
  } cases[] = {{1024, 3, {341, 683, 1024}},
               {1024, 2, {512, 1024}},
               {1024, 4, {256, 512, 768, 1024}},
               {1024, 1, {1024}},
               {48, 5, {10, 19, 29, 38, 48}}};
  for (const auto& c : cases) {
    std::vector<uint64_t> ends;
    // For 48 samples in 5 parts the exact ends 9.6, 19.2, 28.8, 38.4 and 48 become 10, 19, 29, 38
    // and 48.
    for (uint32_t q = 0; q < c.count; ++q) ends.push_back(subblock_end(q, c.length, c.count));
    EXPECT_EQ(ends, c.ends) << c.length << "/" << c.count;
  }
}

TEST(Subblocks, RunsOfAStraightLine) {
  const struct {
    std::vector<float> values;
    Runs runs;
  } cases[] = {
      {{0, -1, -2, -3}, {{0, 4}}},            // one ramp
      {{0, -1, -2, 0, 2}, {{0, 3}, {2, 5}}},  // bends: two runs share the bend
      {{-6, -6, -6, -6}, {{0, 4}}},           // constant
      {{1, 2}, {}},                           // too short
      {{0, 5, 1, 7}, {}},                     // no three on a line
      {{kMute, kMute, kMute}, {{0, 3}}},      // silence joins silence only
      {{kMute, -20, -20, -20}, {{1, 4}}},
      {{-20, kMute, kMute, kMute, -20}, {{1, 4}}},
      {{10.0f, 10.005f, 10.0f}, {{0, 3}}},  // within the relative tolerance
      {{10.0f, 10.1f, 10.0f}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    const Runs runs = find_runs(c.values);
    EXPECT_EQ(runs, c.runs);
    // Only interior points are flagged.
    const auto flags = interpolated_points(c.values);
    for (std::size_t i = 0; i < flags.size(); ++i) {
      bool interior = false;
      // Derives the expected flags from the row's runs: {0, 3} and {2, 5} flag points 1 and 3,
      // while the shared bend at 2 stays clear because it ends one run and starts the next.
      for (const auto& [s, e] : c.runs) interior = interior || (i > s && i + 1 < e);
      EXPECT_EQ(flags[i], interior) << i;
    }
  }
}

TEST(Subblocks, ConstantGainWithAndWithoutHistory) {
  // With the previous block's value first, every subblock but the last is
  // interpolated; without it the first is sent too.
  EXPECT_EQ(interpolated_points(std::vector<float>{-3, -3, -3, -3, -3}),
            (std::vector<bool>{false, true, true, true, false}));
  EXPECT_EQ(interpolated_points(std::vector<float>{-3, -3, -3, -3}), (std::vector<bool>{false, true, true, false}));
}

// x and y are constant, so both give a single run over the five points and the split comes from z
// alone: its run {0, 3} flags point 1 and {2, 5} flags point 3.
TEST(Subblocks, PositionsSplitByEachAxis) {
  const std::vector<float> x{0, 0, 0, 0, 0};
  const std::vector<float> y{1, 1, 1, 1, 1};
  const std::vector<float> z{0, 1, 2, 2, 2};  // bends at index 2
  EXPECT_EQ(interpolated_points(x, y, z), (std::vector<bool>{false, true, false, true, false}));
}

TEST(Subblocks, GainSeriesValuesAndClearing) {
  EXPECT_FLOAT_EQ(gain_series_value({0, -125}), -12.5f);
  // The mute flag wins over the stored number, which would otherwise read as 4 dB.
  EXPECT_EQ(gain_series_value({1, 40}), kMute);

  vimo_zu_schema_ExtGain_t gains[3]{};
  vimo_zu_schema_Object_t object{};
  object.gains = {3, gains};
  // A count without memory is enough here, since clearing writes the counts and does not touch the
  // elements.
  object.positions.count = 3;
  vimo_zu_schema_ObjectGroup_t group{};
  group.objects = {1, &object};
  vimo_zu_schema_Config_t config{};
  config.data.object_groups = {1, &group};
  clear_subblock_lists(config);
  EXPECT_EQ(object.gains.count, 0u);
  EXPECT_EQ(object.gains.data, gains);  // memory kept
  EXPECT_EQ(object.positions.count, 0u);
}

}  // namespace comp_vpm_model_subblocks_test
}  // namespace vimo::vpm::v1::model
