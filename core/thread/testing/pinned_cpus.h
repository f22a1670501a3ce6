#pragma once
// Test support: restricts the calling thread to the first n CPUs of its
// affinity mask for a scope, and gives the old mask back at its end.

#include <sched.h>

namespace vimo::thread::testing {

class PinnedCpus {
 public:
  explicit PinnedCpus(int n) {
    ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      CPU_SET(cpu, &set);
      ++taken;
    }
    ok_ = ok_ && taken == n && sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~PinnedCpus() {
    if (ok_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  PinnedCpus(const PinnedCpus&) = delete;
  PinnedCpus& operator=(const PinnedCpus&) = delete;
  // False when the mask could not be read or set, or has fewer than n CPUs.
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_{};
  bool ok_ = false;
};

}  // namespace vimo::thread::testing
