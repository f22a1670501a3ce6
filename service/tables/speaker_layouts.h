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

// The 41 ordinary layouts and the 4 large layouts (31 to 34); the key sets are disjoint.
extern const StaticTable<LayoutInfoMap> layoutInfoTable;
extern const StaticTable<LayoutInfoMap> largeLayoutInfoTable;

// The entry of a layout id in either catalogue map, or null for an unknown layout.
const LayoutInfo* findLayoutInfo(int32_t layoutId);

// mainChannels + lfeChannels of the layout, 0 for an unknown layout.
int32_t getLayoutNrChannels(int32_t layoutId);
