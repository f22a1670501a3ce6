/*
 * Walks the block pool through a writer's and a reader's steps and checks the range bookkeeping
 * after each. acquire extends the running range at its stop, swap_front takes out the oldest range
 * and payload and moves the start up, and acquire_front gives samples back before that start. Each
 * test resets its pool before acquiring, because new ranges inherit the position and rate set
 * there. The last test runs acquire and reset on blobs.
 */
#include "v3denc/core/pool/block_pool.h"

#include <gtest/gtest.h>

#include "v3denc/core/pool/blob_pool.h"

namespace vimo::v3denc::v1 {
namespace v3denc_core_pool_block_pool_test {

TEST(BlockPool, AcquireSwapFrontAndAcquireFront) {
  audio::BlockPool pool;
  EXPECT_EQ(pool.running(), (time::Range{0, 0, 0}));
  pool.reset(1000, 48000);

  auto& item = pool.acquire(256);
  EXPECT_EQ(item.range, (time::Range{1000, 1256, 48000}));
  EXPECT_EQ(pool.running(), (time::Range{1000, 1256, 48000}));
  EXPECT_TRUE(item.payload.set_range(item.range));
  EXPECT_TRUE(item.payload.set_streams({0}));
  // A marker sample: finding it in the caller's block after the swap shows that the payload
  // travelled with its range.
  item.payload.table[0].samples[5] = 0.5f;

  time::Range range{};
  audio::BlockFloat block;
  ASSERT_TRUE(pool.swap_front(range, block));
  EXPECT_EQ(range, (time::Range{1000, 1256, 48000}));
  EXPECT_EQ(block.table[0].samples[5], 0.5f);
  // Consuming 256 samples moves the start from 1000 to 1256; the range is now empty but keeps its
  // position and rate.
  EXPECT_EQ(pool.running(), (time::Range{1256, 1256, 48000}));
  EXPECT_TRUE(pool.in_use().empty());
  EXPECT_EQ(pool.free_count(), 1u);

  audio::BlockFloat* rest = pool.acquire_front(56);
  ASSERT_NE(rest, nullptr);
  // Going back 56 samples from 1256 gives 1200, so the returned rest joins up with whatever is
  // written next.
  EXPECT_EQ(rest->range, (time::Range{1200, 1256, 48000}));
  EXPECT_EQ(pool.in_use().front().range, (time::Range{1200, 1256, 48000}));
  EXPECT_EQ(pool.running(), (time::Range{1200, 1256, 48000}));
}

TEST(BlockPool, SwapFrontOnAnEmptyPoolChangesNothing) {
  audio::BlockPool pool;
  pool.reset(0, 48000);
  time::Range range{5, 6, 7};
  audio::BlockFloat block;
  EXPECT_FALSE(pool.swap_front(range, block));
  EXPECT_EQ(range, (time::Range{5, 6, 7}));
  EXPECT_EQ(pool.running(), (time::Range{0, 0, 48000}));
}

TEST(BlockPool, ItemsComeOutOldestFirstAndNodesAreRecycled) {
  audio::BlockPool pool;
  pool.reset(0, 48000);
  for (int i = 0; i < 3; ++i) pool.acquire(100);
  EXPECT_EQ(pool.running(), (time::Range{0, 300, 48000}));
  time::Range range{};
  audio::BlockFloat block;
  for (int64_t start : {0, 100, 200}) {
    ASSERT_TRUE(pool.swap_front(range, block));
    EXPECT_EQ(range.start, start);
  }
  EXPECT_EQ(pool.free_count(), 3u);
  pool.acquire(10);
  EXPECT_EQ(pool.free_count(), 2u);  // a recycled node, not a new one
  pool.reset(-50, 96000);
  // Two nodes were free and one in use, so reset brings the count back to three.
  EXPECT_EQ(pool.free_count(), 3u);
  EXPECT_EQ(pool.acquire(10).range, (time::Range{-50, -40, 96000}));
}

TEST(BlobPool, HandsOutConsecutiveRanges) {
  data::BlobPool pool;
  pool.reset(0, 48000);
  EXPECT_EQ(pool.acquire(256).range, (time::Range{0, 256, 48000}));
  EXPECT_EQ(pool.acquire(256).range, (time::Range{256, 512, 48000}));
  pool.reset(0, 48000);
  EXPECT_TRUE(pool.in_use().empty());
  EXPECT_EQ(pool.free_count(), 2u);
}

}  // namespace v3denc_core_pool_block_pool_test
}  // namespace vimo::v3denc::v1
