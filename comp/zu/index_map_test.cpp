/*
 * Pins down the answers of the index map in both modes: lookups, appends, growth and the switch
 * between modes. Each test builds its own map, so they share no state and can run in any order.
 */
#include "comp/zu/index_map.h"

#include <gtest/gtest.h>

#include <limits>

namespace vimo::zu {
namespace comp_zu_index_map_test {

TEST(IndexMap, IdentityMapsEveryIndexToItselfAndRefusesAppends) {
  // 2 and 255 name no mode; the constructor turns them into the identity, so all three values must
  // behave alike.
  for (uint8_t mode : {uint8_t{0}, uint8_t{2}, uint8_t{255}}) {
    IndexMap m(mode);
    EXPECT_EQ(m.mode(), IndexMap::kIdentity);
    EXPECT_EQ(m.size(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(m.at(7), 7U);
    EXPECT_EQ(m.find_unique(9), 9U);
    uint64_t index = 12;
    EXPECT_EQ(m.map(index), VIMO_RC_OK);
    EXPECT_EQ(index, 12U);
    EXPECT_EQ(m.push(3), VIMO_RC_ERROR);
    EXPECT_EQ(m.push_unset(), VIMO_RC_ERROR);
    EXPECT_EQ(m.push_optional(4), VIMO_RC_ERROR);
    EXPECT_EQ(m.size(), std::numeric_limits<uint64_t>::max());
  }
}

TEST(IndexMap, TableWithDuplicateAndUnsetEntries) {
  IndexMap m(IndexMap::kTable);
  EXPECT_EQ(m.size(), 0U);
  EXPECT_EQ(m.push(5), VIMO_RC_OK);
  EXPECT_EQ(m.push_unset(), VIMO_RC_OK);
  EXPECT_EQ(m.push_optional(5), VIMO_RC_OK);
  EXPECT_EQ(m.size(), 3U);

  EXPECT_EQ(m.find_unique(5), std::nullopt);  // two matches
  EXPECT_EQ(m.find_unique(6), std::nullopt);  // none
  EXPECT_EQ(m.at(1), std::nullopt);           // exists, unset
  EXPECT_EQ(m.at(3), std::nullopt);           // past the end
  EXPECT_EQ(m.at(2), 5U);

  // An unset entry (1) and a position past the end (3) fail alike, and the index must survive both
  // failures.
  uint64_t index = 1;
  EXPECT_EQ(m.map(index), VIMO_RC_NOT_FOUND);
  EXPECT_EQ(index, 1U);
  index = 3;
  EXPECT_EQ(m.map(index), VIMO_RC_NOT_FOUND);
  EXPECT_EQ(index, 3U);
  index = 0;
  EXPECT_EQ(m.map(index), VIMO_RC_OK);
  EXPECT_EQ(index, 5U);

  // Overwrites the second 5, which leaves position 0 as the only match for 5.
  m.entry(2) = 8;
  EXPECT_EQ(m.find_unique(5), 0U);
  EXPECT_EQ(m.find_unique(8), 2U);
}

TEST(IndexMap, SlotGrowsWithUnsetEntries) {
  IndexMap m(IndexMap::kTable);
  // On an empty table this resizes to 4, so entries 0 to 2 come into being unset.
  m.slot(3) = 11;
  EXPECT_EQ(m.size(), 4U);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(m.at(i), std::nullopt) << i;
  EXPECT_EQ(m.at(3), 11U);
  m.slot(1) = 4;  // inside the table: no growth
  EXPECT_EQ(m.size(), 4U);
  EXPECT_EQ(m.at(1), 4U);
}

TEST(IndexMap, ResetSwitchesModesOrChangesNothing) {
  IndexMap m(IndexMap::kTable);
  ASSERT_EQ(m.push(2), VIMO_RC_OK);
  // The comparison covers the table and the mode, so a change to either would show.
  const IndexMap before = m;
  m.reset(2);
  EXPECT_EQ(m, before);
  // Selecting the mode already in force still empties the table.
  m.reset(IndexMap::kTable);
  EXPECT_EQ(m.size(), 0U);
  EXPECT_EQ(m.mode(), IndexMap::kTable);
  // Filled again so that the identity answer 0 below cannot be confused with the stored 2.
  ASSERT_EQ(m.push(2), VIMO_RC_OK);
  m.reset(IndexMap::kIdentity);
  EXPECT_EQ(m.at(0), 0U);
  EXPECT_EQ(m.push(1), VIMO_RC_ERROR);
}

}  // namespace comp_zu_index_map_test
}  // namespace vimo::zu
