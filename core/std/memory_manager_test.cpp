#include "core/std/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace core_std_memory_manager_test {

using vimo::memory::manager::factory::make_malloc_free;
using vimo::memory::manager::factory::release_instance;
using vimo::memory::manager::factory::UniqueManager;
using vimo::memory::manager::impl::MallocFree;
using vimo::memory::manager::impl::StaticBuffer;

MallocFree* object_of(const UniqueManager& m) {
  return static_cast<MallocFree*>(static_cast<vimo::memory::manager::impl::Interface*>(m->user));
}

TEST(MallocFree, CountsHeadersAndNeverDeductsFrees) {
  UniqueManager m = make_malloc_free();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->allocate_aligned(m->user, 0, 8), nullptr);
  void* a = m->allocate_aligned(m->user, 10, 8);
  void* b = m->allocate_aligned(m->user, 20, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 0xAB, 10);
  std::memset(b, 0xCD, 20);
  EXPECT_EQ(m->used(m->user), 78u);
  EXPECT_EQ(m->available(m->user), 0xFFFFFFFFu);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  m->deallocate(m->user, a);
  m->deallocate(m->user, b);
  EXPECT_EQ(m->used(m->user), 78u);
  EXPECT_EQ(object_of(m)->block_count(), 0u);
}

TEST(MallocFree, UnlinksBlocksInAnyOrder) {
  UniqueManager m = make_malloc_free();
  MallocFree* obj = object_of(m);
  void* p[3];
  for (auto& q : p) q = m->allocate(m->user, 16);
  // middle, then head, then the last one.
  m->deallocate(m->user, p[1]);
  EXPECT_EQ(obj->block_count(), 2u);
  m->deallocate(m->user, p[2]);
  EXPECT_EQ(obj->block_count(), 1u);
  m->deallocate(m->user, nullptr);
  EXPECT_EQ(obj->block_count(), 1u);
  m->deallocate(m->user, p[0]);
  EXPECT_EQ(obj->block_count(), 0u);
  // The list stays usable after being emptied.
  void* again = m->allocate(m->user, 8);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(obj->block_count(), 1u);
}

TEST(MallocFree, ReleaseFreesBlocksStillHandedOut) {
  // Leak checkers (AddressSanitizer) catch a failure here.
  UniqueManager m = make_malloc_free();
  ASSERT_NE(m->allocate_aligned(m->user, 10, 8), nullptr);
  ASSERT_NE(m->allocate_aligned(m->user, 20, 8), nullptr);
  release_instance(m);
  EXPECT_EQ(m, nullptr);
  release_instance(m);  // a cleared pointer is a no-op
}

TEST(MallocFree, LargestSizeDoesNotWrapIntoAShortBlock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a 4 GiB request is slow under the address sanitizer";
#endif
  UniqueManager m = make_malloc_free();
  // 0xFFFFFFFF + 24 must be asked of the heap as a 64-bit size; whatever the
  // heap answers, the count grows by the full amount or not at all.
  void* p = m->allocate_aligned(m->user, 0xFFFFFFFFu, 8);
  if (p != nullptr) {
    EXPECT_EQ(m->used(m->user), static_cast<uint32_t>(0xFFFFFFFFull + 24));
    m->deallocate(m->user, p);
  } else {
    EXPECT_EQ(m->used(m->user), 0u);
  }
}

TEST(MemoryManagerRecord, AllocateEqualsAllocateAlignedWithEight) {
  alignas(8) unsigned char one[64];
  alignas(8) unsigned char two[64];
  StaticBuffer a(one + 3, 50);
  StaticBuffer b(two + 3, 50);
  vimo_memory_Manager_ ra{};
  vimo_memory_Manager_ rb{};
  a.publish(ra, nullptr);
  b.publish(rb, nullptr);
  auto* pa = static_cast<unsigned char*>(ra.allocate(ra.user, 4));
  auto* pb = static_cast<unsigned char*>(rb.allocate_aligned(rb.user, 4, 8));
  EXPECT_EQ(pa - one, pb - two);
  EXPECT_EQ(pa - one, 8);
  EXPECT_EQ(ra.used(ra.user), rb.used(rb.user));
}

// A buffer that starts 4 bytes past a multiple of 16 (so also of 8).
struct StaticBufferFixture : ::testing::Test {
  alignas(16) unsigned char storage[112];
  unsigned char* start = storage + 4;
};

TEST_F(StaticBufferFixture, AlignsFailsWithoutChangeAndCounts) {
  StaticBuffer sb(start, 100);
  EXPECT_EQ(sb.allocate_aligned(8, 8), start + 4);
  EXPECT_EQ(sb.remaining(), 88u);
  EXPECT_EQ(sb.allocate_aligned(90, 1), nullptr);
  EXPECT_EQ(sb.remaining(), 88u);
  EXPECT_EQ(sb.used(), 12u);
  EXPECT_EQ(sb.available(), 88u);
  // A smaller request still fits after the failed one.
  EXPECT_EQ(sb.allocate_aligned(88, 1), start + 12);
  EXPECT_EQ(sb.available(), 0u);
}

TEST_F(StaticBufferFixture, TableOfRequests) {
  struct Case {
    uint32_t size, alignment;
    long offset;         // from `start`, -1 for null
    uint64_t remaining;  // after the request
  };
  // Applied in order to one buffer of 40 bytes.
  const Case cases[] = {
      {0, 8, 4, 36},                      // size 0 takes only the gap
      {1, 1, 4, 35},    {4, 4, 8, 28},    // gap of 3
      {32, 16, -1, 28},                   // does not fit: nothing changes
      {1, 1, 12, 27},   {0, 16, 28, 12},  // gap of 15 to the next 16-byte boundary
      {12, 0, 28, 0},                     // alignment 0 means none
      {1, 1, -1, 0},
  };
  StaticBuffer sb(start, 40);
  for (const auto& c : cases) {
    void* p = sb.allocate_aligned(c.size, c.alignment);
    if (c.offset < 0) {
      EXPECT_EQ(p, nullptr) << c.size << "/" << c.alignment;
    } else {
      EXPECT_EQ(p, start + c.offset) << c.size << "/" << c.alignment;
    }
    EXPECT_EQ(sb.remaining(), c.remaining) << c.size << "/" << c.alignment;
  }
}

TEST(StaticBuffer, HugeRequestsFailWithoutWrapping) {
  alignas(8) unsigned char storage[16];
  StaticBuffer sb(storage + 1, 15);
  EXPECT_EQ(sb.allocate_aligned(0xFFFFFFFFu, 0x80000000u), nullptr);
  EXPECT_EQ(sb.allocate_aligned(0xFFFFFFF9u, 8), nullptr);
  EXPECT_EQ(sb.remaining(), 15u);
}

TEST(StaticBuffer, NullBufferGivesNothing) {
  StaticBuffer sb(nullptr, 64);
  EXPECT_EQ(sb.allocate_aligned(8, 8), nullptr);
}

}  // namespace core_std_memory_manager_test
