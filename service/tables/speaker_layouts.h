#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

#include "service/tables/static_table.h"

// A speaker layout id. Every layout id of the catalogue is named for its
// display name ("Ext" the 7.1-based forms, "Alt" the second entries 27 to 29
// that repeat 16, 26 and 18); 30 has a channel table and no catalogue entry,
// 25 is unused. An id read from outside may be any signed 32-bit value and is
// kept as it came (LayoutId{n}); only the catalogue gives it a meaning.
enum class LayoutId : int32_t {
  layoutMono = 0,              // "Mono"
  layoutStereo = 1,            // "Stereo"
  layoutLcr = 2,               // "LCR"
  layoutLcrs = 3,              // "LCRS"
  layoutQuad = 4,              // "Quad"
  layoutOnScreen2_2H = 5,      // "OnScreen 2+2H"
  layoutSurround5_0 = 6,       // "Surround 5.0"
  layoutSurround5_1 = 7,       // "Surround 5.1"
  layoutSurround6_0 = 8,       // "Surround 6.0"
  layoutSurround6_1 = 9,       // "Surround 6.1"
  layoutSurround7_0 = 10,      // "Surround 7.0"
  layoutSurround7_1 = 11,      // "Surround 7.1"
  layoutVimo222 = 12,          // "Vimo-222"
  layoutVimo8_0 = 13,          // "Vimo 8.0"
  layoutVimo9_1 = 14,          // "Vimo 9.1"
  layoutVimo10_1 = 15,         // "Vimo 10.1"
  layoutVimo11_1 = 16,         // "Vimo 11.1"
  layoutVimo11_1Ext = 17,      // "Vimo 11.1 (7.1+4H)"
  layoutVimo13_1Ext = 18,      // "Vimo 13.1 (7.1+5H+T)"
  layout7_1_2 = 19,            // 7.1.2
  layout5_1_2 = 20,            // 5.1.2
  layout7_1_6 = 21,            // "7.1.6 (7.1+6H)"
  layout9_1_6 = 22,            // "9.1.6 (9.1+6H)"
  layout9_1_4 = 23,            // "9.1.4 (9.1+4H)"
  layout9_1_2 = 24,            // "9.1.2 (9.1+2H)"
  layoutVimo12_1Ext = 26,      // "Vimo 12.1 (7.1+5H)"
  layoutVimo11_1Alt = 27,      // "Vimo 11.1", as 16
  layoutVimo12_1ExtAlt = 28,   // "Vimo 12.1 (7.1+5H)", as 26
  layoutVimo13_1ExtAlt = 29,   // "Vimo 13.1 (7.1+5H+T)", as 18
  layoutVimo13_1With661 = 30,  // a channel table only
  layoutVimoMax20_1 = 31,      // "VimoMax 20.1"
  layoutVimoMax22_1 = 32,      // "VimoMax 22.1"
  layoutVimoMax26_1 = 33,      // "VimoMax 26.1"
  layout22_2 = 34,             // 22.2, two LFE channels
  layoutVimo9_0 = 35,          // "Vimo 9.0"
  layoutVimo10_0 = 36,         // "Vimo 10.0"
  layoutVimo11_0 = 37,         // "Vimo 11.0"
  layoutVimo11_0Ext = 38,      // "Vimo 11.0 (7+4)"
  layoutVimo13_0Ext = 39,      // "Vimo 13.0 (7+5+1)"
  layout5_0_2 = 40,            // 5.0.2
  layout7_0_2 = 41,            // 7.0.2
  layout13_0Wx = 42,           // "13.0 + WX"
  layout13_1Wx = 43,           // "13.1 + WX"
  layout7_0_6 = 44,            // "7.0.6 (7.0+6H)"
  layout9_0_6 = 45,            // "9.0.6 (9.0+6H)"
  layout9_0_4 = 46,            // "9.0.4 (9.0+4H)"
  // Not a layout: the code of "no layout", one past the catalogue.
  layoutNone = 47,
};

// The names are the catalogue's own and read well alone (layoutSurround5_1).
using enum LayoutId;

// No layout given or known: the -1 of the REST bodies, the state file and
// the records that have not been given a layout yet.
inline constexpr LayoutId layoutUnset{-1};
// The same -1 in a parameter's list of the layouts it is used by: every layout.
inline constexpr LayoutId layoutEvery{-1};

// The number of an id, as the wire, the state file and the engine's C types carry it.
constexpr int32_t layoutNumber(LayoutId layout) { return static_cast<int32_t>(layout); }

// The numbers of a list of ids, in their order (a JSON list of them).
std::vector<int32_t> layoutNumbers(const std::vector<LayoutId>& layouts);

// An id as its number (the logs and the test messages print it so).
std::ostream& operator<<(std::ostream& out, LayoutId layout);

// One speaker layout of the catalogue: 0 to 24 and 26 to 46 are in use, 31 to
// 34 being the large layouts.
struct LayoutInfo {
  const char* name;        // display name, never null
  int32_t mainChannels;    // every channel that is not an LFE channel
  int32_t lfeChannels;     // 0, 1, or 2 for "NHK 22.2"
  int32_t flag;            // 0 or 1; stored, read by nothing
  const char* identifier;  // identifier text, or null; stored, read by nothing
  uint32_t traits;         // layoutTrait* bits: what sets the layout apart
};

// The traits of a catalogue entry.
enum layout_trait : uint32_t {
  // One of the large layouts (31 to 34), kept in a map of their own; a layout
  // name is theirs, not the ordinary map's.
  layoutTraitLarge = 1u << 0,
  // A VimoMax layout (31 to 33): the panner builds its gains from its own
  // table of the layout.
  layoutTraitVimoMax = 1u << 1,
  // The 7.1.6 to 9.1.2 beds (7.1.6, 9.1.6, 9.1.4, 9.1.2), which the SMPTE
  // convention delivers in Pro Tools order.
  layoutTraitProToolsOrder = 1u << 2,
  // The Vimo height layouts of 9 to 13 main channels: Vimo 9.1 to 13.1 and
  // 9.0 to 13.0 (14 to 18, 35 to 39; not the second entries 27 and 29). At
  // 48 kHz and below the earlier codec carries them whole in the 9.1
  // carrier, with no carrier coding.
  layoutTraitVimoHeights = 1u << 3,
  // Of those, the four-height layouts without a top channel (Vimo 9.1,
  // 11.1 (7.1+4H), 9.0, 11.0 (7+4)): the ones it carries whole above 48 kHz.
  layoutTraitFourHeights = 1u << 4,
  // Vimo 10.1 and 11.1 (5.1+4H+T, 5.1+5H+T; not 27): coded above 48 kHz in
  // the 9.1 carrier, where every other coded layout takes 11.1 (7.1+4H).
  layoutTraitFiveOneWithTop = 1u << 5,
};

using LayoutInfoMap = std::map<LayoutId, LayoutInfo>;

// 22.2's channels: 22 main and 2 LFE. An output of this many channels lists
// its per-channel values in the 22.2 order.
inline constexpr int32_t kLayout22_2Channels = 24;

// Whether an id names a layout: Mono or any id above it, one past the
// catalogue as read from outside included; a negative id (layoutUnset) is "no
// layout". The readers and the records ask this, not the order of the ids.
constexpr bool hasLayout(LayoutId layout) { return layoutNumber(layout) >= layoutNumber(layoutMono); }
// Whether an id names a layout of more than one channel: any layout but Mono.
constexpr bool isMultichannelLayout(LayoutId layout) { return layoutNumber(layout) > layoutNumber(layoutMono); }

// Whether an id lies in the catalogue's range, 0 to its last id (25, unused,
// included); the readers of ids from outside ignore any other.
inline bool isCatalogueLayoutId(LayoutId layout) { return hasLayout(layout) && layout <= layout9_0_4; }

// Whether the catalogue gives the layout the trait; false for an unknown layout.
bool hasLayoutTrait(LayoutId layoutId, layout_trait trait);

// The beds the SMPTE convention delivers in Pro Tools order (layoutTraitProToolsOrder).
inline bool isLayout7_1_6To9_1_2(LayoutId layout) { return hasLayoutTrait(layout, layoutTraitProToolsOrder); }
// The VimoMax layouts (layoutTraitVimoMax).
inline bool isVimoMaxLayout(LayoutId layout) { return hasLayoutTrait(layout, layoutTraitVimoMax); }

// Positions in the catalogue's order of ids that the earlier codec's rules
// name. An id below the catalogue (no layout) lies before every layout.
//
// The layouts before Vimo 9.1: Mono to 7.1, Vimo-222 and Vimo 8.0. The earlier
// codec's 9.1 carrier holds them with no carrier coding.
inline bool isBeforeVimo9_1(LayoutId layout) { return layout < layoutVimo9_1; }
// The layouts after Mono to 7.1 (Vimo-222 on): wider than the 5.1 and 7.1
// carriers of an earlier-codec stream, so a bed of one of them needs the
// stream decoded rather than its carrier channels folded.
inline bool isAfterSurround7_1(LayoutId layout) { return layout > layoutSurround7_1; }
// The beds the earlier codec does not encode: those below Quad (Mono,
// Stereo, LCR, LCRS, and no layout) and 22.2.
inline bool isRefusedByVimoCodec(LayoutId layout) { return layout < layoutQuad || layout == layout22_2; }

// The 41 ordinary layouts and the 4 large layouts (31 to 34); the key sets are disjoint.
extern const StaticTable<LayoutInfoMap> layoutInfoTable;
extern const StaticTable<LayoutInfoMap> largeLayoutInfoTable;

// The entry of a layout id in either catalogue map, or null for an unknown layout.
const LayoutInfo* findLayoutInfo(LayoutId layoutId);

// mainChannels + lfeChannels of the layout, 0 for an unknown layout.
int32_t getLayoutNrChannels(LayoutId layoutId);
