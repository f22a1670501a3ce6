#pragma once
// The analysis front of the perceptual waveform coder: per 1024-sample frame
// the window sequence chosen from the transient decision, the power spectra
// of the analysis windows, the masking threshold of every stream and the
// threshold of a group of streams (the largest of its streams' per band).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/perceptual/model.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/power_spectrum.h"
#include "comp/zu/pwc/window_modes.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/pwc/spectrum.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/transient/decision.h"

namespace vimo::v3denc::v1::task::zu::pwc {

inline constexpr int32_t kLongWindow = ::vimo::zu::pwc::kLongWindow;
inline constexpr int32_t kEightShort = ::vimo::zu::pwc::kEightShortWindows;
inline constexpr int32_t kStartWindow = ::vimo::zu::pwc::kStartWindow;
inline constexpr int32_t kStopWindow = ::vimo::zu::pwc::kStopWindow;

struct AnalysisWindow {
  time::Range range{};
  uint8_t transient = 0;  // any transient flag inside the range
  int64_t tonality_step = 0;
};

// Transient flags over `range`, read where the decisions hold them: pieces
// in time order, each a part of one decision's flags, that tile the range;
// no pieces means no flag anywhere. The pointers stay valid while the
// decisions are not changed, which holds while the reading task runs.
struct FlagPieces {
  struct Piece {
    int64_t start = 0;
    int64_t stop = 0;
    const float* flags = nullptr;  // the flag at `start`
  };
  time::Range range{};
  std::vector<Piece> pieces;
};

// The window type after `previous` for the flags of a frame starting at f;
// -1 for a previous type outside 0..3.
int32_t next_window_type(int32_t previous, const FlagPieces& flags, int64_t f);

class TransformSubblocker {
 public:
  static constexpr size_t kIndex = 78;
  using Config = SpecAlternative<kIndex>;
  // The previous frame's window type, following the blocks across stages.
  struct State {
    std::optional<int32_t> previous;
  };
  std::shared_ptr<State> state;

  struct MyOutput {
    v1::audio::BlockFloat audio;  // the block and 1024 samples of look-ahead
    std::vector<int32_t> window_types;
    std::vector<std::vector<time::Range>> transform_windows;
    std::vector<std::vector<AnalysisWindow>> analysis_windows;
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  // The job's work, run directly by tests.
  [[nodiscard]] bool run();

 private:
  Config config_;
  uint64_t frames_ = 0;
  const time::Range* range_ = nullptr;
  FlagPieces flags_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

class PowerSpectrum {
 public:
  static constexpr size_t kIndex = 74;
  using Config = SpecAlternative<kIndex>;
  // Per stream position, per frame: one 1024-line spectrum per analysis window.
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
  std::vector<std::unique_ptr<::vimo::zu::pwc::PowerSpectrum>> kernels_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

class PerceptualModel {
 public:
  static constexpr size_t kIndex = 73;
  using Config = SpecAlternative<kIndex>;
  // The models follow the blocks in order whichever stage analyses them, so
  // the thresholds do not depend on the number of stages.
  struct State {
    std::vector<std::unique_ptr<::vimo::zu::perceptual::Model>> models;
    std::vector<std::vector<float>> line_thresholds;
  };
  std::shared_ptr<State> state;

  // Per stream position, per frame: windows x bands thresholds.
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
  ::vimo::zu::pwc::BandLayout layout_;
  bool configured_ = false;
  const TransformSubblocker::MyOutput* windows_ = nullptr;
  const PowerSpectrum::MyOutput* power_ = nullptr;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

class GroupMaskingThreshold {
 public:
  static constexpr size_t kIndex = 70;
  using Config = SpecAlternative<kIndex>;
  struct Frame {
    int32_t window_type = 0;
    SpectrumArray<float> thresholds;  // windows x bands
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
  const TransformSubblocker::MyOutput* windows_ = nullptr;
  const PerceptualModel::MyOutput* model_ = nullptr;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

// The largest band count of a frame of this rate and resolution: long bands
// or both short window groups.
uint64_t threshold_capacity(uint64_t sample_rate, int32_t resolution);

}  // namespace vimo::v3denc::v1::task::zu::pwc
