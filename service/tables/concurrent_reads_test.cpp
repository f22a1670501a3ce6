/*
 * Eight threads query the shared tables at once and count wrong answers, then the main thread
 * joins them and checks the counts and the table sizes.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "service/tables/layout_channels.h"
#include "service/tables/layout_names.h"
#include "service/tables/loudness_standards.h"
#include "service/tables/room_centric_adm_names.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

// Many threads look up known and unknown keys at once, as the REST workers and the
// encoding threads do; no lookup may change a table.
TEST(ConcurrentReads, LookupsFromManyThreadsLeaveTablesUnchanged) {
  std::vector<std::thread> readers;
  // Each thread writes only its own element, so the counters need no lock.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([t, &mismatches] {
      for (int round = 0; round < 200; ++round) {
        // Gives -2 to 47, so negative ids are asked for too, and t makes the threads ask for
        // different layouts in the same round.
        const LayoutId layoutId{(round + t) % 50 - 2};
        if (getLayoutChannel(layoutId, round % 45) == nullptr && getLayoutNrChannels(layoutId) > 30) {
          ++mismatches[t];
        }
        if (idOf(zuModeIds, round % 2 ? "Perceptual" : "unknown mode") != (round % 2 ? 2 : 0)) ++mismatches[t];
        if (admSpeakerNumberOfChannelName(round % 2 ? "RoomCentricLeftTopSurround" : "nothing") !=
            (round % 2 ? 9 : 27)) {
          ++mismatches[t];
        }
        if (loudnessStandardIdFromName("Netflix") != 14) ++mismatches[t];
        if (fillLayoutModel(layoutSurround5_1).getNrChan() != 6) ++mismatches[t];
      }
    });
  }
  // Joined before the counts are read, otherwise the reads would race with the writers.
  for (std::thread& reader : readers) reader.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
  // A lookup that inserted its unknown key would show up here as a larger size.
  EXPECT_EQ(layoutInfoTable.size(), 41u);
  EXPECT_EQ(layoutChannelTable.size(), 45u);
  EXPECT_EQ(zuModeIds.size(), 5u);
  EXPECT_EQ(loudnessStandards.size(), 16u);
  EXPECT_EQ(layoutShortNames.size(), 32u);
}
