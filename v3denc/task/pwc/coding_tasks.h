#pragma once
// The coding steps of the perceptual waveform coder after the analysis:
// scale factors from the group threshold at the quality of the current pass
// of the bit-rate search and their summary for the search, the MDCT of every
// frame, and the quantiser with the block's coded line counts.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/frame_transform.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/awc/scale_factor.h"
#include "v3denc/task/awc/scale_factor_tasks.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/pwc/analysis_tasks.h"
#include "v3denc/task/pwc/spectrum.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu::pwc {

// True for a rate with band tables (32000, 44100, 48000 Hz) and a
// resolution 0..2.
[[nodiscard]] bool has_band_layout(uint64_t sample_rate, int64_t resolution);

class ScaleFactors {
 public:
  static constexpr size_t kIndex = 76;
  using Config = SpecAlternative<kIndex>;
  struct Frame {
    SpectrumArray<int32_t> indices;  // window groups x bands, 0..256
    int32_t short_flag = 0;
  };
  struct MyOutput {
    std::vector<Frame> frames;
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // The whole work, at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }

 private:
  Config config_;
  uint64_t frames_ = 0;
  ::vimo::zu::pwc::BandLayout layout_;
  const GroupMaskingThreshold::MyOutput* thresholds_ = nullptr;
  const RootFinder_MyOutput* quality_ = nullptr;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

// Quality at or below this: the search has reached its floor.
inline constexpr float kQualityFloor = -3000.0F;

class FlatState : public details::FlatState {
 public:
  static constexpr size_t kIndex = 69;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  const ScaleFactors::MyOutput* scale_factors_ = nullptr;
};

class MDCT {
 public:
  static constexpr size_t kIndex = 71;
  using Config = SpecAlternative<kIndex>;
  // Per stream position, per frame: 1 x 1024 lines, or 8 x 128 for an
  // eight-short frame.
  struct MyOutput {
    SpectrumRows<float> streams;
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  [[nodiscard]] bool run(uint64_t position);

 private:
  Config config_;
  uint64_t frames_ = 0;
  const TransformSubblocker::MyOutput* windows_ = nullptr;
  std::vector<std::unique_ptr<::vimo::zu::pwc::FrameTransform>> transforms_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

class Quantizer {
 public:
  static constexpr size_t kIndex = 75;
  using Config = SpecAlternative<kIndex>;
  struct MyOutput {
    SpectrumRows<int32_t> streams;      // shaped like the spectra
    std::vector<uint64_t> coded_lines;  // per frame, over every stream
    std::vector<int32_t> short_flags;   // per frame
  };

  Quantizer() = default;
  Quantizer(const Quantizer&) = delete;
  Quantizer& operator=(const Quantizer&) = delete;

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  // Quantises one stream; the last stream of the block also finishes it.
  [[nodiscard]] bool run(uint64_t position);
  // The coded line count of every frame over all streams.
  [[nodiscard]] bool finish_block();

 private:
  [[nodiscard]] bool quantize_(uint64_t position);

  Config config_;
  uint64_t frames_ = 0;
  const SpectrumRows<float>* spectra_ = nullptr;  // PCA's output, or the MDCT's without one
  const ScaleFactors::MyOutput* scale_factors_ = nullptr;
  std::mutex mutex_;
  uint64_t pending_ = 0;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

}  // namespace vimo::v3denc::v1::task::zu::pwc
