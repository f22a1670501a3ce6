/*
 * Pins the mapping between block sizes and ids: size to id, and id to one size, to a pair or to a
 * pattern of sizes. The functions that fill an array read count as its capacity and return in it
 * the number written, so the tests set count again before each call. Ids 2, 8 and 15, which
 * alternate between two sizes, get the closest checks.
 */
#include "comp/base/zu/block_size.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vimo::zu::schema {
namespace comp_base_zu_block_size_test {

TEST(BlockSizeToId, SizesWithAndWithoutAlternatingFlag) {
  struct Case {
    uint32_t size;
    bool alternating;
    uint32_t id;
  };
  // Without the flag 402 has no id of its own and becomes 31, the custom id; with it, 400 and 402
  // both give 2. The result 32 stands for no id: a flagged size outside the alternating pairs,
  // such as 1024, or a size above 4096.
  const Case cases[] = {
      {256, false, 0},   {400, false, 1},   {402, false, 31},  {402, true, 2},   {400, true, 2},    {401, true, 32},
      {1024, true, 32},  {802, true, 8},    {1602, true, 15},  {1600, true, 15}, {1600, false, 14}, {1024, false, 12},
      {4096, false, 22}, {4095, false, 31}, {4097, false, 32}, {0, false, 31},   {2002, false, 18}, {1001, false, 11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block_size_to_id(c.size, c.alternating), c.id) << "size " << c.size << " alternating " << c.alternating;
  }
}

TEST(BlockSizePair, CapacityAndIds) {
  uint32_t sizes[2] = {};
  uint32_t count = 1;
  // Id 0 has a single size, yet one slot is refused: the capacity must be 2 whatever the id.
  EXPECT_FALSE(block_size_pair(sizes, count, 0));
  count = 2;
  EXPECT_FALSE(block_size_pair(nullptr, count, 0));

  count = 2;
  ASSERT_TRUE(block_size_pair(sizes, count, 8));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(sizes[0], 800u);
  EXPECT_EQ(sizes[1], 802u);

  count = 2;
  ASSERT_TRUE(block_size_pair(sizes, count, 12));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(sizes[0], 1024u);

  for (uint32_t id : {23u, 24u, 31u, 32u}) {
    count = 2;
    EXPECT_FALSE(block_size_pair(sizes, count, id)) << id;
  }
}

TEST(BlockSizePattern, PatternsSumAndCapacity) {
  uint32_t sizes[5] = {};
  uint32_t count = 5;
  ASSERT_TRUE(block_size_pattern(sizes, count, 2));
  EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + count), (std::vector<uint32_t>{400, 400, 402, 400, 400}));

  struct Sum {
    uint32_t id;
    uint32_t total;
  };
  // Five blocks of id 2 make 4 * 400 + 402 = 2002 samples; id 8 has two blocks of 802 (4004) and
  // id 15 four of 1602 (8008).
  for (const Sum s : {Sum{2, 2002}, Sum{8, 4004}, Sum{15, 8008}}) {
    count = 5;
    ASSERT_TRUE(block_size_pattern(sizes, count, s.id));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(std::accumulate(sizes, sizes + 5, 0u), s.total) << s.id;
  }
  count = 5;
  ASSERT_TRUE(block_size_pattern(sizes, count, 15));
  EXPECT_EQ(sizes[0], 1602u);
  EXPECT_EQ(sizes[2], 1600u);

  count = 5;
  ASSERT_TRUE(block_size_pattern(sizes, count, 12));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(sizes[0], 1024u);

  // Four slots fail even for id 12, whose pattern is one entry long.
  for (uint32_t id : {0u, 2u, 12u, 31u}) {
    count = 4;
    EXPECT_FALSE(block_size_pattern(sizes, count, id)) << id;
  }
  count = 5;
  EXPECT_FALSE(block_size_pattern(sizes, count, 31));
}

TEST(BlockSizeIds, MatchesLargestAndAlternating) {
  EXPECT_EQ(block_size_of_id(2), 402u);
  EXPECT_EQ(block_size_of_id(15), 1602u);
  EXPECT_EQ(block_size_of_id(31), 4095u);
  EXPECT_EQ(block_size_of_id(23), 0u);
  EXPECT_EQ(block_size_of_id(32), 0u);
  EXPECT_EQ(block_size_of_id(12), 1024u);

  EXPECT_TRUE(block_size_matches_id(31, 4095));
  EXPECT_FALSE(block_size_matches_id(31, 4096));
  EXPECT_TRUE(block_size_matches_id(8, 800));
  EXPECT_TRUE(block_size_matches_id(8, 802));
  EXPECT_FALSE(block_size_matches_id(8, 801));
  // block_size_of_id gives 0 for ids 23 and 32, so size 0 is tried here to show that it still does
  // not match them.
  for (uint32_t size : {0u, 256u, 1024u, 4096u}) {
    EXPECT_FALSE(block_size_matches_id(23, size));
    EXPECT_FALSE(block_size_matches_id(32, size));
  }

  for (uint32_t id = 0; id < 40; ++id) {
    EXPECT_EQ(is_alternating_block_size_id(id), id == 2 || id == 8 || id == 15) << id;
  }
}

}  // namespace comp_base_zu_block_size_test
}  // namespace vimo::zu::schema
