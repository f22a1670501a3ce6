#pragma once

#include <cstddef>

// Mean of a first-in first-out list of block powers: the entries summed from
// the oldest to the newest in single precision, divided by their count; 0
// for an empty list. The service's loudness meter and the engine's loudness
// calculator both use it, so their short-term levels agree to the bit.
// Works on any container of floats that iterates oldest first.
template <typename Queue>
float loudnessBlockMean(const Queue& queue) {
  const std::size_t count = queue.size();
  if (count == 0) return 0.0f;
  float sum = 0.0f;
  for (const float value : queue) sum += value;
  return sum / static_cast<float>(count);
}
