#include "core/std/memory_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace core_std_memory_pool_test {

using vimo::memory::Manager;
using vimo::memory::manager::pool::kBlockHeaderSize;
using vimo::memory::manager::pool::Mgr;
using vimo::memory::manager::pool::Pool;

// A parent over the heap that counts its live blocks and logs what comes
// back, in order; a block handed back twice (or never given) is counted,
// not freed.
struct CountingParent {
  int live = 0;
  int allocations = 0;
  int foreign_frees = 0;
  std::set<void*> blocks;
  std::vector<void*> freed;
  vimo_memory_Manager_ record{};
  CountingParent() {
    record.user = this;
    record.allocate_aligned = [](void* u, uint32_t size, uint32_t) -> void* {
      auto* self = static_cast<CountingParent*>(u);
      if (size > (1u << 20)) return nullptr;  // keeps huge requests cheap
      void* p = std::malloc(size);
      ++self->live;
      ++self->allocations;
      self->blocks.insert(p);
      return p;
    };
    record.deallocate = [](void* u, void* p) {
      auto* self = static_cast<CountingParent*>(u);
      self->freed.push_back(p);
      if (self->blocks.count(p) == 0) {
        ++self->foreign_frees;
        return;
      }
      --self->live;
      self->blocks.erase(p);
      std::free(p);
    };
    record.available = [](void*) -> uint32_t { return 1000; };
  }
};

TEST(PoolBlockManager, SpillsToTheParentWhenTheBlockIsFull) {
  CountingParent parent;
  alignas(8) unsigned char block[32];
  {
    Mgr mgr(block, sizeof block, Manager::borrow(&parent.record));
    const int before = parent.live;
    void* a = mgr.allocate_aligned(24, 8);
    EXPECT_GE(static_cast<unsigned char*>(a), block);
    EXPECT_LT(static_cast<unsigned char*>(a), block + sizeof block);
    EXPECT_EQ(parent.live, before);
    void* b = mgr.allocate_aligned(24, 8);
    EXPECT_TRUE(parent.blocks.count(b));
    EXPECT_EQ(mgr.used(), 64u);
    mgr.deallocate(a);  // inside the block: nothing
    EXPECT_EQ(parent.live, before + 1);
    mgr.deallocate(b);
    EXPECT_EQ(parent.live, before);
    // A request of size 0 counts but gives nothing.
    EXPECT_EQ(mgr.allocate_aligned(0, 8), nullptr);
    EXPECT_EQ(mgr.used(), 72u);
    EXPECT_EQ(mgr.available(), 1000u);
  }
  EXPECT_EQ(parent.live, 0);
}

TEST(PoolBlockManager, WithoutParentOnlyTheBlockServes) {
  alignas(8) unsigned char block[16];
  Mgr mgr(block, sizeof block, Manager());
  EXPECT_NE(mgr.allocate_aligned(16, 8), nullptr);
  EXPECT_EQ(mgr.allocate_aligned(1, 1), nullptr);
  EXPECT_EQ(mgr.available(), 0u);
  // A huge request is counted in full, not wrapped around 32 bits.
  EXPECT_EQ(mgr.allocate_aligned(0xFFFFFFFFu, 8), nullptr);
  EXPECT_EQ(mgr.total(), 16u + 8 + 1 + 1 + 0xFFFFFFFFull + 8);
}

TEST(Pool, FirstBlockTeachesTheBlockSize) {
  Pool pool;
  Manager m = pool.acquire();
  ASSERT_TRUE(m);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->block_size, kBlockHeaderSize);
  ASSERT_EQ(pool->entries.size(), 1u);
  const auto& first = pool->entries[0].buffer;
  EXPECT_EQ(first.size(), kBlockHeaderSize);
  // The adoption's control block (40 bytes, alignment 8) already counted.
  EXPECT_EQ(m.used(), 48u);
  // The free part is empty: this comes from the parent.
  auto* p = static_cast<uint8_t*>(m.allocate(100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p < first.data() || p >= first.data() + first.size());
  EXPECT_EQ(m.used(), 156u);
  m.reset();
  EXPECT_EQ(pool->entries[0].in_use, 0);
  EXPECT_EQ(pool->block_size, 320u);  // 160 + 156 rounded up to 8

  Manager again = pool.acquire();
  ASSERT_EQ(pool->entries.size(), 1u);
  const auto& block = pool->entries[0].buffer;
  EXPECT_EQ(block.size(), 320u);
  auto* q = static_cast<uint8_t*>(again.allocate(100));
  EXPECT_TRUE(q >= block.data() && q < block.data() + block.size());
}

TEST(Pool, EntriesAreReusedInIndexOrder) {
  CountingParent parent;
  {
    Pool pool;
    ASSERT_FALSE(pool.reset(Manager::borrow(&parent.record), 64, 1));
    Manager a = pool.acquire();
    Manager b = pool.acquire();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pool->entries.size(), 2u);
    EXPECT_EQ(pool->entries[0].in_use, 1);
    EXPECT_EQ(pool->entries[1].in_use, 1);
    a.reset();
    Manager c = pool.acquire();
    EXPECT_EQ(pool->entries.size(), 2u);
    EXPECT_EQ(pool->entries[0].in_use, 1);
    // Block size 64 + 160: the adoption's control block (40 bytes) and this
    // request fit the block.
    const int before = parent.allocations;
    EXPECT_NE(c.allocate(16), nullptr);
    EXPECT_EQ(parent.allocations, before);
    EXPECT_FALSE(pool->release(7));
    EXPECT_FALSE(pool->release(1) && pool->release(1));
    pool->entries[1].in_use = 1;
  }
  EXPECT_EQ(parent.live, 0);
}

TEST(Pool, LivesWhileABlockManagerLives) {
  CountingParent parent;
  Manager m;
  {
    Pool pool;
    ASSERT_FALSE(pool.reset(Manager::borrow(&parent.record), 0, 0));
    pool.assign_from(m);
    ASSERT_TRUE(m);
    EXPECT_EQ(pool.use_count(), 2);
  }
  EXPECT_GT(parent.live, 0);
  // Spilled to the parent (the first block has no free part): an arena
  // hands spills back only when they are freed.
  void* p = m.allocate(8);
  EXPECT_NE(p, nullptr);
  m.deallocate(p);
  m.reset();
  EXPECT_EQ(parent.live, 0);
}

TEST(Pool, ResetKeepsTheOldPoolForItsBlockManagers) {
  CountingParent parent;
  Pool pool;
  ASSERT_FALSE(pool.reset(Manager::borrow(&parent.record), 0, 0));
  Manager old_block = pool.acquire();
  ASSERT_FALSE(pool.reset(Manager::borrow(&parent.record), 32, 4));
  EXPECT_EQ(pool->block_size, 192u);
  EXPECT_EQ(pool->entries.capacity(), 4u);
  void* p = old_block.allocate(8);
  EXPECT_NE(p, nullptr);
  old_block.deallocate(p);
  old_block.reset();
  pool.reset();
  EXPECT_EQ(parent.live, 0);
}

TEST(Pool, CreationFailuresGiveEmptyHandles) {
  Pool pool;
  // No parent at all.
  EXPECT_TRUE(pool.reset(Manager(), 0, 0));
  EXPECT_FALSE(pool);
  // A block size no request can carry.
  EXPECT_TRUE(pool.reset(Manager::heap(), uint64_t{1} << 40, 0));
  // An entry array that cannot be allocated.
  EXPECT_TRUE(pool.reset(Manager::heap(), 0, uint64_t{1} << 40));
  EXPECT_FALSE(pool);
  // A parent that gives nothing: the pool exists only if its state fits.
  vimo_memory_Manager_ none{};
  Pool empty;
  EXPECT_TRUE(empty.reset(Manager::borrow(&none), 0, 0));
}

TEST(Pool, HugeTotalsAreNotLearnt) {
  CountingParent parent;
  Pool pool;
  ASSERT_FALSE(pool.reset(Manager::borrow(&parent.record), 0, 0));
  Manager m = pool.acquire();
  EXPECT_EQ(m.allocate(0xFFFFFFF0u), nullptr);
  // 48 (adoption) + 0xFFFFFFF0 + 8 kept in 64 bits; `used` shows the low 32.
  EXPECT_EQ(m.used(), 40u);
  m.reset();
  EXPECT_LE(pool->block_size, 0xFFFFFFF8u);
  // The pool still hands out working block managers.
  Manager next = pool.acquire();
  EXPECT_TRUE(next);
  next.reset();
  pool.reset();
  EXPECT_EQ(parent.live, 0);
}

// Three entries whose block managers are all gone, and the blocks in entry
// order with the entry array after them.
struct ThreeEntries {
  CountingParent parent;
  Pool pool;
  std::vector<void*> blocks;
  void* array = nullptr;

  ThreeEntries() {
    EXPECT_FALSE(pool.reset(Manager::borrow(&parent.record), 0, 0));
    {
      Manager a = pool.acquire();
      Manager b = pool.acquire();
      Manager c = pool.acquire();
      EXPECT_TRUE(a && b && c);
    }
    EXPECT_EQ(pool->entries.size(), 3u);
    for (const auto& entry : pool->entries) blocks.push_back(entry.buffer.data());
    array = pool->entries.data();
    parent.freed.clear();
  }
};

TEST(PoolData, FreeEntriesHandsBackTheLastEntryFirstThenTheArray) {
  ThreeEntries t;
  t.pool->free_entries();
  EXPECT_EQ(t.parent.freed, (std::vector<void*>{t.blocks[2], t.blocks[1], t.blocks[0], t.array}));
  EXPECT_EQ(t.pool->entries.size(), 0u);
  EXPECT_EQ(t.pool->entries.capacity(), 0u);
  EXPECT_EQ(t.pool->entries.data(), nullptr);
  // Ending the pool afterwards hands back nothing twice.
  t.pool.reset();
  EXPECT_EQ(t.parent.foreign_frees, 0);
  EXPECT_EQ(t.parent.live, 0);
}

TEST(PoolData, EndingThePoolReleasesEveryEntryOnceLastFirst) {
  ThreeEntries t;
  t.pool.reset();
  // The blocks last first and the array, before the pool's own state.
  ASSERT_GE(t.parent.freed.size(), 4u);
  EXPECT_EQ(std::vector<void*>(t.parent.freed.begin(), t.parent.freed.begin() + 4),
            (std::vector<void*>{t.blocks[2], t.blocks[1], t.blocks[0], t.array}));
  EXPECT_EQ(t.parent.foreign_frees, 0);
  EXPECT_EQ(t.parent.live, 0);
}

TEST(PoolData, SetUpAgainAfterUse) {
  CountingParent other;  // outlives the pool, whatever fails
  ThreeEntries t;
  ASSERT_TRUE(t.pool->reserve(kBlockHeaderSize + 64, 4, Manager::borrow(&other.record)));
  // The old entries went back to the old parent before it was replaced.
  EXPECT_EQ(t.parent.freed, (std::vector<void*>{t.blocks[2], t.blocks[1], t.blocks[0], t.array}));
  EXPECT_EQ(t.pool->entries.size(), 0u);
  EXPECT_EQ(t.pool->entries.capacity(), 4u);
  EXPECT_EQ(t.pool->block_size, kBlockHeaderSize + 64);
  // The pool works on its new parent.
  Manager m = t.pool.acquire();
  ASSERT_TRUE(m);
  EXPECT_EQ(other.blocks.count(t.pool->entries[0].buffer.data()), 1u);
  // While a block manager works in an entry's block, nothing is set up again.
  EXPECT_FALSE(t.pool->reserve(kBlockHeaderSize, 8, Manager::borrow(&t.parent.record)));
  EXPECT_EQ(t.pool->entries.size(), 1u);
  EXPECT_EQ(t.pool->parent.get(), &other.record);
  m.reset();
  t.pool.reset();
  EXPECT_EQ(other.live, 0);
  EXPECT_EQ(other.foreign_frees + t.parent.foreign_frees, 0);
  EXPECT_EQ(t.parent.live, 0);
}

}  // namespace core_std_memory_pool_test
