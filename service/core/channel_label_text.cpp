#include "service/core/channel_label_text.h"

#include <array>

namespace {

// Index = channel id; 25, 26, 29 and 30 have no label, 31 is a second LFE id.
constexpr std::array<const char*, 33> channelLabels = {
    "L", "C",  "R",  "Ls", "Rs", "Lb", "Cs", "Rb", "LFE", "HL", "HC", "HR", "HLs", "HRs", "HLb", "HCs", "HRb",
    "T", "BL", "BC", "BR", "LC", "RC", "Lw", "Rw", "",    "",   "TL", "TR", "",    "",    "LFE", "LFE2"};

}  // namespace

std::string channelLabelText(int channelId, bool dualFile) {
  if (dualFile) return channelId != 0 ? "high" : "low";
  if (channelId < 0 || channelId >= static_cast<int>(channelLabels.size())) return {};
  return channelLabels[static_cast<std::size_t>(channelId)];
}
