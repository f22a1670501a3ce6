#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "service/tables/layout.h"
#include "service/tables/static_table.h"
#include "service/tables/table_lookup.h"

// The service's own display names and short names of the layouts it offers (31 and 32
// entries; the short names add 34). They differ from the catalogue's names.
extern const StaticTable<IdTextMap> layoutDisplayNames;
extern const StaticTable<IdTextMap> layoutShortNames;

// The service's label of each channel id, one label per id ("LFE" for both 8 and 31,
// "Lb" for 5 in every layout). Ids 25, 26, 29, 30 and 33 on have no label.
extern const StaticTable<IdTextMap> channelIdLabels;

// Channel orders of the layout answer, as lists of channel ids.
inline constexpr std::array<int32_t, 18> chanNamesOrder{0, 2, 1, 8, 23, 24, 3, 4, 5, 7, 9, 11, 12, 13, 10, 17, 27, 28};
inline constexpr std::array<int32_t, 18> ituChanOrder{0, 2, 1, 8, 23, 24, 5, 7, 3, 4, 17, 9, 10, 11, 12, 13, 27, 28};
inline constexpr std::array<int32_t, 18> smpteChanOrder{0, 2, 1, 8, 23, 24, 3, 4, 5, 7, 9, 11, 27, 28, 12, 13, 10, 17};
inline constexpr std::array<int32_t, 18> dualWavSmpteChanOrder{0, 2, 1,  8,  23, 24, 3,  4,  5,
                                                               7, 9, 11, 10, 17, 27, 28, 12, 13};
inline constexpr std::array<int32_t, 18> proToolsChanOrder{0, 1, 2,  23, 24, 3,  4,  5,  7,
                                                           8, 9, 11, 10, 17, 27, 28, 12, 13};
inline constexpr std::array<int32_t, 18> dualWavItuChanOrder{0, 2, 1,  8,  23, 24, 5,  7,  3,
                                                             4, 9, 11, 10, 17, 27, 28, 12, 13};
inline constexpr std::array<int32_t, 24> nhk222ChanOrder{0,  1,  2,  21, 22, 3,  4,  5,  7,  6,  9,  10,
                                                         11, 17, 12, 13, 14, 16, 15, 18, 20, 19, 31, 32};

// The labels of the layout's channels in the sequence of one channel order: for each
// order entry whose channel the layout has, the channel id's label, or "Ch_" and the
// entry's position in the order when the id has no label. Channels of the layout
// that the order lacks, and order entries the layout lacks, are left out.
std::vector<std::string> layoutChannelLabels(LayoutId layoutId, std::span<const int32_t> order);

// The layout answer of one layout id: Id; NrChan (0 without a catalogue entry); Name
// (the large-layout name for 31..34, else the display name, else empty); ShortName
// (the short name, else Name); and the seven channel lists. Layout 34 fills ChanNames,
// ITU_Order and SMPTE_Order from the 22.2 order and leaves the rest empty.
io::swagger::server::model::Layout fillLayoutModel(LayoutId layoutId);

// The order of the per-channel values of a session answer: the 22.2 order for an
// output of 24 channels, the service's own list order otherwise.
std::span<const int32_t> sessionChannelOrder(int32_t outputChannels);

// The "SpkrConfig" component of output file names: the short name with every blank
// replaced by '_', or empty when the layout has no short name.
std::string speakerConfigName(LayoutId layoutId);

// The same component of output folder names: as above, but "layout_" and the id when
// the layout has no short name.
std::string speakerConfigFolderName(LayoutId layoutId);
