#include "core/io/profile/instrument.h"

#include <algorithm>
#include <iterator>

namespace vimo::profile::instrument {

namespace {
// Zero at start and never written by this system, so reading it needs no lock.
uint64_t g_time_ns[kCount];
uint32_t g_count[kCount];
}  // namespace

void snapshot(Snapshot& out) {
  std::copy(std::begin(g_time_ns), std::end(g_time_ns), std::begin(out.time_ns));
  std::copy(std::begin(g_count), std::end(g_count), std::begin(out.count));
}

}  // namespace vimo::profile::instrument
