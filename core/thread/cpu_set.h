#pragma once
// How many CPUs the calling thread may run on.

#include <cstdint>

namespace vimo::thread {

// The CPUs of the calling thread's affinity mask (what taskset, cgroup
// cpusets and sched_setaffinity leave it; threads it starts inherit the
// mask). Where the mask cannot be read, the platform's hardware
// concurrency; never 0.
uint32_t allowed_cpu_count();

}  // namespace vimo::thread
