/*
 * Checks which sizes a block schedule accepts and where its blocks then lie. One table pairs sizes
 * with the return code, stored size and base size; the other pairs positions with the index and
 * range of the block holding them. Positions are chosen at block edges and before zero, where
 * rounding mistakes would show.
 */
#include "comp/base/time/block_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::vpm::v1::model {
namespace comp_base_time_block_schedule_test {

// EXPECT is used because a fatal ASSERT needs a function returning void; a refused size is
// reported and the test goes on with the unusable schedule.
BlockSchedule schedule(uint64_t size, bool alternating) {
  BlockSchedule s;
  EXPECT_EQ(s.set_block_size(size, alternating), VIMO_RC_OK) << size;
  return s;
}

TEST(BlockSchedule, SizesAndRefusals) {
  struct Case {
    uint64_t size;
    bool alternating;
    vimo_ReturnCode_t rc;
    uint64_t stored;
    uint64_t base;
  };
  // 401 lies between the two sizes of a pair and 1024 has only a single-size id, so both are
  // refused as alternating but keep the size they were given.
  const std::vector<Case> cases{
      {400, true, VIMO_RC_OK, 402, 400},
      {402, true, VIMO_RC_OK, 402, 400},
      {800, true, VIMO_RC_OK, 802, 800},
      {1600, true, VIMO_RC_OK, 1602, 1600},
      {1024, false, VIMO_RC_OK, 1024, 1024},
      {402, false, VIMO_RC_OK, 402, 402},
      {401, true, VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE, 401, 0},
      {1024, true, VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE, 1024, 0},
      {0, false, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, 0, 0},
  };
  for (const auto& c : cases) {
    BlockSchedule s;
    EXPECT_EQ(s.set_block_size(c.size, c.alternating), c.rc) << c.size;
    EXPECT_EQ(s.block_size(), c.stored) << c.size;
    uint64_t base = 0;
    BlockRange r{};
    if (c.rc == VIMO_RC_OK) {
      EXPECT_EQ(s.base_block_size(base), VIMO_RC_OK);
      EXPECT_EQ(base, c.base) << c.size;
    } else {
      // A refused schedule places no block.
      EXPECT_EQ(s.block(r, 0), VIMO_RC_ERROR) << c.size;
      EXPECT_EQ(s.block_containing(r, 0), VIMO_RC_ERROR) << c.size;
    }
  }
  // The size is accepted although it exceeds the signed sample axis; the failure appears only when
  // a block is asked for.
  BlockSchedule huge;
  BlockRange r{};
  EXPECT_EQ(huge.set_block_size(UINT64_MAX, false), VIMO_RC_OK);
  EXPECT_EQ(huge.block(r, 0), VIMO_RC_ERROR);
}

TEST(BlockSchedule, BlocksAndTheBlockHoldingAPosition) {
  struct Case {
    uint64_t size;
    bool alternating;
    int64_t position;
    int64_t index;
    BlockRange block;
  };
  // For 400/402 the third block is the long one, [800, 1202), so 1201 is its last sample and 1202
  // opens block 3. Position 2002 starts the second cycle at index 5. For the fixed size 256, -257
  // must round down to block -2.
  const std::vector<Case> cases{
      {400, true, 0, 0, {0, 400}},         {400, true, 799, 1, {400, 800}},     {400, true, 800, 2, {800, 1202}},
      {400, true, 1201, 2, {800, 1202}},   {400, true, 1202, 3, {1202, 1602}},  {400, true, 2001, 4, {1602, 2002}},
      {400, true, 2002, 5, {2002, 2402}},  {400, true, -1, -1, {-400, 0}},      {400, true, -801, -3, {-1202, -800}},
      {800, true, 800, 1, {800, 1602}},    {800, true, 3203, 3, {2402, 3204}},  {800, true, 4004, 5, {4004, 4804}},
      {1600, true, 4803, 2, {3204, 4804}}, {1600, true, 8007, 4, {6406, 8008}}, {256, false, -257, -2, {-512, -256}},
      {256, false, 255, 0, {0, 256}},
  };
  for (const auto& c : cases) {
    const BlockSchedule s = schedule(c.size, c.alternating);
    // 99 is no expected index, so a call that left it unwritten would be noticed.
    int64_t index = 99;
    BlockRange r{};
    ASSERT_EQ(s.index_of(index, c.position), VIMO_RC_OK);
    EXPECT_EQ(index, c.index) << c.size << " at " << c.position;
    // Asks for the expected index, not the computed one, so a wrong index_of does not also distort
    // this check.
    ASSERT_EQ(s.block(r, c.index), VIMO_RC_OK);
    EXPECT_EQ(r, c.block) << c.size << " block " << c.index;
    ASSERT_EQ(s.block_containing(r, c.position), VIMO_RC_OK);
    EXPECT_EQ(r, c.block) << c.size << " at " << c.position;
  }
}

}  // namespace comp_base_time_block_schedule_test
}  // namespace vimo::vpm::v1::model
