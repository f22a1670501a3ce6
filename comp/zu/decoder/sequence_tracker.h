#pragma once
// Follows the block numbering of a switchable stream: learns the sequence's
// multiplier and increment from three consecutive values, then predicts each
// next value and tells whether the stream is still continuous.

#include <cstdint>

#include "comp/zu/stream_switch_sequence.h"

namespace vimo::zu::decoder {

struct SequenceTracker {
  static constexpr uint32_t kLearning = 0;
  static constexpr uint32_t kContinuous = 1;
  static constexpr uint32_t kJumped = 2;

  uint16_t values[3] = {};  // oldest first
  uint64_t count = 0;
  uint8_t locked = 0;
  StreamSwitchSequence sequence;

  // kLearning while no prediction exists, kContinuous when the value is the
  // predicted one, kJumped when not (learning restarts from this value).
  uint32_t observe(uint16_t value);
  // Converts the learned sequence to a grid 2^k times finer (k > 0) or
  // coarser (k < 0); false at the first step that fails.
  bool regrid(int32_t k);
};

}  // namespace vimo::zu::decoder
