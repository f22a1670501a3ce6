#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/span.h"

namespace core_std_managed_array_test {

using vimo::memory::Manager;
using vimo::memory::Span;
using vimo::vector::Dynamic;

// A borrowed C manager that counts what it hands out.
struct CountingRecord {
  int allocations = 0;
  int live = 0;
  vimo_memory_Manager_ record{};

  explicit CountingRecord(bool with_allocate = true) {
    record.user = this;
    if (with_allocate) record.allocate_aligned = &allocate_aligned;
    record.deallocate = &deallocate;
  }
  static void* allocate_aligned(void* user, uint32_t size, uint32_t) {
    auto* self = static_cast<CountingRecord*>(user);
    ++self->allocations;
    ++self->live;
    return std::malloc(size);
  }
  static void deallocate(void* user, void* p) {
    if (p == nullptr) return;
    --static_cast<CountingRecord*>(user)->live;
    std::free(p);
  }
};

TEST(ManagedArray, ReserveAllocatesExactlyAndOnlyWhenNeeded) {
  CountingRecord c;
  {
    Dynamic<int32_t> a(Manager::borrow(&c.record));
    const int base = c.allocations;  // the borrowed handle's control block
    ASSERT_TRUE(a.reserve(5));
    EXPECT_EQ(a.capacity(), 5U);
    ASSERT_TRUE(a.push_back(7));
    EXPECT_TRUE(a.reserve(3));
    EXPECT_TRUE(a.reserve(5));
    EXPECT_EQ(c.allocations, base + 1);
    ASSERT_TRUE(a.reserve(9));
    EXPECT_EQ(a.capacity(), 9U);
    EXPECT_EQ(a[0], 7);
  }
  EXPECT_EQ(c.live, 0);
}

TEST(ManagedArray, ReserveThatCannotBeServedFailsAndKeepsContents) {
  CountingRecord good;
  CountingRecord no_alloc(false);
  // An array without an allocator cannot grow.
  Dynamic<int32_t> none;
  EXPECT_FALSE(none.reserve(4));
  EXPECT_EQ(none.capacity(), 0U);
  // A request beyond the 32-bit byte count of the C interface fails whole.
  Dynamic<int32_t> a(Manager::borrow(&good.record));
  ASSERT_TRUE(a.push_back(1));
  ASSERT_TRUE(a.push_back(2));
  EXPECT_FALSE(a.reserve(100000000000ULL));
  EXPECT_EQ(a.size(), 2U);
  EXPECT_EQ(a[1], 2);
  // A manager without allocate_aligned cannot even hold a handle.
  EXPECT_FALSE(Manager::borrow(&no_alloc.record));
}

TEST(ManagedArray, SetManagerWithTheSameHandleEmptiesAndKeepsTheCount) {
  Manager m = Manager::heap();
  Dynamic<float> a(m);
  ASSERT_TRUE(a.push_back(1.0F));
  const int32_t before = m.use_count();
  a.set_manager(a.manager());
  EXPECT_EQ(m.use_count(), before);
  EXPECT_EQ(a.size(), 0U);
  EXPECT_EQ(a.capacity(), 0U);
  EXPECT_TRUE(a.push_back(2.0F));  // grows again on the same manager
}

TEST(ManagedArray, SelfAssignedSharedHandleStaysAlive) {
  Manager m = Manager::heap();
  Manager& alias = m;
  m = alias;
  EXPECT_EQ(m.use_count(), 1);
  EXPECT_NE(m.allocate(16), nullptr);
}

TEST(ManagedArray, SwapExchangesStorageAndManagers) {
  Manager m1 = Manager::heap();
  Manager m2 = Manager::heap();
  Dynamic<int32_t> a(m1);
  Dynamic<int32_t> b(m2);
  ASSERT_TRUE(a.push_back(1));
  const int32_t c1 = m1.use_count();
  const int32_t c2 = m2.use_count();
  vimo::memory::swap_managed_handles(a, b);
  EXPECT_EQ(a.size(), 0U);
  ASSERT_EQ(b.size(), 1U);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b.manager().get(), m1.get());
  EXPECT_EQ(a.manager().get(), m2.get());
  EXPECT_EQ(m1.use_count(), c1);
  EXPECT_EQ(m2.use_count(), c2);
}

TEST(ManagedArray, FreeStorageKeepsTheManager) {
  CountingRecord c;
  Dynamic<int32_t> a(Manager::borrow(&c.record));
  const int base = c.live;
  ASSERT_TRUE(a.push_back(3));
  a.free_storage();
  EXPECT_EQ(c.live, base);
  EXPECT_EQ(a.capacity(), 0U);
  EXPECT_TRUE(a.push_back(4));
}

TEST(Span, SizeAndShiftByLength) {
  int v[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  Span<int> s(v + 3, 3);
  EXPECT_EQ(s.size(), 3U);
  EXPECT_EQ(s.shift_by_length(1), v + 9);
  EXPECT_EQ(s[0], 6);
  s.shift_by_length(-2);
  EXPECT_EQ(s.begin(), v + 0);
  EXPECT_EQ(s.size(), 3U);

  Span<int> invalid;
  invalid.begin_ = v + 4;
  invalid.end_ = v + 7;
  EXPECT_EQ(invalid.size(), 0U);
  EXPECT_EQ(invalid.shift_by_length(-1), v + 4);
  EXPECT_TRUE(invalid.valid());
  EXPECT_EQ(invalid.size(), 0U);
}

}  // namespace core_std_managed_array_test
