#pragma once
// The process-wide instrument table: per instrumented code region an
// accumulated time and a count, copied out for reports.

#include <cstdint>

namespace vimo::profile::instrument {

constexpr int kCount = 291;

// Times of slots 0..290 in nanoseconds, then their counts.
struct Snapshot {
  uint64_t time_ns[kCount];
  uint32_t count[kCount];
};

// Copies every slot's time and count into `out`.
void snapshot(Snapshot& out);

}  // namespace vimo::profile::instrument
