#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "service/tables/static_table.h"

// Service channel id (the channelId of a layout's ChannelInfo rows) -> engine
// channel (vimo_channel_Id_t value; bit n of the engine's channel masks).
using EngineChannelMap = std::map<int32_t, int32_t>;

// The 3D encoder's map: 29 entries, channel ids 0 to 24, 27, 28, 31 and 32.
extern const StaticTable<EngineChannelMap> channelIdToEngineChannel;

// The codec unit encoder's and stream decoder's map: the one above without
// the wide channels (23, 24), the top-left and top-right channels (27, 28) and
// LFE1 (31); 24 entries, engine channels 0 to 23 only.
extern const StaticTable<EngineChannelMap> codecChannelIdToEngineChannel;

// Lookups never throw: the large layouts hold channel ids that neither map
// knows (25, 26, 33 to 44), and an adapter must turn those into its own
// error or fallback instead of ending the process on an audio thread.

// The engine channel of a channel id, or nothing when the id is not a key.
std::optional<int32_t> engineChannelOf(const EngineChannelMap& map, int32_t channelId);

// The first channel id, in ascending order, whose engine channel is the given
// one, or nothing when no key maps to it. Engine channel 3 (LFE) gives 8.
std::optional<int32_t> firstChannelIdOf(const EngineChannelMap& map, int32_t engineChannel);
