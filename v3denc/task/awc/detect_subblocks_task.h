#pragma once

#include <cstdint>
#include <vector>

#include "v3denc/task/audio/audio_tasks.h"
#include "v3denc/task/awc/subblock_detection.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::zu::awc {

// One job per block that cuts the block into subblocks at transients.
template <size_t I, class T>
class DetectSubblocksTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports) {
    stream_ixs_ = config.stream_ixs;
    return ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>) != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
  }

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
    input_ = ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>);
    if (input_ == nullptr) return VIMO_RC_ERROR;
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{this}));
    return VIMO_RC_OK;
  }

  const TimeSubblocks& subblocks() const { return output_; }

 private:
  struct Capture {
    DetectSubblocksTask* task;
  };
  [[nodiscard]] static bool run_(const Capture& c) {
    DetectSubblocksTask& t = *c.task;
    return t.input_ != nullptr && detect_subblocks<T>(*t.input_, t.stream_ixs_, t.work_, t.output_);
  }

  std::vector<uint64_t> stream_ixs_;
  const audio::BlockOf<T>* input_ = nullptr;
  SubblockWork<T> work_;
  TimeSubblocks output_;
};

using DetectSubblocksFloat = DetectSubblocksTask<36, float>;
using DetectSubblocksInt = DetectSubblocksTask<37, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::awc
