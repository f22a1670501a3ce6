#pragma once

#include <cstdint>
#include <map>

#include "service/tables/static_table.h"
#include "service/tables/table_lookup.h"

// Speaker numbers of ADM material: 0 to 15, 18, 19, 25 and 26 have names; 27 stands
// for a channel name that no table knows.
inline constexpr int32_t kUnknownAdmSpeaker = 27;

extern const StaticTable<IdTextMap> admSpeakerNames;                   // number -> ADM name, 20 entries
extern const StaticTable<IdTextMap> roomCentricSpeakerNames;           // number -> room-centric name, 10 entries
extern const StaticTable<std::map<int32_t, int32_t>> speakerBitMasks;  // number -> 1 << number, 20 entries
extern const StaticTable<TextIdMap> admSpeakerNumbers;                 // ADM name -> number, 22 entries
extern const StaticTable<TextIdMap> admSpeakerOrdinals;                // ADM name -> 1-based ordinal, 20 entries
// Speaker label of the common speaker layouts ("M+030", "U-135", "LFE1") -> number,
// 27 entries: the label of each named speaker, side and surround speakers both on
// the surround pair, the upper front and upper back speakers of either angle.
extern const StaticTable<TextIdMap> admSpeakerLabelNumbers;

// A speaker zone's box in the room cube.
struct ZoneBox {
  float minX, maxX, minY, maxY, minZ, maxZ;
};

extern const StaticTable<IdTextMap> speakerZoneNames;                   // zone 0..15 -> name
extern const StaticTable<std::map<int32_t, ZoneBox>> speakerZoneBoxes;  // zone 0..15 -> box
