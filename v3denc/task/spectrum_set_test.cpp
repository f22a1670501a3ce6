/*
 * Checks that slot tables create an object once per index and hand it back to the pool on reset,
 * that a spectrum set holds buffers only at its mask's bits, and that the static allocator moves
 * its position only for requests that fit.
 */
#include "v3denc/task/spectrum_set.h"

#include <gtest/gtest.h>

namespace vimo::v3denc::v1::task {
namespace {

TEST(SlotTable, GetOrCreate) {
  memory::object::Pool<uint64_t> pool;
  ASSERT_EQ(pool.create(memory::Manager::heap(), 0), 0);
  SlotTable<uint64_t> table(memory::Manager::heap());
  auto slot = table.get_or_create(5, pool, uint64_t{42});
  ASSERT_TRUE(slot.valid);
  EXPECT_TRUE(slot.created);
  EXPECT_EQ(*slot.object, 42u);
  // Index 5 needs slots 0 to 5, so the table grows to six.
  EXPECT_EQ(table.size(), 6u);
  EXPECT_EQ(table.capacity(), 6u);
  EXPECT_EQ(table.created_count(), 1u);
  EXPECT_EQ(table.at(4), nullptr);

  // The slot is occupied, so the same object must come back and the offered 7 creates nothing.
  const auto again = table.get_or_create(5, pool, uint64_t{7});
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.object, slot.object);

  // Objects go back to the pool when the table is reset.
  table.reset();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(pool.free_count(), 1u);

  SlotTable<uint64_t> orphan;  // no manager: no room for slots
  EXPECT_FALSE(orphan.get_or_create(0, pool).valid);
}

TEST(SpectrumSet, OneZeroedBufferPerChannel) {
  SpectrumSet set;
  ASSERT_EQ(set.set_up(0b1010, memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(set.slots().size(), 4u);
  EXPECT_EQ(set.at(0), nullptr);
  EXPECT_EQ(set.at(2), nullptr);
  ASSERT_NE(set.at(1), nullptr);
  ASSERT_NE(set.at(3), nullptr);
  // Index 512 is the last of the 513 bins.
  EXPECT_EQ((*set.at(3))[512], std::complex<float>(0.0F, 0.0F));
  EXPECT_EQ(set.slots().created_count(), 2u);
  EXPECT_EQ(set.channel_mask(), 0b1010u);

  // A default-constructed manager must fail the set-up, even on a set already filled.
  EXPECT_EQ(set.set_up(1, memory::Manager()), VIMO_RC_ERROR);
}

TEST(StaticAllocator, RequestsUpToItsSize) {
  const unsigned char block[16] = {};
  StaticAllocator a(block, sizeof(block));
  EXPECT_TRUE(a.request(16));
  EXPECT_EQ(a.position(), 16u);
  EXPECT_FALSE(a.request(17));
  EXPECT_EQ(a.position(), 16u);
  EXPECT_TRUE(a.reset());
  EXPECT_EQ(a.position(), 0u);
}

}  // namespace
}  // namespace vimo::v3denc::v1::task
