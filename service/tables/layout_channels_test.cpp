#include "service/tables/layout_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "service/tables/speaker_layouts.h"

namespace service_tables_layout_channels_test {

std::vector<std::string> labelsInRowOrder(int32_t layoutId) {
  std::vector<std::string> labels;
  for (const ChannelInfo& c : getLayoutChannelTable(layoutId)) labels.emplace_back(c.label);
  return labels;
}

}  // namespace service_tables_layout_channels_test

// Every reachable table: length from the catalogue, indices a permutation, channel
// ids unique, LFE rows exactly the catalogue's LFE count, labels terminated.
TEST(LayoutChannels, EveryTableAgreesWithTheCatalogue) {
  int32_t tablesChecked = 0;
  for (int32_t layoutId = -1; layoutId <= 47; ++layoutId) {
    const LayoutInfo* info = findLayoutInfo(layoutId);
    std::span<const ChannelInfo> rows = getLayoutChannelTable(layoutId);
    if (info == nullptr || layoutId == 28) {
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
      EXPECT_EQ(c.label[7], '\0');
      EXPECT_GT(std::strlen(c.label), 0u);
    }
    EXPECT_EQ(ids.size(), rows.size()) << "layout " << layoutId;
    ASSERT_EQ(indices.size(), rows.size()) << "layout " << layoutId;
    EXPECT_EQ(*indices.begin(), 0);
    EXPECT_EQ(*indices.rbegin(), static_cast<int32_t>(rows.size()) - 1);
    EXPECT_EQ(lfe, info->lfeChannels) << "layout " << layoutId;
  }
  EXPECT_EQ(tablesChecked, 44);
}

TEST(LayoutChannels, MapsHoldTheirEntries) {
  std::vector<int32_t> ids;
  for (const auto& [id, first] : layoutChannelTable) ids.push_back(id);
  std::vector<int32_t> expected;
  for (int32_t id = 0; id <= 46; ++id) {
    if (id != 25 && id != 28) expected.push_back(id);
  }
  EXPECT_EQ(ids, expected);

  const std::pair<int32_t, size_t> large[] = {{31, 21}, {32, 23}, {33, 27}, {34, 24}};
  ASSERT_EQ(largeLayoutChannelTable.size(), 4u);
  for (auto [id, rows] : large) {
    auto it = largeLayoutChannelTable.find(id);
    ASSERT_NE(it, largeLayoutChannelTable.end());
    EXPECT_EQ(it->second.size(), rows);
    // Both maps lead to the same rows.
    EXPECT_EQ(it->second.data(), layoutChannelTable.find(id)->second);
  }
  const auto& vimoMax261 = largeLayoutChannelTable.find(33)->second;
  EXPECT_STREQ(vimoMax261.front().label, "L");
  EXPECT_EQ(vimoMax261.front().index, 0);
  EXPECT_STREQ(vimoMax261.back().label, "LFE");
  EXPECT_EQ(vimoMax261.back().index, 20);
}

TEST(LayoutChannels, RowsOfSelectedLayouts) {
  struct Case {
    int32_t layoutId;
    int32_t channelId;
    const char* label;
    int32_t index;
    float azimuth, elevation, x, y, z;
  };
  const Case cases[] = {
      {7, 8, "LFE", 5, 0, 0, 0, 0, 0},
      {7, 3, "Ls", 0, 110, 0, -1, 0, 0},
      {7, 0, "L", 2, 30, 0, -1, 1, 0},
      {0, 1, "M", 0, 0, 0, 0, 0, 0},
      {43, 13, "HRs", 10, -150, 30, 1, -1, 1},
      {43, 12, "HLs", 9, 150, 30, -1, -1, 1},
      {43, 23, "Lw", 7, 40, 0, -1, 2.0f / 3.0f, 0},
      {34, 31, "LFE1", 22, 0, 0, 0, 0, 0},
      {34, 32, "LFE2", 23, 0, 0, 0, 0, 0},
      {34, 3, "Ls", 5, 110, 0, 0, 0, 0},  // 22.2 carries positions only on L C R HL HC HR T
      {34, 17, "T", 13, 0, 90, 0, 0, 1},
      {34, 19, "BC", 21, 0, -30, 0, 0, 0},
      {31, 5, "Lsr", 7, 150, 0, -1, -1, 0},
      {31, 27, "TL", 18, 90, 60, 0, 0, 0},  // 20.1 leaves TL without a position
      {32, 27, "", 0, 0, 0, 0, 0, 0},       // 22.1 has TLf/TRf instead of TL/TR
      {21, 27, "TL", 10, 90, 60, -1, 0, 1},
      {19, 27, "Lts", 7, 90, 60, -1, 0, 1},
      {38, 3, "Ls(s)", 2, 90, 0, -1, 0, 0},
      {38, 5, "Lsr", 0, 150, 0, -1, -1, 0},
      {3, 6, "S", 0, 180, 0, 0, 0, 0},
      {8, 0, "L", 3, 30, 0, 0, 0, 0},  // 6.0 has no positions
      {1, 1, "", 0, 0, 0, 0, 0, 0},    // stereo has no centre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("layout " + std::to_string(c.layoutId) + " channel " + std::to_string(c.channelId));
    const ChannelInfo* row = findLayoutChannel(c.layoutId, c.channelId);
    if (c.label[0] == '\0') {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, getLayoutChannel(c.layoutId, c.channelId));
    EXPECT_STREQ(row->label, c.label);
    EXPECT_EQ(row->index, c.index);
    EXPECT_EQ(row->azimuth, c.azimuth);
    EXPECT_EQ(row->elevation, c.elevation);
    EXPECT_EQ(row->x, c.x);
    EXPECT_EQ(row->y, c.y);
    EXPECT_EQ(row->z, c.z);
  }
}

TEST(LayoutChannels, SearchByPosition) {
  const ChannelInfo* ls = getLayoutChannelByPosition(7, 0);
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(ls->channelId, 3);
  EXPECT_EQ(getLayoutChannelByPosition(7, 6), nullptr);
  EXPECT_EQ(getLayoutChannelByPosition(7, -1), nullptr);

  // 16 and 27 share one table: the very same row.
  const ChannelInfo* lfe16 = getLayoutChannelByPosition(16, 11);
  ASSERT_NE(lfe16, nullptr);
  EXPECT_STREQ(lfe16->label, "LFE");
  EXPECT_EQ(lfe16, getLayoutChannelByPosition(27, 11));
  EXPECT_EQ(getLayoutChannel(18, 17), getLayoutChannel(29, 17));

  const ChannelInfo* lfe32 = getLayoutChannelByPosition(32, 20);
  ASSERT_NE(lfe32, nullptr);
  EXPECT_STREQ(lfe32->label, "LFE");
  EXPECT_STREQ(getLayoutChannelByPosition(32, 21)->label, "TLb");
  EXPECT_STREQ(getLayoutChannelByPosition(32, 22)->label, "TRb");

  const ChannelInfo* lfe31 = findLayoutChannel(31, 8);
  ASSERT_NE(lfe31, nullptr);
  EXPECT_EQ(lfe31->index, 20);
}

// The lookups by label and by position meet on the same constant rows.
TEST(LayoutChannels, FindAtPositionIsTheInverseOfFindByLabel) {
  for (int32_t layoutId : {0, 1, 7, 16, 27, 31, 32, 34, 46}) {
    const auto rows = getLayoutChannelTable(layoutId);
    ASSERT_FALSE(rows.empty()) << layoutId;
    for (const ChannelInfo& row : rows) {
      const ChannelInfo* at = findLayoutChannelAt(layoutId, row.index);
      ASSERT_NE(at, nullptr) << layoutId << " " << row.index;
      EXPECT_EQ(at, findLayoutChannel(layoutId, at->channelId)) << layoutId << " " << row.index;
    }
    EXPECT_EQ(findLayoutChannelAt(layoutId, static_cast<int32_t>(rows.size())), nullptr) << layoutId;
    EXPECT_EQ(findLayoutChannelAt(layoutId, -1), nullptr) << layoutId;
  }
  for (int32_t layoutId : {28, 30, -1, 47}) EXPECT_EQ(findLayoutChannelAt(layoutId, 0), nullptr) << layoutId;
}

TEST(LayoutChannels, LayoutsWithoutASearchableTableGiveNullAndAddNothing) {
  for (int32_t layoutId : {28, 30, 25, -1, 47}) {
    EXPECT_EQ(getLayoutChannel(layoutId, 0), nullptr) << layoutId;
    EXPECT_EQ(getLayoutChannelByPosition(layoutId, 0), nullptr) << layoutId;
  }
  EXPECT_EQ(getLayoutChannel(34, 8), nullptr);  // 22.2 has LFE1/LFE2, not id 8
  EXPECT_EQ(layoutChannelTable.size(), 45u);
  EXPECT_EQ(largeLayoutChannelTable.size(), 4u);
  EXPECT_EQ(layoutInfoTable.size(), 41u);
}

TEST(LayoutChannels, RowOrderOfSomeTables) {
  EXPECT_EQ(service_tables_layout_channels_test::labelsInRowOrder(4), (std::vector<std::string>{"L", "R", "Ls", "Rs"}));
  EXPECT_EQ(service_tables_layout_channels_test::labelsInRowOrder(38),
            (std::vector<std::string>{"L", "C", "R", "Ls(s)", "Rs(s)", "Lsr", "Rsr", "HL", "HR", "HLs", "HRs"}));
  // Layout 30's table exists but is reached through the map only.
  const ChannelInfo* first30 = layoutChannelTable.find(30)->second;
  EXPECT_STREQ(first30[0].label, "L");
  EXPECT_EQ(first30[0].index, 3);
  EXPECT_STREQ(first30[13].label, "T");
}

#include "service/tables/channel_slots.h"

TEST(ChannelSlots, InversePairs) {
  EXPECT_EQ(slotOfId.size(), 7u);
  ASSERT_EQ(idOfSlot.size(), 7u);
  EXPECT_EQ(idOfSlot.find(2)->second, 9);
  for (const auto& [id, slot] : slotOfId) EXPECT_EQ(idOfSlot.find(slot)->second, id);
}
