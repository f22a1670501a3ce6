#pragma once

#include <cstdint>

#include "core/std/return_code.h"
#include "v3denc/core/async/job_queue.h"

namespace vimo::v3denc::v1::async {

// An object that produces work for the thread pool when polled.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Appends jobs to `queue` and/or increments `progress` when it did
  // something that may lead to jobs later. 0: polled normally;
  // VIMO_RC_OUT_OF_DATA: finished, never polled again; anything else stops
  // the pool with that code.
  virtual vimo_ReturnCode_t schedule(JobQueue& queue, uint64_t& progress) = 0;
};

}  // namespace vimo::v3denc::v1::async
