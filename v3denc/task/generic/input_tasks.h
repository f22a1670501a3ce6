#pragma once
// The sources of a plan: the owner writes the block's samples and metadata
// updates straight into the output of the input task of the stage that runs
// the block. The tasks compute nothing; their step only checks that what was
// delivered belongs to that block, so a mismatch stops the block.

#include <cstdint>
#include <vector>

#include "comp/base/time/range.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/generic/update_queue.h"
#include "v3denc/task/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::task::input {

class AudioFloat {
 public:
  static constexpr size_t kIndex = 99;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  v1::audio::BlockFloat& block() { return output_; }
  const std::vector<uint64_t>& stream_ixs() const { return stream_ixs_; }

 private:
  const time::Range* range_ = nullptr;
  std::vector<uint64_t> stream_ixs_;
  v1::audio::BlockFloat output_;
};

class VpmUpdates {
 public:
  static constexpr size_t kIndex = 98;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  v1::vpm::UpdateList& updates() { return output_; }
  // Drops the records for the next block, keeping the list's memory.
  vimo_ReturnCode_t clear() { return output_.reset(manager_); }

 private:
  const time::Range* range_ = nullptr;
  memory::Manager manager_;
  v1::vpm::UpdateList output_;
};

}  // namespace vimo::v3denc::v1::task::input
