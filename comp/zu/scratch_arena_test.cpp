#include "comp/zu/scratch_arena.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vimo::zu {
namespace comp_zu_scratch_arena_test {

// The address of the first of `count` allocations of `size` bytes in one
// use of the arena.
uintptr_t first_of_use(ScratchArena& arena, uint64_t size, int count) {
  return arena.with([&](const memory::Manager& manager) {
    uintptr_t first = 0;
    for (int i = 0; i < count; ++i) {
      void* p = manager.allocate(size);
      EXPECT_NE(p, nullptr);
      if (i == 0) first = reinterpret_cast<uintptr_t>(p);
    }
    return first;
  });
}

TEST(ScratchArena, UsesThatFitTheLearnedBlockShareItAndLargerOnesRenewIt) {
  ScratchArena arena;
  (void)first_of_use(arena, 1000, 3);  // spills: the block knows nothing yet
  const uintptr_t a = first_of_use(arena, 1000, 3);
  EXPECT_EQ(first_of_use(arena, 1000, 3), a);  // same block, same place
  EXPECT_EQ(first_of_use(arena, 500, 2), a);   // a smaller use fits too

  (void)first_of_use(arena, 4000, 4);  // outgrows the block and teaches the size
  const uintptr_t b = first_of_use(arena, 4000, 4);
  EXPECT_EQ(first_of_use(arena, 4000, 4), b);
  EXPECT_EQ(first_of_use(arena, 1000, 3), b);
}

TEST(ScratchArena, AnswersWhatTheUseReturns) {
  ScratchArena arena;
  EXPECT_EQ(arena.with([](const memory::Manager& m) { return m ? 7 : 0; }), 7);
  EXPECT_FALSE(arena.with([](const memory::Manager&) { return false; }));
}

}  // namespace comp_zu_scratch_arena_test
}  // namespace vimo::zu
