#include "comp/vpm/model/loudness_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::vpm::v1::model {
namespace comp_vpm_model_loudness_schedule_test {

TEST(LoudnessSchedule, IntervalsAt48kHz) {
  EXPECT_EQ(loudness_intervals(48000), (LoudnessIntervals{48000, 48000, 14400, 4800, 0, 48000, 48000, 48000, 48000}));
  EXPECT_EQ(loudness_intervals(44100)[3], 4410);
}

TEST(LoudnessSchedule, SpreadingSequence) {
  SpreadingSequence spreading;
  std::vector<int64_t> phases;
  for (int i = 0; i < 9; ++i) phases.push_back(spreading.next(800));
  EXPECT_EQ(phases, (std::vector<int64_t>{800, 400, 200, 600, 100, 300, 500, 700, 50}));
}

TEST(LoudnessSchedule, FirstDueTimes) {
  SpreadingSequence spreading;
  EXPECT_EQ(first_due_time(4, 0, 1024, 2048, spreading), 1024);      // true peak: now
  EXPECT_EQ(first_due_time(3, 4800, 1024, 2048, spreading), 2047);   // momentary: block end - 1
  EXPECT_EQ(first_due_time(2, 14400, 1024, 1024, spreading), 1024);  // empty range: block start
  EXPECT_EQ(first_due_time(0, 48000, 0, 1024, spreading), 47999);    // phase f - 1
  EXPECT_EQ(first_due_time(0, 48000, 0, 1024, spreading), 23999);    // then f/2 - 1
  // A phase before the block start wraps within the interval.
  EXPECT_EQ(first_due_time(0, 48000, 50000, 51024, spreading), 50000 + (50000 - 11999) % 48000);
}

}  // namespace comp_vpm_model_loudness_schedule_test
}  // namespace vimo::vpm::v1::model
