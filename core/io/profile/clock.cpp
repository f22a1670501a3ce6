#include "core/io/profile/clock.h"

#include <chrono>
#include <mutex>

namespace vimo::profile {

namespace {
// Guards the read-modify-write of total and last reading: callers on several
// threads use the result as a seed and must each see a consistent total.
std::mutex g_clock_mutex;
int64_t g_total_ns = 0;
int64_t g_last_ns = 0;
}  // namespace

int64_t Clock::advance() {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  g_total_ns += now - g_last_ns;
  g_last_ns = now;
  return g_total_ns;
}

float seconds_from_ns(uint64_t ns) { return static_cast<float>(ns) / 1000000000.0f; }

}  // namespace vimo::profile
