/*
 * Checks that a slot table grows to exactly key + 1 entries, creates one object per key and hands
 * it back to the pool on reset, and that a static allocator accepts requests up to its block's
 * size.
 */
#include "comp/zu/slot_table.h"
#include "comp/zu/static_allocator.h"

#include <gtest/gtest.h>

namespace vimo::zu {
namespace {

TEST(SlotTable, GetOrCreate) {
  memory::object::Pool<uint64_t> pool;
  ASSERT_EQ(pool.create(memory::Manager::heap(), 0), 0);
  SlotTable<uint64_t> table(memory::Manager::heap());
  auto slot = table.get_or_create(5, pool, uint64_t{42});
  ASSERT_TRUE(slot.valid);
  EXPECT_TRUE(slot.created);
  EXPECT_EQ(*slot.object, 42u);
  // Key 5 needs slots 0 to 5, so six entries exist though only one is occupied.
  EXPECT_EQ(table.size(), 6u);
  EXPECT_EQ(table.capacity(), 6u);
  EXPECT_EQ(table.created_count(), 1u);
  EXPECT_EQ(table.at(4), nullptr);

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

TEST(StaticAllocator, RequestsUpToItsSize) {
  const unsigned char block[16] = {};
  streams::details::StaticAllocator a(block, sizeof(block));
  EXPECT_TRUE(a.request(16));
  EXPECT_EQ(a.position(), 16u);
  // 17 exceeds the 16-byte block, so the position stays where the previous request set it.
  EXPECT_FALSE(a.request(17));
  EXPECT_EQ(a.position(), 16u);
  EXPECT_TRUE(a.reset());
  EXPECT_EQ(a.position(), 0u);
}

}  // namespace
}  // namespace vimo::zu
