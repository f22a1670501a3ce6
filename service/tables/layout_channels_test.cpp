/*
 * Checks the channel tables against the layout catalogue and the lookups against each other. The
 * tests walk the shared constant tables, then ask for rows by channel id and by position;
 * comparing row pointers, not just contents, shows that different routes end at the same row.
 * Misses are tested as well: a layout without searchable rows, a channel the layout lacks and a
 * position outside the table must give null or an empty span. The last test covers a separate pair
 * of maps between channel ids and slots.
 */
#include "service/tables/layout_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "service/tables/speaker_layouts.h"

namespace service_tables_layout_channels_test {

// Keeps the stored row order, which need not follow ChannelInfo::index: layoutVimo11_0Ext stores
// "L" first, while its index 0 belongs to "Lsr".
std::vector<std::string> labelsInRowOrder(LayoutId layoutId) {
  std::vector<std::string> labels;
  for (const ChannelInfo& c : getLayoutChannelTable(layoutId)) labels.emplace_back(c.label);
  return labels;
}

}  // namespace service_tables_layout_channels_test

// Every reachable table: length from the catalogue, indices a permutation, channel
// ids unique, LFE rows exactly the catalogue's LFE count, labels terminated.
TEST(LayoutChannels, EveryTableAgreesWithTheCatalogue) {
  int32_t tablesChecked = 0;
  // The walk starts one id before the first table (0) and ends one after the last (46), so both
  // outer edges are tried as unknown layouts.
  for (int32_t id = -1; id <= 47; ++id) {
    const LayoutId layoutId{id};
    const LayoutInfo* info = findLayoutInfo(layoutId);
    std::span<const ChannelInfo> rows = getLayoutChannelTable(layoutId);
    // Layout 30 takes this branch because it has no catalogue entry, although the map holds rows
    // for it; layout 28 has an entry but no rows and must be named explicitly.
    if (info == nullptr || layoutId == layoutVimo12_1ExtAlt) {
      EXPECT_TRUE(rows.empty()) << "layout " << layoutId;
      continue;
    }
    ++tablesChecked;
    ASSERT_EQ(static_cast<int32_t>(rows.size()), info->mainChannels + info->lfeChannels) << "layout " << layoutId;
    std::set<int32_t> indices, ids;
    int32_t lfe = 0;
    for (const ChannelInfo& c : rows) {
      indices.insert(c.index);
      ids.insert(c.channelId);
      if (isLfeChannelId(c.channelId)) ++lfe;
      // A zero in the last of the 8 bytes keeps the strlen below inside the array.
      EXPECT_EQ(c.label[7], '\0');
      EXPECT_GT(std::strlen(c.label), 0u);
    }
    EXPECT_EQ(ids.size(), rows.size()) << "layout " << layoutId;
    // Together with the two bounds below this proves a permutation: n distinct integers with
    // minimum 0 and maximum n-1 must be 0 to n-1, each once.
    ASSERT_EQ(indices.size(), rows.size()) << "layout " << layoutId;
    EXPECT_EQ(*indices.begin(), 0);
    EXPECT_EQ(*indices.rbegin(), static_cast<int32_t>(rows.size()) - 1);
    EXPECT_EQ(lfe, info->lfeChannels) << "layout " << layoutId;
  }
  // Of the 47 ids 0 to 46, three are not counted: 25 and 30 have no catalogue entry and 28 has no
  // rows. The count also shows that the loop did not skip its checks for most ids.
  EXPECT_EQ(tablesChecked, 44);
}

TEST(LayoutChannels, MapsHoldTheirEntries) {
  std::vector<LayoutId> ids;
  for (const auto& [id, first] : layoutChannelTable) ids.push_back(id);
  std::vector<LayoutId> expected;
  // The map iterates in ascending key order, so the expected ids are pushed in ascending order
  // too; the vector comparison is sensitive to it.
  for (int32_t id = 0; id <= 46; ++id) {
    if (id != 25 && id != 28) expected.push_back(LayoutId{id});
  }
  EXPECT_EQ(ids, expected);

  // Row counts are main plus LFE channels, for example 26 + 1 = 27 and 22 + 2 = 24.
  const std::pair<LayoutId, size_t> large[] = {
      {layoutVimoMax20_1, 21}, {layoutVimoMax22_1, 23}, {layoutVimoMax26_1, 27}, {layout22_2, 24}};
  ASSERT_EQ(largeLayoutChannelTable.size(), 4u);
  for (auto [id, rows] : large) {
    auto it = largeLayoutChannelTable.find(id);
    // Ends the test before the iterator is dereferenced below.
    ASSERT_NE(it, largeLayoutChannelTable.end());
    EXPECT_EQ(it->second.size(), rows);
    // Both maps lead to the same rows.
    EXPECT_EQ(it->second.data(), layoutChannelTable.find(id)->second);
  }
  // The last of the 27 rows has index 20, not 26: a row's place in the table must not be used as
  // its channel position.
  const auto& vimoMax261 = largeLayoutChannelTable.find(layoutVimoMax26_1)->second;
  EXPECT_STREQ(vimoMax261.front().label, "L");
  EXPECT_EQ(vimoMax261.front().index, 0);
  EXPECT_STREQ(vimoMax261.back().label, "LFE");
  EXPECT_EQ(vimoMax261.back().index, 20);
}

TEST(LayoutChannels, RowsOfSelectedLayouts) {
  // An empty label marks a channel that the layout lacks: the lookup must then give null, and the
  // remaining fields are not read.
  struct Case {
    LayoutId layoutId;
    int32_t channelId;
    const char* label;
    int32_t index;
    float azimuth, elevation, x, y, z;
  };
  const Case cases[] = {
      {layoutSurround5_1, 8, "LFE", 5, 0, 0, 0, 0, 0},
      {layoutSurround5_1, 3, "Ls", 0, 110, 0, -1, 0, 0},
      {layoutSurround5_1, 0, "L", 2, 30, 0, -1, 1, 0},
      {layoutMono, 1, "M", 0, 0, 0, 0, 0, 0},
      {layout13_1Wx, 13, "HRs", 10, -150, 30, 1, -1, 1},
      {layout13_1Wx, 12, "HLs", 9, 150, 30, -1, -1, 1},
      {layout13_1Wx, 23, "Lw", 7, 40, 0, -1, 2.0f / 3.0f, 0},
      {layout22_2, 31, "LFE1", 22, 0, 0, 0, 0, 0},
      {layout22_2, 32, "LFE2", 23, 0, 0, 0, 0, 0},
      {layout22_2, 3, "Ls", 5, 110, 0, 0, 0, 0},  // 22.2 carries positions only on L C R HL HC HR T
      {layout22_2, 17, "T", 13, 0, 90, 0, 0, 1},
      {layout22_2, 19, "BC", 21, 0, -30, 0, 0, 0},
      {layoutVimoMax20_1, 5, "Lsr", 7, 150, 0, -1, -1, 0},
      {layoutVimoMax20_1, 27, "TL", 18, 90, 60, 0, 0, 0},  // 20.1 leaves TL without a position
      {layoutVimoMax22_1, 27, "", 0, 0, 0, 0, 0, 0},       // 22.1 has TLf/TRf instead of TL/TR
      {layout7_1_6, 27, "TL", 10, 90, 60, -1, 0, 1},
      {layout7_1_2, 27, "Lts", 7, 90, 60, -1, 0, 1},
      {layoutVimo11_0Ext, 3, "Ls(s)", 2, 90, 0, -1, 0, 0},
      {layoutVimo11_0Ext, 5, "Lsr", 0, 150, 0, -1, -1, 0},
      {layoutLcrs, 6, "S", 0, 180, 0, 0, 0, 0},
      {layoutSurround6_0, 0, "L", 3, 30, 0, 0, 0, 0},  // 6.0 has no positions
      {layoutStereo, 1, "", 0, 0, 0, 0, 0, 0},         // stereo has no centre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("layout " + std::to_string(layoutNumber(c.layoutId)) + " channel " + std::to_string(c.channelId));
    const ChannelInfo* row = findLayoutChannel(c.layoutId, c.channelId);
    if (c.label[0] == '\0') {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    // A missing row ends the whole test, so later cases do not run; the trace above tells which
    // case it was.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, getLayoutChannel(c.layoutId, c.channelId));
    EXPECT_STREQ(row->label, c.label);
    EXPECT_EQ(row->index, c.index);
    // The floats are compared exactly, without tolerance, so an expected value has to be the same
    // float as the stored one, as with 2.0f / 3.0f for "Lw".
    EXPECT_EQ(row->azimuth, c.azimuth);
    EXPECT_EQ(row->elevation, c.elevation);
    EXPECT_EQ(row->x, c.x);
    EXPECT_EQ(row->y, c.y);
    EXPECT_EQ(row->z, c.z);
  }
}

TEST(LayoutChannels, SearchByPosition) {
  const ChannelInfo* ls = getLayoutChannelByPosition(layoutSurround5_1, 0);
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(ls->channelId, 3);
  // Surround 5.1 has six rows at positions 0 to 5, so 6 is the first position past the end.
  EXPECT_EQ(getLayoutChannelByPosition(layoutSurround5_1, 6), nullptr);
  EXPECT_EQ(getLayoutChannelByPosition(layoutSurround5_1, -1), nullptr);

  // 16 and 27 share one table: the very same row.
  const ChannelInfo* lfe16 = getLayoutChannelByPosition(layoutVimo11_1, 11);
  ASSERT_NE(lfe16, nullptr);
  EXPECT_STREQ(lfe16->label, "LFE");
  EXPECT_EQ(lfe16, getLayoutChannelByPosition(layoutVimo11_1Alt, 11));
  EXPECT_EQ(getLayoutChannel(layoutVimo13_1Ext, 17), getLayoutChannel(layoutVimo13_1ExtAlt, 17));

  // LFE is not the last position here: of 23 channels it takes 20, and "TLb" and "TRb" follow at
  // 21 and 22.
  const ChannelInfo* lfe32 = getLayoutChannelByPosition(layoutVimoMax22_1, 20);
  ASSERT_NE(lfe32, nullptr);
  EXPECT_STREQ(lfe32->label, "LFE");
  EXPECT_STREQ(getLayoutChannelByPosition(layoutVimoMax22_1, 21)->label, "TLb");
  EXPECT_STREQ(getLayoutChannelByPosition(layoutVimoMax22_1, 22)->label, "TRb");

  const ChannelInfo* lfe31 = findLayoutChannel(layoutVimoMax20_1, 8);
  ASSERT_NE(lfe31, nullptr);
  EXPECT_EQ(lfe31->index, 20);
}

// The lookups by label and by position meet on the same constant rows.
TEST(LayoutChannels, FindAtPositionIsTheInverseOfFindByLabel) {
  // The round trip goes from position to row to channel id and back to the same pointer. It holds
  // because both the index and the channel id are unique within a table.
  for (LayoutId layoutId : {layoutMono, layoutStereo, layoutSurround5_1, layoutVimo11_1, layoutVimo11_1Alt,
                            layoutVimoMax20_1, layoutVimoMax22_1, layout22_2, layout9_0_4}) {
    const auto rows = getLayoutChannelTable(layoutId);
    // Without rows the loop below would pass without checking anything.
    ASSERT_FALSE(rows.empty()) << layoutId;
    for (const ChannelInfo& row : rows) {
      const ChannelInfo* at = findLayoutChannelAt(layoutId, row.index);
      ASSERT_NE(at, nullptr) << layoutId << " " << row.index;
      EXPECT_EQ(at, findLayoutChannel(layoutId, at->channelId)) << layoutId << " " << row.index;
    }
    EXPECT_EQ(findLayoutChannelAt(layoutId, static_cast<int32_t>(rows.size())), nullptr) << layoutId;
    EXPECT_EQ(findLayoutChannelAt(layoutId, -1), nullptr) << layoutId;
  }
  for (LayoutId layoutId : {layoutVimo12_1ExtAlt, layoutVimo13_1With661, LayoutId{-1}, layoutNone})
    EXPECT_EQ(findLayoutChannelAt(layoutId, 0), nullptr) << layoutId;
}

TEST(LayoutChannels, LayoutsWithoutASearchableTableGiveNullAndAddNothing) {
  for (LayoutId layoutId : {layoutVimo12_1ExtAlt, layoutVimo13_1With661, LayoutId{25}, LayoutId{-1}, layoutNone}) {
    EXPECT_EQ(getLayoutChannel(layoutId, 0), nullptr) << layoutId;
    EXPECT_EQ(getLayoutChannelByPosition(layoutId, 0), nullptr) << layoutId;
  }
  EXPECT_EQ(getLayoutChannel(layout22_2, 8), nullptr);  // 22.2 has LFE1/LFE2, not id 8
  // The misses above must leave the sizes unchanged; a lookup that inserted absent keys would
  // enlarge the maps.
  EXPECT_EQ(layoutChannelTable.size(), 45u);
  EXPECT_EQ(largeLayoutChannelTable.size(), 4u);
  EXPECT_EQ(layoutInfoTable.size(), 41u);
}

TEST(LayoutChannels, RowOrderOfSomeTables) {
  EXPECT_EQ(service_tables_layout_channels_test::labelsInRowOrder(layoutQuad),
            (std::vector<std::string>{"L", "R", "Ls", "Rs"}));
  EXPECT_EQ(service_tables_layout_channels_test::labelsInRowOrder(layoutVimo11_0Ext),
            (std::vector<std::string>{"L", "C", "R", "Ls(s)", "Rs(s)", "Lsr", "Rsr", "HL", "HR", "HLs", "HRs"}));
  // Layout 30's table exists but is reached through the map only.
  const ChannelInfo* first30 = layoutChannelTable.find(layoutVimo13_1With661)->second;
  EXPECT_STREQ(first30[0].label, "L");
  EXPECT_EQ(first30[0].index, 3);
  // The map gives only a first-row pointer without a length, so this index relies on the table
  // having at least 14 rows.
  EXPECT_STREQ(first30[13].label, "T");
}

#include "service/tables/channel_slots.h"

// Equal sizes plus the round trip make the maps exact inverses: if two ids shared a slot, one of
// them would not come back. Slot 2, for instance, leads to id 9, so id 9 must lead to slot 2.
TEST(ChannelSlots, InversePairs) {
  EXPECT_EQ(slotOfId.size(), 7u);
  ASSERT_EQ(idOfSlot.size(), 7u);
  EXPECT_EQ(idOfSlot.find(2)->second, 9);
  for (const auto& [id, slot] : slotOfId) EXPECT_EQ(idOfSlot.find(slot)->second, id);
}
