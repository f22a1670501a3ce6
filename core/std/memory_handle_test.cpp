#include "core/std/memory_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/std/dynamic_vector.h"
#include "core/std/managed_ctrl.h"
#include "core/std/memory_block.h"
#include "core/std/memory_buffer.h"
#include "core/std/unique_ptr.h"

namespace core_std_memory_handle_test {

using vimo::memory::Manager;
using vimo::memory::manager::factory::UniqueManager;

// A C manager over the heap that records what is asked of it.
struct Probe {
  std::vector<std::string> events;
  int live = 0;
  int releases = 0;
  vimo_memory_Manager_ record{};

  explicit Probe(bool with_allocate = true) {
    record.user = this;
    if (with_allocate) record.allocate_aligned = &allocate_aligned;
    record.deallocate = &deallocate;
    record.release = &release;
  }
  UniqueManager owned() { return UniqueManager(&record); }

  static void* allocate_aligned(void* user, uint32_t size, uint32_t) {
    auto* self = static_cast<Probe*>(user);
    self->events.push_back("alloc " + std::to_string(size));
    ++self->live;
    return std::malloc(size);
  }
  static void deallocate(void* user, void* p) {
    auto* self = static_cast<Probe*>(user);
    self->events.push_back("free");
    --self->live;
    std::free(p);
  }
  static void release(void* user) {
    auto* self = static_cast<Probe*>(user);
    self->events.push_back("release");
    ++self->releases;
  }
};

TEST(Manager, HeapEndsWithItsLastCopy) {
  Manager a = Manager::heap();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.use_count(), 1);
  // Never returned: freed with the manager (a leak checker would see it).
  ASSERT_NE(a.allocate(100), nullptr);
  Manager b = a;
  EXPECT_EQ(a.use_count(), 2);
  a.reset();
  EXPECT_FALSE(a);
  void* p = b.allocate(16);
  ASSERT_NE(p, nullptr);
  b.deallocate(p);
  b.reset();
  b.reset();  // empty: nothing happens
  EXPECT_EQ(b.use_count(), 0);
}

TEST(Manager, KindZeroIsAHeapAnyOtherKindIsEmpty) {
  EXPECT_TRUE(Manager(0));
  EXPECT_FALSE(Manager(1));
  EXPECT_FALSE(Manager(-1));
  Manager empty;
  EXPECT_EQ(empty.allocate(8), nullptr);
  empty.deallocate(nullptr);
  EXPECT_EQ(empty.used(), 0u);
}

TEST(Manager, AdoptedManagerIsReleasedWithTheLastCopy) {
  Probe probe;
  UniqueManager owned = probe.owned();
  Manager a = Manager::adopt_(std::move(owned));
  EXPECT_EQ(owned, nullptr);
  ASSERT_TRUE(a);
  Manager b = a;
  a.reset();
  EXPECT_EQ(probe.releases, 0);
  b.reset();
  EXPECT_EQ(probe.releases, 1);
  // The control block went back to the manager before its release.
  EXPECT_EQ(probe.live, 0);
  EXPECT_EQ(probe.events.back(), "release");
}

TEST(Manager, AdoptingWithoutAllocateReleasesAtOnce) {
  Probe probe(/*with_allocate=*/false);
  Manager m(probe.owned());
  EXPECT_FALSE(m);
  EXPECT_EQ(probe.releases, 1);
  EXPECT_FALSE(Manager::adopt_(UniqueManager()));
}

TEST(Manager, BorrowedManagerOutlivesItsHandles) {
  Probe probe;
  {
    Manager m = Manager::borrow(&probe.record);
    ASSERT_TRUE(m);
    void* p = m.allocate(32);
    ASSERT_NE(p, nullptr);
    m.deallocate(p);
  }
  EXPECT_EQ(probe.releases, 0);
  EXPECT_EQ(probe.live, 0);  // the control block came back too
  // Still usable after the handle is gone.
  void* q = probe.record.allocate_aligned(probe.record.user, 8, 8);
  EXPECT_NE(q, nullptr);
  probe.record.deallocate(probe.record.user, q);
  EXPECT_FALSE(Manager::borrow(nullptr));
  Probe no_alloc(false);
  EXPECT_FALSE(Manager::borrow(&no_alloc.record));
}

TEST(Manager, SizesBeyondThirtyTwoBitsFail) {
  Probe probe;
  Manager m = Manager::borrow(&probe.record);
  const size_t before = probe.events.size();
  EXPECT_EQ(m.allocate(uint64_t{1} << 32), nullptr);
  EXPECT_EQ(m.allocate(8, uint64_t{1} << 32), nullptr);
  EXPECT_EQ(probe.events.size(), before);  // never cut short and passed on
}

struct Tracked {
  explicit Tracked(std::vector<int>* log, int id) : log_(log), id_(id) {}
  virtual ~Tracked() { log_->push_back(id_); }
  std::vector<int>* log_;
  int id_;
};

// Holds a copy of the Manager its own memory came from.
struct HoldsManager : Tracked {
  HoldsManager(std::vector<int>* log, Manager m) : Tracked(log, 7), manager(std::move(m)) {}
  Manager manager;
};

TEST(UniquePtr, ObjectHoldingItsOwnManagerIsFreedBeforeTheManagerEnds) {
  Probe probe;
  std::vector<int> log;
  {
    Manager m = Manager::adopt_(probe.owned());
    vimo::UniquePtr<Tracked> p = vimo::make_managed_unique<HoldsManager>(m, &log, m);
    m.reset();
    ASSERT_TRUE(p);
    EXPECT_EQ(p.manager().use_count(), 2);
    p.reset();
    EXPECT_FALSE(p);
  }
  EXPECT_EQ(log, std::vector<int>{7});
  ASSERT_GE(probe.events.size(), 3u);
  // object memory freed, then the control block, then the release.
  const std::vector<std::string> tail(probe.events.end() - 3, probe.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"free", "free", "release"}));
  EXPECT_EQ(probe.live, 0);
}

TEST(UniquePtr, DestroyObjectKeepsTheManager) {
  std::vector<int> log;
  Manager m = Manager::heap();
  vimo::UniquePtr<Tracked> p = vimo::make_managed_unique<Tracked>(m, &log, 1);
  p.destroy_object_();
  EXPECT_FALSE(p);
  EXPECT_TRUE(p.manager());
  EXPECT_EQ(log, std::vector<int>{1});
  EXPECT_FALSE(vimo::make_managed_unique<Tracked>(Manager(), &log, 2));
}

TEST(SharedPtr, ManagedObjectEndsWithItsLastReference) {
  Probe probe;
  std::vector<int> log;
  Manager m = Manager::borrow(&probe.record);
  {
    vimo::SharedPtr<Tracked> a = vimo::make_managed<Tracked>(m, &log, 3);
    ASSERT_TRUE(a);
    vimo::SharedPtr<Tracked> b = a;
    vimo::SharedPtr<Tracked> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a.use_count(), 2);
    a = c;  // self-family assignment keeps the count right
    EXPECT_EQ(c.use_count(), 2);
    a.reset();
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, std::vector<int>{3});
  m.reset();
  EXPECT_EQ(probe.live, 0);
}

TEST(DynamicVector, GrowsMovesAndDestroysLastToFirst) {
  std::vector<int> log;
  Probe probe;
  {
    vimo::vector::Dynamic<vimo::UniquePtr<Tracked>> v(Manager::borrow(&probe.record));
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(v.emplace_back(vimo::make_managed_unique<Tracked>(v.manager(), &log, i)));
    }
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v.capacity(), 8u);  // 2, 4, 8
    EXPECT_EQ(v[3]->id_, 3);
    EXPECT_TRUE(log.empty());  // moves did not destroy objects
  }
  EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(probe.live, 0);
}

TEST(DynamicVector, FailedGrowthLeavesTheArrayAsItWas) {
  vimo::vector::Dynamic<uint64_t> v(Manager::heap());
  ASSERT_TRUE(v.push_back(1));
  EXPECT_FALSE(v.reserve(uint64_t{1} << 61));  // bytes overflow 64 bits
  EXPECT_FALSE(v.reserve(uint64_t{1} << 30));  // beyond a 32-bit request
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], 1u);
  vimo::vector::Dynamic<int> none;
  EXPECT_FALSE(none.push_back(1));
  EXPECT_TRUE(none.empty());
  ASSERT_TRUE(v.resize(4));
  EXPECT_EQ(v[3], 0u);
  ASSERT_TRUE(v.resize(1));
  EXPECT_EQ(v.size(), 1u);
}

TEST(MemoryBuffer, ResetAndSwap) {
  vimo::memory::Buffer empty;
  empty.reset();
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);

  Probe probe;
  Manager m = Manager::borrow(&probe.record);
  vimo::memory::Buffer a;
  ASSERT_TRUE(a.allocate(m, 24));
  vimo::memory::Buffer b;
  a.swap(b);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(b.size(), 24u);
  EXPECT_EQ(m.use_count(), 2);  // swapped by handle, not copied
  b.reset();
  EXPECT_EQ(m.use_count(), 1);
  EXPECT_FALSE(b.allocate(m, uint64_t{1} << 33));
  m.reset();
  EXPECT_EQ(probe.live, 0);
}

TEST(MemoryBlock, ResetClearsEveryField) {
  Probe probe;
  vimo::memory::Block block;
  ASSERT_TRUE(block.allocate(Manager::borrow(&probe.record), 40));
  block.set_user_word(99);
  vimo::memory::Block moved(std::move(block));
  EXPECT_EQ(block.data(), nullptr);
  EXPECT_EQ(moved.user_word(), 99u);
  moved.reset();
  EXPECT_EQ(moved.size(), 0u);
  EXPECT_EQ(moved.user_word(), 0u);
  EXPECT_FALSE(moved.manager());
  EXPECT_EQ(probe.live, 0);
}

}  // namespace core_std_memory_handle_test
