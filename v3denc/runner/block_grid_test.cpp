/*
 * Checks position rescaling and the grid's status handling, block ranges, index lookup and rate
 * conversion against worked values. Most cases build a grid through one helper at 48 kHz and
 * compare exact sample numbers, chiefly at block edges, before the origin and across a cycle of
 * five blocks.
 */
#include "v3denc/runner/block_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::time {
namespace v3denc_runner_block_grid_test {

// Takes the origin before the rate, unlike BlockGridConfig, so that cases can leave the rate at
// its default.
BlockGrid grid(uint64_t size, bool alternating, int64_t origin = 0, uint64_t rate = 48000) {
  return BlockGrid(BlockGridConfig{size, rate, alternating, origin});
}

TEST(Position, Rescale) {
  struct Case {
    Position in;
    uint64_t rate;
    std::variant<Position, vimo_ReturnCode_t> out;
  };
  // -3 at 48 kHz is -1.5 at 24 kHz and floors to -2, where truncation would give -1.
  const std::vector<Case> cases{
      {{-3, 48000}, 24000, Position{-2, 24000}},  // floor, unlike ranges
      {{3, 48000}, 24000, Position{1, 24000}},
      {{-3, 24000}, 48000, Position{-6, 48000}},
      {{7, 48000}, 48000, Position{7, 48000}},
      {{7, 44100}, 48000, VIMO_RC_ERROR},
      {{7, 0}, 48000, VIMO_RC_ERROR},
      {{7, 48000}, 0, VIMO_RC_ERROR},
  };
  for (const auto& c : cases) EXPECT_EQ(c.in.rescale(c.rate), c.out) << c.in.position << " -> " << c.rate;
}

TEST(BlockGrid, StatusGuardsEveryQuery) {
  BlockGrid fresh;
  uint64_t size = 0;
  Range r;
  int64_t ix = 0;
  EXPECT_EQ(fresh.status(), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(fresh.block_size(size), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(fresh.range_of_block(r, 0), VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(fresh.block_index(ix, {0, 48000}), VIMO_RC_NOT_INITIALIZED);
  EXPECT_FALSE(fresh.sample_rate().has_value());

  EXPECT_EQ(grid(401, true).status(), VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE);
  EXPECT_EQ(grid(0, false).status(), VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE);
  // The stored code comes back through locate, ahead of the plain VIMO_RC_ERROR that its own
  // zero-size check returns.
  EXPECT_EQ(grid(0, false).block_of(r, {0, 48000}), VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE);

  // set_block_size reports but does not store its result.
  BlockGrid g;
  EXPECT_EQ(g.set_block_size({1600, 48000, true, 0}), VIMO_RC_OK);
  EXPECT_EQ(g.status(), VIMO_RC_NOT_INITIALIZED);
  // The size was already stored by the call above, so changing the status is enough to make the
  // queries answer.
  g.set_status(VIMO_RC_OK);
  EXPECT_EQ(g.block_size(size), VIMO_RC_OK);
  EXPECT_EQ(size, 1602u);
  EXPECT_EQ(g.base_block_size(size), VIMO_RC_OK);
  EXPECT_EQ(size, 1600u);
  std::pair<uint64_t, uint64_t> both;
  EXPECT_EQ(g.get(both), VIMO_RC_OK);
  EXPECT_EQ(both, (std::pair<uint64_t, uint64_t>{1602, 48000}));
  EXPECT_EQ(g.sample_rate(), 48000u);
}

TEST(BlockGrid, RangesOfBlocks) {
  struct Case {
    uint64_t size;
    bool alternating;
    int64_t origin;
    int64_t index;
    Range expected;
  };
  // These rows fix where the long blocks sit in a cycle: 400, 400, 402, 400, 400 makes 2002; 800,
  // 802, 800, 802, 800 makes 4004; 1602, 1602, 1600, 1602, 1602 makes 8008. Negative indices
  // continue the cycle backwards, so block -3 is block 2 moved back by 2002, from 800..1202 to
  // -1202..-800.
  const std::vector<Case> cases{
      {400, true, 0, 0, {0, 400, 48000}},      {400, true, 0, 2, {800, 1202, 48000}},
      {400, true, 0, 4, {1602, 2002, 48000}},  {400, true, 0, 5, {2002, 2402, 48000}},
      {400, true, 0, -1, {-400, 0, 48000}},    {400, true, 0, -3, {-1202, -800, 48000}},
      {402, true, 10, 2, {810, 1212, 48000}},  {800, true, 0, 1, {800, 1602, 48000}},
      {800, true, 0, 3, {2402, 3204, 48000}},  {800, true, 0, 5, {4004, 4804, 48000}},
      {1600, true, 0, 2, {3204, 4804, 48000}}, {1600, true, 0, 4, {6406, 8008, 48000}},
      {256, false, 0, -1, {-256, 0, 48000}},   {256, false, -100, 3, {668, 924, 48000}},
  };
  for (const auto& c : cases) {
    Range r;
    ASSERT_EQ(grid(c.size, c.alternating, c.origin).range_of_block(r, c.index), VIMO_RC_OK);
    EXPECT_EQ(r, c.expected) << c.size << " block " << c.index;
  }
}

TEST(BlockGrid, IndexOfPositions) {
  struct Case {
    uint64_t size;
    bool alternating;
    Position p;
    int64_t expected;
  };
  // A block's end belongs to the next block: 1201 is in block 2, 1202 in block 3. Position 511 at
  // 96 kHz floors to 255 and so stays in block 0.
  const std::vector<Case> cases{
      {400, true, {1201, 48000}, 2},  {400, true, {1202, 48000}, 3},   {400, true, {-1, 48000}, -1},
      {400, true, {0, 48000}, 0},     {400, true, {2001, 48000}, 4},   {400, true, {2002, 48000}, 5},
      {400, true, {-801, 48000}, -3}, {800, true, {3203, 48000}, 3},   {800, true, {3204, 48000}, 4},
      {1600, true, {4803, 48000}, 2}, {256, false, {-1, 48000}, -1},   {256, false, {255, 48000}, 0},
      {256, false, {256, 48000}, 1},  {256, false, {-257, 48000}, -2}, {256, false, {511, 96000}, 0},
  };
  for (const auto& c : cases) {
    // No case expects 99, so a call that returns OK without writing the index fails the
    // comparison.
    int64_t ix = 99;
    ASSERT_EQ(grid(c.size, c.alternating).block_index(ix, c.p), VIMO_RC_OK);
    EXPECT_EQ(ix, c.expected) << c.size << " at " << c.p.position;
  }
  int64_t ix = 99;
  // Position 0 is rejected too, so the error depends on the pair of rates and not on the position.
  EXPECT_EQ(grid(256, false).block_index(ix, {0, 44100}), VIMO_RC_ERROR);
}

TEST(BlockGrid, BlockOfAnswersInThePositionsRate) {
  Range r;
  ASSERT_EQ(grid(400, true).block_of(r, {2000, 96000}), VIMO_RC_OK);  // 1000 at 48 kHz: block 2
  EXPECT_EQ(r, (Range{1600, 2404, 96000}));
  ASSERT_EQ(grid(256, false, 0).block_of(r, {-1, 24000}), VIMO_RC_OK);  // -2 at 48 kHz: block -1
  EXPECT_EQ(r, (Range{-128, 0, 24000}));
  ASSERT_EQ(grid(400, true, 7).block_of(r, {6, 48000}), VIMO_RC_OK);
  // One sample before origin 7 lies in block -1, which is -400..0 shifted by 7.
  EXPECT_EQ(r, (Range{-393, 7, 48000}));
  EXPECT_EQ(grid(256, false).block_of(r, {0, 0}), VIMO_RC_ERROR);
}

}  // namespace v3denc_runner_block_grid_test
}  // namespace vimo::v3denc::v1::time
