#pragma once

// Runs the jobs a task appended, as the tests of the task types do.

#include <vector>

#include "v3denc/core/async/job.h"

namespace vimo::v3denc::v1::task {

// Whether every job ran and answered OK; stops at the first that did not.
inline bool run_jobs(std::vector<async::Job>& jobs) {
  for (auto& j : jobs)
    if (j.execute() != VIMO_RC_OK) return false;
  return true;
}

}  // namespace vimo::v3denc::v1::task
