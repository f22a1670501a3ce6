#pragma once

#include <mutex>

#include "v3denc/core/vpm/update_queue.h"

namespace vimo::v3denc::v1::vpm {

// The metadata updates shared by the update blocker, which pushes each
// block's updates, and the tasks that extract them; the mutex guards the
// queue.
struct UpdateContext {
  std::mutex mutex;
  UpdateQueue queue;
};

}  // namespace vimo::v3denc::v1::vpm
