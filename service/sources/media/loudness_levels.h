#pragma once

#include "core/audio/loudness_block_mean.h"

#include <cstdint>
#include <vector>

// Level sentinels of the whole service: -145 means not measured yet, -144
// is the floor of every level computation.
inline constexpr float loudnessNotMeasured = -145.0f;
inline constexpr float loudnessFloor = -144.0f;

// -0.691 + 10 log10(power); -144 when the power is below 10^-14.4.
float powerToLoudness(float power);
// 20 log10(gain) when the gain exceeds 10^-7.2, else -144.
float gainToDb(float gain);
// 10^(dB/20) when dB exceeds -144, else 0.
float dbToGain(float db);

// Running maximum over the last `length` values (1 to 1024): the source
// player's output peak display.
class peak_hold_buffer {
 public:
  peak_hold_buffer() : values_(1, 0.0f) {}

  void push(float value);
  float maximum() const { return values_[static_cast<std::size_t>(maxIndex_)]; }
  // Every entry becomes `value`; writing starts over at 0.
  void fill(float value);
  // Clamped to 1..1024; a new length starts with zeros.
  void setLength(int length);
  int length() const { return static_cast<int>(values_.size()); }

 private:
  std::vector<float> values_;
  std::int32_t writeIndex_ = 0;
  std::int32_t maxIndex_ = 0;
};
