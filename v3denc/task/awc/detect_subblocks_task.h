/*
 * Finds transients in an audio block and writes the resulting subblock boundaries to the task's
 * own output. Float input is handled by one job that does all the work. Integer input is split by
 * stream: each job measures one row of shared state, and an atomic countdown picks the job that
 * combines the rows. append_jobs has to run for each block, since it sets the input pointer, the
 * rows and the countdown that the jobs rely on.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/std/debug_check.h"
#include "v3denc/task/audio/audio_tasks.h"
#include "v3denc/task/awc/subblock_detection.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::zu::awc {

// Cuts the block into subblocks at transients: one job per block, or on
// integers one job per stream, in stream order, that measures its stream;
// the last of them to finish combines the streams and cuts the block.
template <size_t I, class T>
class DetectSubblocksTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports) {
    stream_ixs_ = config.stream_ixs;
    // Just checks that an input is bound; append_jobs looks the pointer up again for each block.
    return ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>) != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
  }

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
    input_ = ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>);
    if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
    if constexpr (std::is_same_v<T, int32_t>) {
      // Must precede the jobs, which each fill one row of the state prepared here.
      if (!streamwise_.prepare(input_->range, stream_ixs_.size()))
        return VIMO_FAIL(VIMO_RC_ERROR, "stream-wise detection not prepared for the block");
      // Without streams no job would exist to bring the countdown to its end, so the block is
      // finished right here.
      if (stream_ixs_.empty()) return streamwise_.finish(output_) ? VIMO_RC_OK : VIMO_RC_ERROR;
      // Set before the first job is created, so no job can count down from a previous block's
      // value.
      left_.store(stream_ixs_.size(), std::memory_order_relaxed);
      for (uint64_t row = 0; row < stream_ixs_.size(); ++row)
        jobs.push_back(async::make_job<StreamCapture, &run_stream_>(ports_of(I).job_name, StreamCapture{this, row}));
    } else {
      jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{this}));
    }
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

  struct StreamCapture {
    DetectSubblocksTask* task;
    uint64_t row;
  };
  [[nodiscard]] static bool run_stream_(const StreamCapture& c) {
    DetectSubblocksTask& t = *c.task;
    // A failed measurement returns before the countdown, so the block is then not cut. With three
    // streams that succeed, fetch_sub returns 3, 2 and 1, and the job that gets 1 finishes.
    // Release publishes each job's row, and acquire lets the last job read them.
    if (t.input_ == nullptr || !t.streamwise_.measure(*t.input_, t.stream_ixs_[c.row], c.row)) return false;
    // The last stream's job sees every other row.
    return t.left_.fetch_sub(1, std::memory_order_acq_rel) != 1 || t.streamwise_.finish(t.output_);
  }

  std::vector<uint64_t> stream_ixs_;
  const audio::BlockOf<T>* input_ = nullptr;
  SubblockWork<T> work_;
  StreamwiseDetection streamwise_;
  std::atomic<uint64_t> left_{0};
  TimeSubblocks output_;
};

using DetectSubblocksFloat = DetectSubblocksTask<36, float>;
using DetectSubblocksInt = DetectSubblocksTask<37, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::awc
