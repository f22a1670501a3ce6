/*
 * Prepares the outputs that an owner fills from outside and checks them against the block about to
 * run. configure keeps a pointer to the bound time range and sets up the output; the owner then
 * delivers, and append_jobs compares without adding a job.
 */
#include "v3denc/task/audio/input_tasks.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::input {

// The output grid is rebuilt only after every check has passed, and config_ is stored last, as the
// reference for append_jobs.
vimo_ReturnCode_t Samples::configure(const Config& config, const PortSet& ports) {
  range_ = ports.bound<const time::Range>(DataType::TimeRange);
  if (range_ == nullptr || config.factor == 0 || !output_.set_streams(config.stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound, a factor of 0 or a stream list the output refuses");
  output_.rebuild(config.factor);
  config_ = config;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Samples::append_jobs(std::vector<async::Job>&, const PortSet&) {
  // The range is read through the pointer, so its current value counts and not the one at
  // configure.
  if (range_ == nullptr || !(*range_ == output_.range()) || output_.period() != config_.factor)
    return VIMO_FAIL(VIMO_RC_ERROR, "the staged samples do not match the block range or factor");
  return output_.streams() == config_.stream_ixs ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// The heap manager is created once and kept, so later configure and clear calls reset the output
// with the same one.
vimo_ReturnCode_t VpmUpdates::configure(const Config&, const PortSet& ports) {
  range_ = ports.bound<const time::Range>(DataType::TimeRange);
  if (range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound");
  if (!manager_) manager_ = memory::Manager::heap();
  return output_.reset(manager_);
}

vimo_ReturnCode_t VpmUpdates::append_jobs(std::vector<async::Job>&, const PortSet&) {
  return range_ != nullptr && *range_ == output_.range ? VIMO_RC_OK : VIMO_RC_ERROR;
}

}  // namespace vimo::v3denc::v1::task::input
