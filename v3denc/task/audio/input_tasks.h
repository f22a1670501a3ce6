#pragma once
// The sources of a plan: the owner writes the block's samples and metadata
// updates straight into the output of the input task of the stage that runs
// the block. The tasks compute nothing; their step only checks that what was
// delivered belongs to that block, so a mismatch stops the block.

#include <cstdint>
#include <vector>

#include "comp/base/time/range.h"
#include "core/std/debug_check.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/data/grid_block.h"
#include "v3denc/core/vpm/update_queue.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"

namespace vimo::v3denc::v1::task::input {

// The audio of a block at one rate, as floats (99) or 32-bit integers (100).
template <size_t I, class BlockT>
class AudioInput {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports) {
    range_ = ports.bound<const time::Range>(DataType::TimeRange);
    if (range_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no time range bound");
    stream_ixs_ = config.stream_ixs;
    output_.bit_depth = static_cast<int32_t>(config.bit_depth);
    return output_.set_streams(stream_ixs_) ? VIMO_RC_OK : VIMO_RC_ERROR;
  }
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& /*jobs*/, const PortSet& /*ports*/) {
    if (range_ == nullptr || !(*range_ == output_.range))
      return VIMO_FAIL(VIMO_RC_ERROR, "the staged input does not match the block range");
    return output_.streams == stream_ixs_ ? VIMO_RC_OK : VIMO_RC_ERROR;
  }

  BlockT& block() { return output_; }
  const std::vector<uint64_t>& stream_ixs() const { return stream_ixs_; }

 private:
  const time::Range* range_ = nullptr;
  std::vector<uint64_t> stream_ixs_;
  BlockT output_;
};

using AudioFloat = AudioInput<99, v1::audio::BlockFloat>;
using AudioInt = AudioInput<100, v1::audio::BlockInt>;

// The LFE samples of a block, kept at every factor-th position.
class Samples {
 public:
  static constexpr size_t kIndex = 101;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  data::GridBlock& samples() { return output_; }

 private:
  const time::Range* range_ = nullptr;
  Config config_;
  data::GridBlock output_;
};

class VpmUpdates {
 public:
  static constexpr size_t kIndex = 98;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  v1::vpm::UpdateBlock& updates() { return output_; }
  // Drops the records for the next block, keeping the list's memory.
  vimo_ReturnCode_t clear() { return output_.reset(manager_); }

 private:
  const time::Range* range_ = nullptr;
  memory::Manager manager_;
  v1::vpm::UpdateBlock output_;
};

}  // namespace vimo::v3denc::v1::task::input
