#include "service/tables/engine_channel_maps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "service/tables/layout_channels.h"

namespace service_tables_engine_channel_maps_test {

// Engine channels of a layout's rows in table order, -1 for a channel the map
// does not know.
std::vector<int32_t> engineChannelsOfLayout(const EngineChannelMap& map, LayoutId layoutId) {
  std::vector<int32_t> channels;
  for (const ChannelInfo& c : getLayoutChannelTable(layoutId))
    channels.push_back(engineChannelOf(map, c.channelId).value_or(-1));
  return channels;
}

// The engine mask of a layout; unknown channels add no bit.
uint32_t engineMaskOfLayout(const EngineChannelMap& map, LayoutId layoutId) {
  uint32_t mask = 0;
  for (int32_t ch : engineChannelsOfLayout(map, layoutId))
    if (ch >= 0) mask |= 1u << ch;
  return mask;
}

bool everyChannelKnown(const EngineChannelMap& map, LayoutId layoutId) {
  for (int32_t ch : engineChannelsOfLayout(map, layoutId))
    if (ch < 0) return false;
  return true;
}

}  // namespace service_tables_engine_channel_maps_test

TEST(EngineChannelMaps, SizesAndTheCodecMapIsASubset) {
  EXPECT_EQ(channelIdToEngineChannel.size(), 29u);
  EXPECT_EQ(codecChannelIdToEngineChannel.size(), 24u);
  for (auto [channelId, engineChannel] : *codecChannelIdToEngineChannel) {
    EXPECT_EQ(engineChannelOf(channelIdToEngineChannel, channelId), engineChannel) << channelId;
    EXPECT_LE(engineChannel, 23) << channelId;
  }
  for (int32_t dropped : {23, 24, 27, 28, 31}) {
    EXPECT_TRUE(channelIdToEngineChannel.contains(dropped)) << dropped;
    EXPECT_FALSE(codecChannelIdToEngineChannel.contains(dropped)) << dropped;
  }
  // Iteration is ascending by channel id.
  int32_t previous = -1;
  for (auto [channelId, engineChannel] : *channelIdToEngineChannel) {
    EXPECT_GT(channelId, previous);
    previous = channelId;
    EXPECT_NE(engineChannel, 24);  // BLs, BRs and M are never produced
    EXPECT_NE(engineChannel, 25);
    EXPECT_NE(engineChannel, 30);
  }
}

TEST(EngineChannelMaps, LayoutsThroughBothMaps) {
  const std::vector<int32_t> surround51{0, 2, 1, 4, 5, 3};
  EXPECT_EQ(
      service_tables_engine_channel_maps_test::engineChannelsOfLayout(channelIdToEngineChannel, layoutSurround5_1),
      surround51);
  EXPECT_EQ(
      service_tables_engine_channel_maps_test::engineChannelsOfLayout(codecChannelIdToEngineChannel, layoutSurround5_1),
      surround51);

  struct Case {
    LayoutId layoutId;
    uint32_t mask;
  };
  for (Case c : {Case{layoutSurround5_1, 63}, Case{layoutVimo9_1, 0x663F}, Case{layoutVimo11_1, 32319},
                 Case{layoutVimo13_1Ext, 32703}}) {
    EXPECT_EQ(service_tables_engine_channel_maps_test::engineMaskOfLayout(channelIdToEngineChannel, c.layoutId), c.mask)
        << c.layoutId;
    EXPECT_EQ(service_tables_engine_channel_maps_test::engineMaskOfLayout(codecChannelIdToEngineChannel, c.layoutId),
              c.mask)
        << c.layoutId;
    EXPECT_TRUE(service_tables_engine_channel_maps_test::everyChannelKnown(codecChannelIdToEngineChannel, c.layoutId))
        << c.layoutId;
  }

  EXPECT_EQ(service_tables_engine_channel_maps_test::engineMaskOfLayout(channelIdToEngineChannel, layout9_1_6),
            1006659519u);
  EXPECT_TRUE(service_tables_engine_channel_maps_test::everyChannelKnown(channelIdToEngineChannel, layout9_1_6));
  EXPECT_FALSE(service_tables_engine_channel_maps_test::everyChannelKnown(codecChannelIdToEngineChannel, layout9_1_6));

  EXPECT_EQ(service_tables_engine_channel_maps_test::engineMaskOfLayout(channelIdToEngineChannel, layout22_2),
            0xFFFFFFu);
  EXPECT_EQ(engineChannelOf(channelIdToEngineChannel, 31), 3);   // LFE1
  EXPECT_EQ(engineChannelOf(channelIdToEngineChannel, 32), 20);  // LFE2
  EXPECT_EQ(engineChannelOf(codecChannelIdToEngineChannel, 31), std::nullopt);
  EXPECT_EQ(engineChannelOf(codecChannelIdToEngineChannel, 32), 20);
}

TEST(EngineChannelMaps, MonoLandsOnCentreNotM) {
  const std::span<const ChannelInfo> mono = getLayoutChannelTable(layoutMono);
  ASSERT_EQ(mono.size(), 1u);
  EXPECT_EQ(mono[0].channelId, 1);
  EXPECT_EQ(service_tables_engine_channel_maps_test::engineMaskOfLayout(channelIdToEngineChannel, layoutMono), 4u);
  EXPECT_EQ(service_tables_engine_channel_maps_test::engineMaskOfLayout(codecChannelIdToEngineChannel, layoutMono), 4u);
}

TEST(EngineChannelMaps, ReverseSearchFindsTheFirstKey) {
  EXPECT_EQ(firstChannelIdOf(channelIdToEngineChannel, 3), 8);  // not 31
  EXPECT_EQ(firstChannelIdOf(codecChannelIdToEngineChannel, 3), 8);
  EXPECT_EQ(firstChannelIdOf(channelIdToEngineChannel, 20), 32);
  EXPECT_EQ(firstChannelIdOf(codecChannelIdToEngineChannel, 26), std::nullopt);  // Lw
  EXPECT_EQ(firstChannelIdOf(channelIdToEngineChannel, 30), std::nullopt);
  EXPECT_EQ(firstChannelIdOf(channelIdToEngineChannel, -1), std::nullopt);
}

TEST(EngineChannelMaps, UnknownIdsAreAbsentNotErrors) {
  for (int32_t channelId : {-1, 25, 26, 29, 30, 33, 34, 35, 36, 37, 38, 39, 40, 44, 45, 1000}) {
    EXPECT_EQ(engineChannelOf(channelIdToEngineChannel, channelId), std::nullopt) << channelId;
    EXPECT_EQ(engineChannelOf(codecChannelIdToEngineChannel, channelId), std::nullopt) << channelId;
  }
  // The side-surround channels of the 20.1 layout are ids 33 to 40.
  int32_t unknown = 0;
  for (const ChannelInfo& c : getLayoutChannelTable(layoutVimoMax20_1))
    if (!engineChannelOf(channelIdToEngineChannel, c.channelId)) {
      EXPECT_GE(c.channelId, 33);
      EXPECT_LE(c.channelId, 40);
      ++unknown;
    }
  EXPECT_EQ(unknown, 8);
}
