/*
 * Pins label numbers as plain figures, so a change to the channel constants shows up here as well
 * as a change to the table. The -1 rows fix that case and blanks matter.
 */
#include "service/core/channel_label_lookup.h"

#include <gtest/gtest.h>

namespace service_core_channel_label_lookup_test {

TEST(ChannelLabelLookup, MapsEverySpellingToItsId) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"Ls", 3},    {"Ls(s)", 3}, {"Lss", 3},  {"Lsr", 5},  {"Lb", 5},   {"LFE", 8},  {"LFE1", 8},
      {"LFE2", 32}, {"low", 0},   {"Low", 0},  {"high", 1}, {"High", 1}, {"Ltr", 12}, {"TRs", 28},
      {"BC", 19},   {"Rw", 24},   {"lfe", -1}, {"LOW", -1}, {"", -1},    {"L ", -1},
  };
  for (const auto& [label, id] : cases) EXPECT_EQ(channelIdFromLabel(label), id) << '"' << label << '"';
}

}  // namespace service_core_channel_label_lookup_test
