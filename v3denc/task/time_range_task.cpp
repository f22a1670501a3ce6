#include "v3denc/task/time_range_task.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::time::range {

vimo_ReturnCode_t Task::configure(const Config& config, const task::PortSet&) {
  range_ = {0, 0, config.sample_rate};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Task::set_block_range(const Range& block) {
  // Straight into the task's range (a conversion writes its result only
  // when it succeeds): a copy read back as wider loads what the conversion
  // had just stored field by field, a failed store forwarding each block.
  if (!block.to_lower_rate(range_, range_.sample_rate))
    return VIMO_FAIL(VIMO_RC_ERROR, "block range not expressible at the task's rate");
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::time::range
