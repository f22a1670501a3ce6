#pragma once

#include <vector>

#include "comp/base/time/range.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"

namespace vimo::v3denc::v1::time::range {

// Publishes the range of the stage's block at its configured rate; the runner
// writes the range when it claims a stage, so the task appends no job.
class Task {
 public:
  static constexpr size_t kIndex = 106;
  using Config = task::SpecAlternative<kIndex>;

  void* output() { return &range_; }
  vimo_ReturnCode_t configure(const Config& config, const task::PortSet&);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>&, const task::PortSet&) { return VIMO_RC_OK; }

  // The block's range converted to the configured rate; 1 (range unchanged)
  // when that rate does not divide the block's rate.
  vimo_ReturnCode_t set_block_range(const Range& block);
  const Range& range() const { return range_; }

 private:
  Range range_{};
};

}  // namespace vimo::v3denc::v1::time::range
