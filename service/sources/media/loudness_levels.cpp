/*
 * Converts between linear levels and decibels, and tracks the maximum of a sliding window. Inputs
 * too small for a useful logarithm become loudnessFloor, which dbToGain maps back to 0. The window
 * remembers where its maximum sits, so a push rescans only when a smaller value overwrites that
 * entry.
 */
#include "service/sources/media/loudness_levels.h"

#include <algorithm>
#include <cmath>

float powerToLoudness(float power) {
  static const float threshold = static_cast<float>(std::pow(10.0, -14.4));
  if (power < threshold) return loudnessFloor;
  return -0.691f + 10.0f * std::log10(power);
}

float gainToDb(float gain) {
  static const float threshold = static_cast<float>(std::pow(10.0, -7.2));
  // Zero, negative and NaN gains fail this test and get the floor; a gain of 0.1 gives -20 dB.
  if (gain > threshold) return 20.0f * std::log10(gain);
  return loudnessFloor;
}

float dbToGain(float db) {
  if (db > loudnessFloor) return std::pow(10.0f, db / 20.0f);
  return 0.0f;
}

void peak_hold_buffer::push(float value) {
  const std::int32_t size = static_cast<std::int32_t>(values_.size());
  if (maxIndex_ == writeIndex_) {
    const float old = values_[static_cast<std::size_t>(maxIndex_)];
    values_[static_cast<std::size_t>(writeIndex_)] = value;
    if (value < old) {
      // The maximum was overwritten by something smaller: find the new one
      // among the other entries, newest first.
      for (std::int32_t step = 1; step < size; ++step) {
        const std::int32_t i = (writeIndex_ - step + size) % size;
        if (values_[static_cast<std::size_t>(i)] > values_[static_cast<std::size_t>(maxIndex_)]) maxIndex_ = i;
      }
    }
  } else {
    // On a tie the newer entry becomes the maximum, since it stays in the window longer and so
    // delays the next rescan.
    if (value >= values_[static_cast<std::size_t>(maxIndex_)]) maxIndex_ = writeIndex_;
    values_[static_cast<std::size_t>(writeIndex_)] = value;
  }
  writeIndex_ = (writeIndex_ + 1) % size;
}

void peak_hold_buffer::fill(float value) {
  std::fill(values_.begin(), values_.end(), value);
  // maxIndex_ may stay where it is: all entries are now equal, so whichever one it names is a
  // maximum.
  writeIndex_ = 0;
}

void peak_hold_buffer::setLength(int length) {
  length = std::clamp(length, 1, 1024);
  if (length == static_cast<int>(values_.size())) return;
  values_.assign(static_cast<std::size_t>(length), 0.0f);
  writeIndex_ = 0;
  maxIndex_ = 0;
}
