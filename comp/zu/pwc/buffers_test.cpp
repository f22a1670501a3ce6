/*
 * Exercises growth, shrinking, copying and refusal in the arrays that draw on a memory manager. A
 * heap manager supplies storage, while a default-constructed one supplies none and so reveals
 * whether a call asks for memory at all. Pointer comparisons tell reused storage from a new block.
 */
#include "comp/zu/pwc/buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "comp/zu/pwc/bwe_data.h"

namespace vimo::zu {
namespace comp_zu_pwc_buffers_test {

// Three 8-byte members make the 24 bytes that resize_elements24 asserts at compile time.
struct Entry24 {
  uint64_t a, b, c;
};
struct Array24 {
  uint64_t count = 0;
  Entry24* items = nullptr;
};

TEST(ResizeElements, GrowsWithZerosAndShrinksByCount) {
  const memory::Manager manager = memory::Manager::heap();
  Array24 array;
  ASSERT_TRUE(schema::resize_elements24(array, 3, manager));
  for (uint64_t i = 0; i < 3; ++i) array.items[i] = {i + 1, i + 1, i + 1};
  ASSERT_TRUE(schema::resize_elements24(array, 5, manager));
  EXPECT_EQ(array.items[2].c, 3u);
  EXPECT_EQ(array.items[3].a, 0u);
  EXPECT_EQ(array.items[4].c, 0u);

  Entry24* kept = array.items;
  ASSERT_TRUE(schema::resize_elements24(array, 2, manager));
  EXPECT_EQ(array.items, kept);
  EXPECT_EQ(array.count, 2u);
  // The count is now 2, so growing to 5 takes a new block and carries over two entries; entries 2
  // to 4 come back as zero.
  ASSERT_TRUE(schema::resize_elements24(array, 5, manager));
  EXPECT_NE(array.items, kept);
  EXPECT_EQ(array.items[1].b, 2u);
  EXPECT_EQ(array.items[2].b, 0u);  // only the count is kept

  Array24 empty;
  // Zero elements need no storage, so this succeeds with a manager that has none to give.
  EXPECT_TRUE(schema::resize_elements24(empty, 0, memory::Manager()));
  EXPECT_FALSE(schema::resize_elements24(empty, 1, memory::Manager()));
  EXPECT_EQ(empty.count, 0u);
  EXPECT_FALSE(schema::resize_elements24(empty, UINT64_MAX / 8, manager));  // byte size overflows
}

TEST(Buffer2d, ResizeKeepsValuesAndChecksTheShape) {
  const memory::Manager manager = memory::Manager::heap();
  Buffer2d<float> buffer;
  const uint64_t three[3] = {1, 2, 3};
  EXPECT_FALSE(Buffer2d<float>::resize(buffer, three, manager));
  EXPECT_FALSE(Buffer2d<float>::make(buffer, three, manager).has_value());
  ASSERT_TRUE(Buffer2d<float>::resize(buffer, {8, 128}, manager));
  EXPECT_EQ(buffer.count, 1024u);
  for (uint64_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(buffer.data[i], 0.0F);
    buffer.data[i] = static_cast<float>(i);
  }
  const float* data = buffer.data;
  // 1 x 1024 needs just the 1024 elements already held, so the storage stays and the indexing
  // changes: the value 1000 moves from (7, 104) to (0, 1000).
  const uint64_t row[2] = {1, 1024};
  const auto view = Buffer2d<float>::make(buffer, row, manager);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(buffer.data, data);
  EXPECT_EQ(buffer.rows, 1u);
  EXPECT_EQ((*view)(0, 1000), 1000.0F);
  EXPECT_EQ(view->row_stride, 1024u);

  // A shape whose element count does not fit 64 bits is refused.
  EXPECT_FALSE(Buffer2d<float>::resize(buffer, {uint64_t{1} << 40, uint64_t{1} << 40}, manager));
  EXPECT_EQ(buffer.rows, 1u);
  EXPECT_EQ(buffer.cols, 1024u);
}

TEST(Buffer2d, PairTableCopyAndShapeTest) {
  // Three rows of zero columns hold nothing, so the copy takes over the shape without asking for
  // storage.
  Buffer2d<int32_t> empty{3, 0, 0, nullptr};
  Buffer2d<int32_t> copy;
  EXPECT_TRUE(pwc::make_pair_table(copy, empty, memory::Manager()));
  EXPECT_EQ(copy.rows, 3u);
  EXPECT_EQ(copy.count, 0u);

  int32_t values[4] = {1, 2, 3, 4};
  Buffer2d<int32_t> source{2, 2, 4, values};
  // The failed copy has already taken the new row count while its count stays 0, so the result
  // must be tested before an element is read.
  EXPECT_FALSE(pwc::make_pair_table(copy, source, memory::Manager()));
  EXPECT_EQ(copy.rows, 2u);
  EXPECT_EQ(copy.count, 0u);
  // The copy lives in the manager's memory: the manager outlives every read of it.
  const memory::Manager heap = memory::Manager::heap();
  ASSERT_TRUE(pwc::make_pair_table(copy, source, heap));
  EXPECT_NE(copy.data, values);
  EXPECT_EQ(copy(1, 1), 4);
  // A later copy that fits lands in the same storage, even from a manager
  // that gives nothing.
  const int32_t* held = copy.data;
  int32_t smaller[2] = {7, 8};
  ASSERT_TRUE(pwc::make_pair_table(copy, Buffer2d<int32_t>{1, 2, 2, smaller}, memory::Manager()));
  EXPECT_EQ(copy.data, held);
  EXPECT_EQ(copy.rows, 1u);
  EXPECT_EQ(copy(0, 1), 8);

  EXPECT_TRUE(shape_is_empty(0, 5));
  EXPECT_TRUE(shape_is_empty(7, 0));
  EXPECT_FALSE(shape_is_empty(1, 1));
  EXPECT_FALSE(shape_is_empty(uint64_t{1} << 32, 1));  // no 32-bit wrap to zero
}

TEST(BweData, DeepCopy) {
  // Both records point into this manager's memory, so it is declared before them and destroyed
  // after them.
  const memory::Manager manager = memory::Manager::heap();
  vimo_zu_bwe_Data_t data;
  data.resolution = 2;
  data.gain_step = 3;
  data.first_band = 11;
  data.source_end = 44;
  ASSERT_TRUE(Buffer2d<int32_t>::resize(data.gains, {8, 21}, manager));
  // This is the last element of the 8 x 21 array, so finding it in the copy shows that the full
  // extent was copied.
  data.gains(7, 20) = 9;
  vimo_zu_bwe_Data_t copy;
  ASSERT_TRUE(pwc::bwe::copy_data(copy, data, manager));
  EXPECT_NE(copy.gains.data, data.gains.data);
  EXPECT_EQ(copy.gains(7, 20), 9);
  EXPECT_EQ(copy.powers.count, 0u);
  EXPECT_EQ(copy.source_end, 44u);

  struct Pair {
    uint64_t a, b;
  };
  struct Pairs {
    uint64_t count = 0;
    Pair* items = nullptr;
  } pairs;
  const Pair list[2] = {{1, 2}, {3, 4}};
  ASSERT_TRUE(pwc::copy_bwe_pairs(pairs, std::optional<std::span<const Pair>>(list), manager));
  EXPECT_EQ(pairs.count, 2u);
  EXPECT_EQ(pairs.items[1].b, 4u);
  // std::nullopt carries no element type, so the template arguments are spelled out, and the extra
  // parentheses keep their comma from splitting the macro argument.
  ASSERT_TRUE((pwc::copy_bwe_pairs<Pairs, Pair>(pairs, std::nullopt, manager)));
  EXPECT_EQ(pairs.count, 0u);
}

}  // namespace comp_zu_pwc_buffers_test
}  // namespace vimo::zu
