#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

#include "service/tables/speaker_layouts.h"
#include "service/tables/static_table.h"

// Which speaker a channel is, as the layout tables' labels name it (the
// second label of a pair names the same speaker); 29 and 30 are unused.
enum class channel_id : std::int32_t {
  channelL = 0,
  channelC = 1,  // "C", and "M" of mono
  channelR = 2,
  channelLs = 3,
  channelRs = 4,
  channelLb = 5,  // also "Lsr"
  channelCs = 6,  // also "S"
  channelRb = 7,  // also "Rsr"
  channelLfe = 8,
  channelHL = 9,
  channelHC = 10,
  channelHR = 11,
  channelHLs = 12,
  channelHRs = 13,
  channelHLb = 14,  // also "HLsr"
  channelHCs = 15,
  channelHRb = 16,  // also "HRsr"
  channelT = 17,
  channelBL = 18,
  channelBC = 19,
  channelBR = 20,
  channelLC = 21,
  channelRC = 22,
  channelLw = 23,
  channelRw = 24,
  channelHLw = 25,
  channelHRw = 26,
  channelTL = 27,  // also "Lts"
  channelTR = 28,  // also "Rts"
  channelLfe1 = 31,
  channelLfe2 = 32,
  channelLssf = 33,
  channelRssf = 34,
  channelLssb = 35,
  channelRssb = 36,
  channelHLssf = 37,
  channelHRssf = 38,
  channelHLssb = 39,
  channelHRssb = 40,
  channelTLf = 41,
  channelTRf = 42,
  channelTLb = 43,
  channelTRb = 44,
};
using enum channel_id;

// A channel id as the position of its speaker in an array indexed by channel id.
constexpr std::size_t channelIndex(channel_id c) { return static_cast<std::size_t>(c); }

// A channel id as the number the tables, lists and wire carry.
constexpr std::int32_t channelNumber(channel_id c) { return static_cast<std::int32_t>(c); }

// The channel id with this number, for loops that walk the ids and numbers read back.
constexpr channel_id channelAt(std::int32_t i) { return static_cast<channel_id>(i); }

// One channel of one layout's channel table.
struct ChannelInfo {
  int32_t index;      // position in the layout's channel order (0 to n-1, each once)
  int32_t channelId;  // which speaker this is; unique within a table
  float azimuth;      // degrees, 0 ahead, positive to the left, 180 behind
  float elevation;    // degrees, positive up
  float x;            // room-centric: -1 left wall .. +1 right wall
  float y;            // room-centric: -1 rear wall .. +1 front wall
  float z;            // room-centric: 0 ear level .. +1 ceiling; x, y, z all 0 = no position
  char label[8];      // at most 7 characters, NUL-terminated, rest zero
};

// Layout id -> the first row of that layout's table. 45 entries: every catalogue id
// but 28, plus 30 (which has a table but no catalogue entry). 16/27 and 18/29 lead to
// the same rows. The map holds no length: a table has getLayoutNrChannels rows.
using LayoutChannelMap = std::map<LayoutId, const ChannelInfo*>;
extern const StaticTable<LayoutChannelMap> layoutChannelTable;

// Large layout id (31 to 34) -> its channel list, the same rows layoutChannelTable
// leads to.
using LargeLayoutChannelMap = std::map<LayoutId, std::span<const ChannelInfo>>;
extern const StaticTable<LargeLayoutChannelMap> largeLayoutChannelTable;

// The row of the layout's table with this channel id, or null (unknown layout, layout
// without a table, or a channel the layout lacks). Points into the constant rows.
const ChannelInfo* getLayoutChannel(LayoutId layoutId, int32_t channelId);

// The same search under the name the REST units use for it.
const ChannelInfo* findLayoutChannel(LayoutId layoutId, int32_t channelId);

// The row of the layout's table whose index is this position, or null.
const ChannelInfo* getLayoutChannelByPosition(LayoutId layoutId, int32_t position);

// The same search under the name the server units use for it.
const ChannelInfo* findLayoutChannelAt(LayoutId layoutId, int32_t position);

// The rows of a layout's table, as many as getLayoutNrChannels gives; empty for an
// unknown layout or a layout without a table.
std::span<const ChannelInfo> getLayoutChannelTable(LayoutId layoutId);

// Whether a layout has channel rows: only such a layout can carry audio (28,
// a second catalogue entry of 26, has none).
bool layoutHasChannels(LayoutId layoutId);

// channelLfe, channelLfe1 and channelLfe2 are LFE channels; every other channel is a main channel.
bool isLfeChannelId(int32_t channelId);
