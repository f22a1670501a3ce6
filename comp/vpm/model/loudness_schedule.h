#pragma once
// How often each loudness value is repeated in the stream, and where the
// first repetition of a newly scheduled value falls, spread so that values of
// equal interval do not all fall into the same block.

#include <array>
#include <cstdint>

#include "comp/vpm/update.h"

namespace vimo::vpm::v1::model {

using LoudnessIntervals = std::array<int64_t, VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT>;

// round(sample_rate * f) samples per level, f = 1, 1, 0.3, 0.1, 0, 1, 1, 1, 1
// (true peak, 0, is sent in every block).
LoudnessIntervals loudness_intervals(uint32_t sample_rate);

// The phases f, f/2, f/4, 3f/4, f/8, 3f/8, 5f/8, 7f/8, f/16 ... of an
// interval f, one per call; the position in the sequence is shared by every
// interval asked for.
class SpreadingSequence {
 public:
  int64_t next(int64_t interval);
  void reset() { k_ = 0, denominator_ = 1; }

 private:
  int64_t k_ = 0;
  int64_t denominator_ = 1;
};

// Due time of a level first scheduled in a block starting at `start` and
// ending at `end`.
int64_t first_due_time(uint32_t level, int64_t interval, int64_t start, int64_t end, SpreadingSequence& spreading);

}  // namespace vimo::vpm::v1::model
