/*
 * Checks which positions a grid gets for a range and period, when its values are kept or zeroed,
 * and the grid period for each supported sample rate.
 */
#include "v3denc/core/data/grid_block.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::data {
namespace v3denc_core_data_grid_block_test {

TEST(GridBlock, Positions) {
  struct Case {
    int64_t start;
    int64_t stop;
    uint64_t period;
    std::vector<int64_t> positions;
  };
  // Rounding up also holds below zero: -5 at period 4 gives index -1, position -4. In -8 to -4 the
  // stop is itself a multiple and is left out.
  const Case cases[] = {
      {0, 480, 160, {0, 160, 320}},
      {100, 480, 160, {160, 320}},
      {-5, 3, 4, {-4, 0}},
      {-8, -4, 4, {-8}},
      {0, 480, 0, {}},
  };
  for (const Case& c : cases) {
    GridBlock g;
    // The period may come first: set_range() rebuilds with the stored one.
    g.rebuild(c.period);
    EXPECT_TRUE(g.set_range({c.start, c.stop, 48000}));
    EXPECT_EQ(g.positions(), c.positions) << c.start << ".." << c.stop;
    EXPECT_EQ(g.is_unset(), c.period == 0);
  }
}

TEST(GridBlock, ValuesSurviveUnlessThePositionsChange) {
  GridBlock g;
  g.rebuild(160);
  EXPECT_TRUE(g.set_range({0, 480, 48000}));
  EXPECT_TRUE(g.set_streams({3, 1}));
  // Two streams are listed, but stream 3 needs rows 0 to 3.
  ASSERT_EQ(g.table().size(), 4U);
  ASSERT_EQ(g.values(3).size(), 3U);
  g.values(3)[1] = 42;

  EXPECT_TRUE(g.set_range({0, 480, 48000}));  // same range
  EXPECT_TRUE(g.set_streams({3, 1}));         // same list
  EXPECT_EQ(g.values(3)[1], 42);

  // The grid is rebuilt, but 479 rounds up to the same end index 3 as 480.
  EXPECT_TRUE(g.set_range({0, 479, 48000}));  // same positions
  EXPECT_EQ(g.values(3)[1], 42);

  EXPECT_TRUE(g.set_range({1, 481, 48000}));  // positions 160, 320, 480
  EXPECT_EQ(g.positions(), (std::vector<int64_t>{160, 320, 480}));
  // The count is still three, yet the 42 is gone because the positions moved.
  EXPECT_EQ(g.values(3), (std::vector<int32_t>{0, 0, 0}));

  g.values(1)[0] = 9;
  EXPECT_TRUE(g.set_streams({3}));  // stream 1 is no longer listed and keeps its values
  EXPECT_EQ(g.values(1)[0], 9);
}

TEST(LfeFactor, PerRate) {
  struct Case {
    uint64_t rate;
    uint64_t factor;
  };
  const Case cases[] = {{16000, 40},  {24000, 80},  {32000, 80},   {44100, 160}, {48000, 160},
                        {88200, 320}, {96000, 320}, {176400, 640}, {192000, 640}};
  for (const Case& c : cases) {
    uint64_t f = 0;
    EXPECT_EQ(lfe::default_resample_factor(c.rate, f), VIMO_RC_OK);
    EXPECT_EQ(f, c.factor) << c.rate;
  }
  // Starts at 7 to show that a refused rate writes 0.
  uint64_t f = 7;
  EXPECT_EQ(lfe::default_resample_factor(22050, f), VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  EXPECT_EQ(f, 0U);
}

}  // namespace v3denc_core_data_grid_block_test
}  // namespace vimo::v3denc::v1::data
