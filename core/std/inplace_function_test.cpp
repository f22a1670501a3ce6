#include "core/std/inplace_function.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace vimo {
namespace core_std_inplace_function_test {

using Map = InplaceFunction<uint32_t(uint64_t)>;

TEST(InplaceFunction, EmptyHolderReportsItself) {
  Map empty;
  EXPECT_FALSE(empty);
  Map moved(std::move(empty));
  EXPECT_FALSE(moved);
}

TEST(InplaceFunction, CopiesAndMovesKeepTheCapturedState) {
  uint64_t offsets[5] = {1, 2, 3, 4, 5};  // 40 bytes of capture: still inline
  Map f = [offsets](uint64_t ix) { return static_cast<uint32_t>(ix + offsets[4]); };
  Map copy = f;
  Map moved = std::move(f);
  EXPECT_FALSE(f);  // NOLINT: a moved-from holder is empty
  EXPECT_EQ(copy(10), 15u);
  EXPECT_EQ(moved(1), 6u);
  copy = Map([](uint64_t ix) { return static_cast<uint32_t>(ix); });
  EXPECT_EQ(copy(0x1'0000'0007ULL), 7u);
}

TEST(InplaceFunction, DestroysWhatItHolds) {
  auto counter = std::make_shared<int>(0);
  {
    Map f = [counter](uint64_t) { return 0u; };
    Map g = f;
    EXPECT_EQ(counter.use_count(), 3);
    g.reset();
    EXPECT_EQ(counter.use_count(), 2);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

}  // namespace core_std_inplace_function_test
}  // namespace vimo
