/*
 * Checks the list helpers on small literal inputs, including duplicates, gaps in the ids and
 * absent values.
 */
#include "v3denc/task/list_util.h"

#include <gtest/gtest.h>

namespace vimo::v3denc::v1::util {
namespace v3denc_task_list_util_test {

TEST(ListUtil, SortUnique) {
  std::vector<uint64_t> v{5, 1, 5, 3};
  sort_unique(v);
  EXPECT_EQ(v, (std::vector<uint64_t>{1, 3, 5}));
}

TEST(ListUtil, FirstOfPairs) {
  const std::vector<std::pair<uint64_t, uint32_t>> pairs{{4, 0}, {2, 1}, {4, 2}};
  // Order and duplicates survive, so 4 appears twice.
  EXPECT_EQ(first_of_pairs(pairs), (std::vector<uint64_t>{4, 2, 4}));
}

TEST(ListUtil, AppendWithNextId) {
  std::map<uint64_t, std::pair<uint64_t, uint64_t>> map;
  EXPECT_EQ(append_with_next_id(map, std::pair<uint64_t, uint64_t>{1, 2}), 0u);
  // Leaves ids 1 to 3 free; the next id is still the largest plus one, 4 + 1 = 5.
  map.emplace(4, std::pair<uint64_t, uint64_t>{0, 0});
  EXPECT_EQ(append_with_next_id(map, std::pair<uint64_t, uint64_t>{3, 4}), 5u);
  EXPECT_EQ(map.at(5), (std::pair<uint64_t, uint64_t>{3, 4}));
}

TEST(ListUtil, FindKeyByValue) {
  const std::map<uint64_t, std::optional<uint32_t>> map{{1, std::nullopt}, {3, 7}, {5, 7}};
  // Keys 3 and 5 both hold 7; the lower one wins.
  EXPECT_EQ(find_key_by_value(map, 7u), 3u);
  EXPECT_EQ(find_key_by_value(map, 8u), std::nullopt);
}

}  // namespace v3denc_task_list_util_test
}  // namespace vimo::v3denc::v1::util
