/*
 * Pins the carrier lists to literal values and compares them with the layout functions. One test
 * fixes content and order, one runs through the masks to show that lists and carrier mapping are
 * inverse to each other, and one checks that channel counts do not fall.
 */
#include "comp/codec/carrier_lists.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace vimo::codec::v3 {
namespace comp_codec_carrier_lists_test {

// originals and limited are parallel: entry i of both describes entry i of list.
struct ListCase {
  uint32_t carrier;
  std::span<const CarriedOriginal> list;
  std::vector<uint32_t> originals;
  std::vector<bool> limited;
};

TEST(CarrierLists, HoldTheOriginalsOfEachCarrierInOrder) {
  const ListCase cases[] = {
      {3, originals_of_carrier_3, {7, 71, 51, 55, 1587}, {false, true, false, true, true}},
      {11, originals_of_carrier_11, {63}, {true}},
      {51, originals_of_carrier_51, {26163}, {false}},
      {55, originals_of_carrier_55, {119, 439, 26167, 30263, 32311}, {false, false, false, true, true}},
      {63, originals_of_carrier_63, {127, 447, 1599, 26175, 30271, 32319}, {false, false, false, false, true, true}},
      {439, originals_of_carrier_439, {26551, 30647, 32695}, {false, true, true}},
      {447, originals_of_carrier_447, {1983, 26559, 30655, 32703}, {false, false, true, true}},
  };
  // The loop below indexes kCarrierWalk by case, so the sizes must agree first.
  ASSERT_EQ(std::size(cases), kCarrierWalk.size());
  for (size_t w = 0; w < std::size(cases); ++w) {
    const ListCase& c = cases[w];
    EXPECT_EQ(kCarrierWalk[w].carrier, c.carrier);
    // Comparing addresses shows that the walk and the lookup refer to the same array, not to an
    // equal copy.
    EXPECT_EQ(kCarrierWalk[w].originals.data(), c.list.data()) << c.carrier;
    EXPECT_EQ(originals_of_carrier(c.carrier).data(), c.list.data());
    ASSERT_EQ(c.list.size(), c.originals.size()) << c.carrier;
    for (size_t i = 0; i < c.list.size(); ++i) {
      ASSERT_TRUE(c.list[i].original_layout.has_value());
      EXPECT_EQ(*c.list[i].original_layout, c.originals[i]) << c.carrier << " #" << i;
      EXPECT_EQ(c.list[i].capacity_limited, c.limited[i]) << c.carrier << " #" << i;
    }
  }
  EXPECT_TRUE(originals_of_carrier(4).empty());
  EXPECT_TRUE(originals_of_carrier(7).empty());
}

// The lists are the inverse of the codec's carrier mapping for every walked
// carrier, and each original holds its carrier's channels.
TEST(CarrierLists, InvertTheCarrierMapping) {
  // Fifteen bits cover channels 0 to 14; the largest listed original, 32703, lies below 1 << 15.
  for (uint32_t mask = 0; mask < (1u << 15); ++mask) {
    uint32_t carrier = 0;
    const bool mapped = carrier_layout_of(&carrier, mask);
    size_t found = 0;
    for (const auto& walk : kCarrierWalk) {
      for (const auto& e : walk.originals) {
        if (e.original_layout == mask) {
          ++found;
          EXPECT_TRUE(mapped) << mask;
          EXPECT_EQ(carrier, walk.carrier) << mask;
          EXPECT_EQ(mask & walk.carrier, walk.carrier) << mask;
          EXPECT_EQ(e.capacity_limited, is_capacity_limited_original_layout(mask));
        }
      }
    }
    // Exactly one hit also rules out an original listed under two carriers.
    if (mapped && carrier != 4) {
      EXPECT_EQ(found, 1u) << mask;
    }
    if (!mapped || carrier == 4) {
      EXPECT_EQ(found, 0u) << mask;
    }
  }
}

TEST(CarrierLists, RiseInChannelCount) {
  for (const auto& walk : kCarrierWalk) {
    int previous = 0;
    for (const auto& e : walk.originals) {
      const int n = std::popcount(*e.original_layout);
      // Equal counts are allowed: 71 and 51 both have four channels.
      EXPECT_GE(n, previous) << walk.carrier;
      previous = n;
    }
  }
}

}  // namespace comp_codec_carrier_lists_test
}  // namespace vimo::codec::v3
