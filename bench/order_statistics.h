#pragma once
// Medians of repeated measurements, for the benchmarks that time rounds in
// turns and report the middle one.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vimo::bench {

// The middle value; the mean of the two middle ones for an even count, 0 for
// none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace vimo::bench
