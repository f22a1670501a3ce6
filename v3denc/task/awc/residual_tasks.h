#pragma once
// Linear-prediction residuals per stream and subblock, from the quantised
// reflection coefficients of the coefficient task. Lossless: integer
// prediction, residual = sample - prediction. Transparent: noise-shaped
// quantisation of the prediction error on the reconstructed signal; the
// residuals are the quantiser indices. Both publish the same output.

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/zu/lpc/predictor.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/awc/compute_coefficients_task.h"
#include "v3denc/task/awc/scale_factor.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::zu::lpc {

// The residual block (per-stream property: the stream's bit depth) and, per
// stream index and subblock, the reflection indices actually used.
struct ComputeErrorsOutput {
  v1::audio::BlockInt residuals;
  std::vector<std::vector<std::vector<uint32_t>>> coefficients;
};

class ComputeErrors : public AnyOutput<ComputeErrorsOutput> {
 public:
  static constexpr size_t kIndex = 54;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  struct Capture {
    ComputeErrors* task;
    uint64_t stream_ix;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  Config config_;
  const v1::audio::BlockInt* input_ = nullptr;
  const time::Range* range_ = nullptr;
  const TimeSubblocks* subblocks_ = nullptr;
  const ComputeCoefficientsOutput* coefficients_ = nullptr;
  std::vector<std::unique_ptr<::vimo::zu::lpc::lossless::Encoder>> encoders_;
};

class ComputeErrorsNL : public AnyOutput<ComputeErrorsOutput> {
 public:
  static constexpr size_t kIndex = 55;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  struct Capture {
    ComputeErrorsNL* task;
    uint64_t stream_ix;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  Config config_;
  const v1::audio::BlockFloat* input_ = nullptr;
  const time::Range* range_ = nullptr;
  const TimeSubblocks* subblocks_ = nullptr;
  const ComputeCoefficientsOutput* coefficients_ = nullptr;
  const awc::ScaleFactors_MyOutput* scale_factors_ = nullptr;
  std::vector<std::unique_ptr<::vimo::zu::lpc::transparent::Encoder>> encoders_;
  std::vector<float> zeros_;  // the input of silent subblocks
};

// The quantiser step of a scale factor for a stream of `bit_depth` bits (at
// least 16): in full-scale units and in integer sample units. False for a
// code above 256 or a precision other than 0 and 1.
[[nodiscard]] bool step_of(const awc::ScaleFactor& sf, uint32_t bit_depth, float& step, int32_t& int_step);

}  // namespace vimo::v3denc::v1::task::zu::lpc
