#pragma once
// Transparent waveform coding: one scale factor per stream and subblock from
// the subblock's RMS, its prediction gain and the quality of the current pass
// of the bit-rate search; and the summary of those scale factors that tells
// the search whether another pass can change anything.

#include <cstdint>
#include <vector>

#include "v3denc/core/async/job.h"
#include "v3denc/task/awc/compute_coefficients_task.h"
#include "v3denc/task/awc/scale_factor.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::zu {

namespace awc {

// The scale factor of a subblock with RMS `rms` and prediction gain `gain`
// at quality `quality` (dB) for a 16- or 24-bit stream; false for another
// bit depth.
[[nodiscard]] bool scale_factor_of(float rms, double gain, float quality, uint32_t bit_depth, ScaleFactor& out);

class ScaleFactors : public AnyOutput<ScaleFactors_MyOutput> {
 public:
  static constexpr size_t kIndex = 39;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Computes the block's scale factors at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  Config config_;
  const TimeSubblocks* subblocks_ = nullptr;
  const lpc::ComputeCoefficientsOutput* coefficients_ = nullptr;
  const audio::RMS_MyOutput* rms_ = nullptr;
  const RootFinder_MyOutput* quality_ = nullptr;
};

}  // namespace awc

namespace details {

// What the waveform and perceptual flat-state tasks share: the summary of a
// pass's scale-factor levels and the comparison with the previous pass of
// the same block.
class FlatState {
 public:
  struct MyOutput {
    std::vector<uint64_t> scale_factors;  // every level, stream by stream, subblock by subblock
    uint8_t all_zero = 0;
    uint8_t all_silent = 0;
    uint8_t any_silent = 0;
    uint8_t unchanged = 0;
  };

  const MyOutput& value() const { return value_; }

 protected:
  // Binds the block range and the quality; false when either is missing.
  [[nodiscard]] bool bind_(const PortSet& ports);
  // Drops the history when the block changed; false without a range.
  [[nodiscard]] bool start_pass_();
  // Publishes the current list and flags and compares them with the
  // previous pass (the levels are in value_ already).
  void finish_pass_();

  const time::Range* range_ = nullptr;
  const RootFinder_MyOutput* quality_ = nullptr;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);

 private:
  time::Range block_{};
  bool has_previous_ = false;
  float previous_quality_ = 0.0f;
  MyOutput previous_;
};

}  // namespace details

namespace awc {

class FlatState : public details::FlatState {
 public:
  static constexpr size_t kIndex = 38;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  const ScaleFactors_MyOutput* scale_factors_ = nullptr;
};

}  // namespace awc
}  // namespace vimo::v3denc::v1::task::zu
