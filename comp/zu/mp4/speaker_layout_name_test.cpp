/*
 * Looks up masks from the start, middle and end of the table, then masks that are not in it.
 */
#include "comp/zu/mp4/speaker_layout_name.h"

#include <gtest/gtest.h>

namespace vimo {
namespace comp_zu_mp4_speaker_layout_name_test {

TEST(SpeakerLayoutName, KnownMasksAndFallback) {
  struct Case {
    uint32_t mask;
    const char* name;
  };
  // The unknown masks fall before the first row, between rows (5 and 448) and after the last one,
  // so each outcome of the search is covered.
  const Case cases[] = {{3, "2.0"},
                        {63, "5.1"},
                        {447, "7.1"},
                        {1539, "2.0_2H"},
                        {26175, "5.1_4H"},
                        {16777215, "NHK_22.2"},
                        {1006661567, "9.1_5H_2T"},
                        {0, "?"},
                        {5, "?"},
                        {448, "?"},
                        {0xFFFFFFFFu, "?"}};
  for (const auto& c : cases) EXPECT_STREQ(speaker_layout_name(c.mask, "?"), c.name) << c.mask;
  // A null fallback is handed back as it is.
  EXPECT_EQ(speaker_layout_name(0, nullptr), nullptr);
}

}  // namespace comp_zu_mp4_speaker_layout_name_test
}  // namespace vimo
