#include "v3denc/task/time_range_task.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::time::range {

vimo_ReturnCode_t Task::configure(const Config& config, const task::PortSet&) {
  range_ = {0, 0, config.sample_rate};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Task::set_block_range(const Range& block) {
  Range converted;
  if (!block.to_lower_rate(converted, range_.sample_rate))
    return VIMO_FAIL(VIMO_RC_ERROR, "block range not expressible at the task's rate");
  range_ = converted;
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::time::range
