#pragma once
// Halves the sample rate of a set of streams with a fixed 95-tap half-band
// FIR. The input list holds the producer blocks around the current one, so
// the filter sees 47 samples on either side of the block.

#include <cstdint>
#include <vector>

#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"

namespace vimo::v3denc::v1::task::audio {

// y[c] = 0.5 x[c] + sum over odd k <= 47 of h_k (x[c - k] + x[c + k]), at the
// even positions c of [start, stop) of `work` (whose samples start at
// `work_start`); writes one output per centre.
void decimate_half_band(const float* work, int64_t work_start, int64_t start, int64_t stop, float* out);

class Decimate {
 public:
  static constexpr size_t kIndex = 15;
  static constexpr int64_t kReach = 47;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const v1::audio::BlockFloat& block() const { return output_; }

 private:
  struct Capture {
    uint64_t stream_ix;
    int64_t start;
    int64_t stop;
    Decimate* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  Config config_;
  const time::Range* range_ = nullptr;
  v1::audio::BlockFloat work_;
  v1::audio::BlockFloat output_;
};

}  // namespace vimo::v3denc::v1::task::audio
