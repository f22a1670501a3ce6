#pragma once

#include <cstdint>
#include <map>

#include "service/tables/static_table.h"

// One speaker layout of the catalogue. Layout ids are signed 32-bit; 0 to 24 and 26
// to 46 are in use, 31 to 34 being the large layouts.
struct LayoutInfo {
  const char* name;        // display name, never null
  int32_t mainChannels;    // every channel that is not an LFE channel
  int32_t lfeChannels;     // 0, 1, or 2 for "NHK 22.2"
  int32_t flag;            // 0 or 1; stored, read by nothing
  const char* identifier;  // identifier text, or null; stored, read by nothing
};

using LayoutInfoMap = std::map<int32_t, LayoutInfo>;

// Ids of the layouts that the earlier codec's carrier choice and its format
// detection branch on, named for their display names ("Ext" the 7.1-based
// forms).
enum speaker_layout_id : int32_t {
  layoutSurround7_1 = 11,  // "Surround 7.1"
  layoutVimo9_1 = 14,      // "Vimo 9.1"
  layoutVimo10_1 = 15,     // "Vimo 10.1"
  layoutVimo11_1 = 16,     // "Vimo 11.1"
  layoutVimo11_1Ext = 17,  // "Vimo 11.1 (7.1+4H)"
  layoutVimo13_1Ext = 18,  // "Vimo 13.1 (7.1+5H+T)"
  layoutVimo9_0 = 35,      // "Vimo 9.0"
  layoutVimo11_0Ext = 38,  // "Vimo 11.0 (7+4)"
  layoutVimo13_0Ext = 39,  // "Vimo 13.0 (7+5+1)"
};

// The 41 ordinary layouts and the 4 large layouts (31 to 34); the key sets are disjoint.
extern const StaticTable<LayoutInfoMap> layoutInfoTable;
extern const StaticTable<LayoutInfoMap> largeLayoutInfoTable;

// The entry of a layout id in either catalogue map, or null for an unknown layout.
const LayoutInfo* findLayoutInfo(int32_t layoutId);

// mainChannels + lfeChannels of the layout, 0 for an unknown layout.
int32_t getLayoutNrChannels(int32_t layoutId);
