#include "comp/zu/stream_slots.h"

#include <gtest/gtest.h>

namespace vimo::zu {
namespace comp_zu_stream_slots_test {

TEST(StreamSlots, GetOrCreate) {
  memory::object::Pool<uint64_t> pool;
  ASSERT_EQ(pool.create(memory::Manager::heap(), 0), 0);
  StreamSlots<uint64_t> table(memory::Manager::heap());
  auto slot = table.get_or_create(5, pool, uint64_t{42});
  ASSERT_TRUE(slot.valid);
  EXPECT_TRUE(slot.created);
  EXPECT_EQ(*slot.object, 42u);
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

  StreamSlots<uint64_t> orphan;  // no manager: no room for slots
  EXPECT_FALSE(orphan.get_or_create(0, pool).valid);
}

}  // namespace comp_zu_stream_slots_test
}  // namespace vimo::zu
