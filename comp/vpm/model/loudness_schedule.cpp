/*
 * Turns a sample rate into repeat intervals and picks a level's first due time, taking staggered
 * phases from a sequence that levels share.
 */
#include "comp/vpm/model/loudness_schedule.h"

#include <cmath>

namespace vimo::vpm::v1::model {

LoudnessIntervals loudness_intervals(uint32_t sample_rate) {
  static constexpr double kSeconds[VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT] = {1, 1, 0.3, 0.1, 0, 1, 1, 1, 1};
  LoudnessIntervals intervals{};
  for (uint32_t i = 0; i < VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT; ++i)
    intervals[i] = static_cast<int64_t>(std::llround(sample_rate * kSeconds[i]));
  return intervals;
}

int64_t SpreadingSequence::next(int64_t interval) {
  const int64_t value = interval * (2 * k_ + 1) / denominator_;
  // A denominator d has d / 2 odd numerators, so 8 ends after k_ = 3, while 1 doubles at once.
  if (k_ + 1 >= denominator_ / 2) {
    denominator_ *= 2;
    k_ = 0;
  } else {
    ++k_;
  }
  return value;
}

int64_t first_due_time(uint32_t level, int64_t interval, int64_t start, int64_t end, SpreadingSequence& spreading) {
  if (level == 4) return start;  // true peak: every block
  if (level == 2 || level == 3) return end > start ? end - 1 : start;
  const int64_t phase = spreading.next(interval) - 1;
  if (phase >= start) return phase;
  // Start 50000 and phase 11999 give 50000 + 38001 % 48000 = 88001; a zero interval must not reach
  // the modulo.
  return interval > 0 ? start + (start - phase) % interval : start;
}

}  // namespace vimo::vpm::v1::model
