/*
 * Tests an object pool through the handles it gives out. Counting is a memory manager that counts
 * blocks and can refuse them, and Item logs its value when destroyed, so the tests can see both
 * what the pool allocates and when objects die. Between them the tests cover node reuse,
 * prefilling, a handle that outlives its pool, a manager that runs dry, and the order in which a
 * list gives handles back.
 */
#include "core/std/object_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/std/dynamic_vector.h"

namespace core_std_object_pool_test {

using vimo::memory::Manager;
// Named apart from the memory pool: test files may share one compile unit.
template <typename T>
using ObjectPool = vimo::memory::object::Pool<T>;

// The record keeps a pointer to this object in `user`, so a Counting must stay at one address and
// outlive whatever borrows the record. `allocations` only grows, while `live` falls again on each
// deallocation, so a zero `live` at the end means that every block came back.
struct Counting {
  int allocations = 0;
  int live = 0;
  int limit = 1 << 30;
  vimo_memory_Manager_ record{};
  Counting() {
    record.user = this;
    record.allocate_aligned = [](void* u, uint32_t size, uint32_t) -> void* {
      auto* self = static_cast<Counting*>(u);
      // The test is for equality, so a limit has to be set at or above the current count to take
      // effect. A refused request changes neither counter, so later requests keep failing until
      // the limit is raised.
      if (self->allocations == self->limit) return nullptr;
      ++self->allocations;
      ++self->live;
      return std::malloc(size);
    };
    record.deallocate = [](void* u, void* p) {
      --static_cast<Counting*>(u)->live;
      std::free(p);
    };
  }
};

// The destructor appends to `log` when one is given, which shows when an object dies, in what
// order and how often. The log must outlive the items that point to it.
struct Item {
  explicit Item(int v = 0, std::vector<int>* log = nullptr) : value(v), log(log) {}
  ~Item() {
    if (log != nullptr) log->push_back(value);
  }
  int value;
  std::vector<int>* log;
};

TEST(ObjectPool, FreeListIsLastInFirstOut) {
  ObjectPool<Item> pool;
  ASSERT_EQ(pool.create(Manager::heap(), 0), 0);
  auto a = pool.acquire(1);
  // Kept only to compare addresses later; the object behind it is destroyed by the reset.
  Item* first = a.get();
  a.reset();
  EXPECT_FALSE(a);
  a.reset();  // a second reset does nothing
  // One node was handed out and came back once; if the second reset had pushed it again, the count
  // would be 2.
  EXPECT_EQ(pool.free_count(), 1u);
  auto b = pool.acquire(2);
  // An equal address shows that the freed node was reused instead of a new one being allocated.
  EXPECT_EQ(b.get(), first);
  EXPECT_EQ(b->value, 2);  // freshly constructed
  ObjectPool<Item>::Ptr empty;
  empty.reset();
  EXPECT_FALSE(empty);
}

TEST(ObjectPool, PrefilledNodesServeWithoutAllocating) {
  Counting counting;
  {
    ObjectPool<Item> pool;
    ASSERT_EQ(pool.create(Manager::borrow(&counting.record), 3), 0);
    // Borrowing the manager and creating the pool allocate too, so the checks below measure growth
    // from this baseline, not an absolute count.
    const int after_create = counting.allocations;
    // Declared after the pool, so the handles are destroyed first. The vector's own storage comes
    // from the standard allocator and does not show up in the counts.
    std::vector<ObjectPool<Item>::Ptr> held;
    for (int i = 0; i < 3; ++i) held.push_back(pool.acquire(i));
    EXPECT_EQ(counting.allocations, after_create);
    // All three prefilled nodes are still held, so this fourth object needs exactly one new
    // allocation.
    held.push_back(pool.acquire(3));
    EXPECT_EQ(counting.allocations, after_create + 1);
  }
  // Nodes, shared data and the borrowed manager's control block all returned.
  EXPECT_EQ(counting.live, 0);
}

TEST(ObjectPool, HandleOutlivesThePoolOwner) {
  Counting counting;
  std::vector<int> log;
  // Declared after `counting` and `log`, so it is destroyed before them even if an assertion ends
  // the test early.
  ObjectPool<Item>::Ptr survivor;
  {
    ObjectPool<Item> pool;
    ASSERT_EQ(pool.create(Manager::borrow(&counting.record), 0), 0);
    survivor = pool.acquire(5, &log);
  }
  ASSERT_TRUE(survivor);
  EXPECT_EQ(survivor->value, 5);
  survivor.reset();  // node pushed onto the still living free list
  // A single entry shows that the object was destroyed once, by the reset, and not when the pool
  // owner went out of scope.
  EXPECT_EQ(log, std::vector<int>{5});
  // A reset ends the object but keeps the handle's share of the pool, which is why blocks are
  // still live until the handle itself is replaced.
  EXPECT_TRUE(survivor.holds_pool());
  EXPECT_GT(counting.live, 0);
  survivor = ObjectPool<Item>::Ptr();  // drops the last reference
  EXPECT_FALSE(survivor.holds_pool());
  EXPECT_EQ(counting.live, 0);
}

TEST(ObjectPool, ExhaustedManagerGivesEmptyHandles) {
  Counting counting;
  Manager m = Manager::borrow(&counting.record);  // 1 allocation
  // Borrowing used allocation 1, so the limit becomes 2: the shared data takes the second, and the
  // first prefilled node is refused.
  counting.limit = counting.allocations + 1;      // room for the shared data only
  ObjectPool<Item> pool;
  ASSERT_EQ(pool.create(m, 2), 1);  // prefill stopped early
  ASSERT_TRUE(pool);
  // The free list is empty and the manager refuses a new node, so the handle comes back empty.
  EXPECT_FALSE(pool.acquire());
  counting.limit = counting.allocations;  // not even the shared data
  ObjectPool<Item> none;
  // The result is 1 here as well as after the short prefill above, so the code alone does not tell
  // whether the pool is usable; testing the pool itself does.
  EXPECT_EQ(none.create(m, 0), 1);
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.acquire());
}

TEST(ObjectPool, HandleListGivesObjectsBackLastToFirst) {
  std::vector<int> log;
  ObjectPool<Item> pool;
  ASSERT_EQ(pool.create(Manager::heap(), 0), 0);
  {
    // The inner scope destroys the list while the pool and the log are still there to be
    // inspected.
    vimo::vector::Dynamic<ObjectPool<Item>::Ptr> handles(Manager::heap());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(handles.emplace_back(pool.acquire(i, &log)));
  }
  EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));
  // Nothing was prefilled and the three objects were alive at the same time, so three separate
  // nodes were made, and all of them are free again.
  EXPECT_EQ(pool.free_count(), 3u);
}

}  // namespace core_std_object_pool_test
