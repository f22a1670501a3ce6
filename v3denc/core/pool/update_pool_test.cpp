/*
 * Checks how queued metadata updates get their position, their memory and their reuse. acquire
 * fixes the item's range first; store then copies the update and replaces its time with that
 * range's stop, so it relies on the range being set.
 */
#include "v3denc/core/pool/update_pool.h"

#include <gtest/gtest.h>

namespace vimo::v3denc::v1::data {
namespace v3denc_core_pool_update_pool_test {

TEST(UpdatePool, ItemsRunFromThePreviousUpdateToTheirOwnPosition) {
  UpdatePool pool;
  pool.reset(1000, 48000);
  vimo_vpm_v1_ChannelUpdate_t channels[2]{};
  vimo_vpm_v1_BedUpdate_t beds[1]{};
  beds[0].reference = 7;
  beds[0].channels = {2, channels};
  vimo_vpm_v1_Update_t update{};
  update.time = 123;  // relative: the pool stores the absolute position
  update.beds = {1, beds};

  auto& first = pool.acquire(200);
  // 200 samples after the reset position 1000 end at 1200, which becomes the stored time in place
  // of 123.
  EXPECT_EQ(first.range, (time::Range{1000, 1200, 48000}));
  ASSERT_TRUE(UpdatePool::store(first, update));
  EXPECT_EQ(first.payload.update().time, 1200u);
  ASSERT_EQ(first.payload.update().beds.count, 1u);
  EXPECT_NE(first.payload.update().beds.data, beds);  // a deep copy
  EXPECT_EQ(first.payload.update().beds.data[0].reference, 7u);
  EXPECT_EQ(first.payload.update().beds.data[0].channels.count, 2u);

  // The reference to the first item stays valid here, because list nodes keep their address when
  // others are added.
  auto& second = pool.acquire(0);  // a second update at the same position
  EXPECT_EQ(second.range, (time::Range{1200, 1200, 48000}));
  ASSERT_TRUE(UpdatePool::store(second, update));
  EXPECT_EQ(second.payload.update().time, 1200u);
  // Both items draw from one memory pool.
  EXPECT_EQ(first.payload.pool().get(), second.payload.pool().get());
  EXPECT_EQ(pool.running(), (time::Range{1000, 1200, 48000}));
}

TEST(UpdatePool, RecycledItemsReplaceTheirCopy) {
  UpdatePool pool;
  pool.reset(0, 48000);
  vimo_vpm_v1_Update_t update{};
  auto& item = pool.acquire(10);
  ASSERT_TRUE(UpdatePool::store(item, update));
  const auto* manager = item.payload.manager().get();
  EXPECT_NE(manager, nullptr);
  pool.reset(0, 48000);
  auto& again = pool.acquire(5);
  // reset moved the only node to the free list, so acquire takes that one instead of creating
  // another.
  EXPECT_EQ(&again, &item);  // the same node comes back
  ASSERT_TRUE(UpdatePool::store(again, update));
  EXPECT_EQ(again.payload.update().time, 5u);
  again.payload.clear();
  // Clearing releases the copy's manager and leaves an update without beds.
  EXPECT_FALSE(again.payload.manager());
  EXPECT_EQ(again.payload.update().beds.count, 0u);
}

}  // namespace v3denc_core_pool_update_pool_test
}  // namespace vimo::v3denc::v1::data
