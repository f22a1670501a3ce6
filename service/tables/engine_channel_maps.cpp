#include "service/tables/engine_channel_maps.h"

#include "service/tables/layout_channels.h"

#include <iterator>
#include <utility>

namespace {

using Pair = std::pair<int32_t, int32_t>;

constexpr Pair kEncoderChannels[] = {
    {0, 0},    // L
    {1, 2},    // C, and M of the mono layout
    {2, 1},    // R
    {3, 4},    // Ls
    {4, 5},    // Rs
    {5, 7},    // Lb
    {6, 6},    // Cs
    {7, 8},    // Rb
    {8, 3},    // LFE
    {9, 9},    // HL
    {10, 11},  // HC
    {11, 10},  // HR
    {12, 13},  // HLs
    {13, 14},  // HRs
    {14, 16},  // HLb
    {15, 15},  // HCs
    {16, 17},  // HRb
    {17, 12},  // T
    {18, 21},  // BL
    {19, 23},  // BC
    {20, 22},  // BR
    {21, 18},  // LC
    {22, 19},  // RC
    {23, 26},  // Lw
    {24, 27},  // Rw
    {27, 28},  // TL
    {28, 29},  // TR
    {31, 3},   // LFE1 shares the engine's one LFE channel
    {32, 20},  // LFE2
};

// The codec carries no wide or top-left/right channels and only one LFE.
constexpr bool inCodecMap(int32_t channelId) {
  const channel_id c = channelAt(channelId);
  return c != channelLw && c != channelRw && c != channelTL && c != channelTR && c != channelLfe1;
}

const EngineChannelMap& encoderMapInstance() {
  static const EngineChannelMap table(std::begin(kEncoderChannels), std::end(kEncoderChannels));
  return table;
}

const EngineChannelMap& codecMapInstance() {
  static const EngineChannelMap table = [] {
    EngineChannelMap map;
    for (auto [channelId, engineChannel] : kEncoderChannels)
      if (inCodecMap(channelId)) map.emplace(channelId, engineChannel);
    return map;
  }();
  return table;
}

}  // namespace

constinit const StaticTable<EngineChannelMap> channelIdToEngineChannel{&encoderMapInstance};
constinit const StaticTable<EngineChannelMap> codecChannelIdToEngineChannel{&codecMapInstance};

std::optional<int32_t> engineChannelOf(const EngineChannelMap& map, int32_t channelId) {
  auto it = map.find(channelId);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::optional<int32_t> firstChannelIdOf(const EngineChannelMap& map, int32_t engineChannel) {
  for (auto [channelId, value] : map)
    if (value == engineChannel) return channelId;
  return std::nullopt;
}

namespace {
[[maybe_unused]] const bool engineChannelMapsBuiltAtStartUp =
    (channelIdToEngineChannel.get(), codecChannelIdToEngineChannel.get(), true);
}  // namespace
