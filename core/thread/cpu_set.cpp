#include "core/thread/cpu_set.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>

#include <cerrno>
#endif

namespace vimo::thread {

namespace {

uint32_t hardware_concurrency() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace

uint32_t allowed_cpu_count() {
#if defined(__linux__)
  // A fixed cpu_set_t holds 1024 CPUs; a larger machine needs a larger mask,
  // doubled until the kernel's fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? static_cast<uint32_t>(count) : hardware_concurrency();
    if (errno != EINVAL) break;
  }
#endif
  return hardware_concurrency();
}

}  // namespace vimo::thread
