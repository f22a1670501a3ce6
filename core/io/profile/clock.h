#pragma once
// The process clock of the profiling aids and the nanosecond conversion of
// the reports.

#include <cstdint>

namespace vimo::profile {

class Clock {
 public:
  // Adds the monotonic time since the previous call to the process total and
  // returns the total: since both start at zero, that is the current reading
  // of the monotonic clock in nanoseconds. Safe to call from several threads.
  static int64_t advance();
};

// The count, taken as unsigned, in single-precision seconds.
float seconds_from_ns(uint64_t ns);

}  // namespace vimo::profile
