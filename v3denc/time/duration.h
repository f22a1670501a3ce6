#pragma once
// The length of a block as a sample count at a rate, compared exactly by
// cross-multiplying.

#include <cstdint>
#include <ostream>

namespace vimo::v3denc::v1::time {

struct Duration {
  uint64_t sample_count = 0;
  uint64_t sample_rate = 0;

  friend bool operator==(const Duration&, const Duration&) = default;
};

// a < b, a == b by their length in time (counts cross-multiplied by rates).
bool is_shorter(const Duration& a, const Duration& b);
bool is_same_length(const Duration& a, const Duration& b);
// Whether x is a whole multiple of y: with k = floor(x / y), y scaled by k
// (its rate divided by k when that divides, else its count multiplied by k)
// lasts exactly as long as x.
bool is_whole_multiple(const Duration& x, const Duration& y);

// The node "time.Duration" with the leaves sample_count and sample_rate,
// without trailing line ends.
void write_duration(std::ostream& out, const Duration& duration);

}  // namespace vimo::v3denc::v1::time
