/*
 * Checks the frame limits of owned buffers and views, the order in which the pool offers its
 * slots, and when the scratch block is zeroed.
 */
#include "comp/headphones/v1_buffers.h"

#include <gtest/gtest.h>

namespace vimo::headphones {
namespace comp_headphones_v1_buffers_test {

TEST(HeadphonesV1Buffers, ChannelBufferFramesAndViews) {
  ChannelBuffer b(8, 2);
  EXPECT_EQ(b.count(), 2);
  EXPECT_EQ(b.channel(1) - b.channel(0), 8);
  EXPECT_EQ(b.channel(2), nullptr);
  EXPECT_TRUE(b.set_frames(4));
  // The limit is the 8 frames allocated, not the 4 now set.
  EXPECT_FALSE(b.set_frames(9));
  EXPECT_EQ(b.frames(), 4u);  // unchanged by the refused request
  b.channel(0)[0] = 2.0f;
  b.scale(0.5f);
  EXPECT_EQ(b.channel(0)[0], 1.0f);
  b.release();
  EXPECT_TRUE(b.empty());

  float left[4] = {1, 2, 3, 4};
  float right[4] = {5, 6, 7, 8};
  float* pointers[2] = {left, right};
  ChannelBuffer v = ChannelBuffer::view(pointers, 4, 2);
  v.clear_channels();
  // The view wrote through to the caller's arrays.
  EXPECT_EQ(left[3], 0.0f);
  EXPECT_EQ(right[0], 0.0f);
  EXPECT_FALSE(v.set_frames(5));
}

TEST(HeadphonesV1Buffers, PoolHandsOutTheLowestFreeSlotFromOne) {
  ChannelBufferPool pool;
  EXPECT_EQ(pool.first_free(), 1u);
  pool.ensure(16, 0);
  // Filling slot 0 changes nothing, as the search starts at 1.
  EXPECT_EQ(pool.first_free(), 1u);
  // Each call sees the slot filled by the one before, so this takes 1 and then 2.
  pool.ensure(16, pool.first_free());
  pool.ensure(16, pool.first_free());
  EXPECT_EQ(pool.first_free(), 3u);
  pool.release(1);
  // Slot 1 is offered again although slot 2 is still in use.
  EXPECT_EQ(pool.first_free(), 1u);
  EXPECT_EQ(pool.get(1), nullptr);
  ASSERT_NE(pool.get(2), nullptr);
  EXPECT_EQ(pool.get(2)->frames(), 16u);
  EXPECT_EQ(pool.get(-1), nullptr);
  EXPECT_EQ(pool.get(9), nullptr);
  pool.release(42);  // out of range: nothing
}

TEST(HeadphonesV1Buffers, ScratchBlockGrowsZeroedAndOtherwiseKeepsItsData) {
  ScratchBlock s;
  unsigned char* p = s.get(8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
  p[3] = 7;
  EXPECT_EQ(s.get(4)[3], 7);   // smaller request: uncleared
  EXPECT_EQ(s.get(16)[3], 0);  // growth zeroes all
}

}  // namespace comp_headphones_v1_buffers_test
}  // namespace vimo::headphones
