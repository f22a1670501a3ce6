#pragma once
// Attack detection as task types. Per set of streams two chains run side by
// side: the signal's envelope (EnvelopeFollower) and the envelope of its
// high-passed signal (HighPassEnvelopeFollower) each feed an
// EnvelopeDetector; the two detections are merged per stream
// (StreamDetectionCombiner, for the parametric channel coder) or into one
// decision over all streams (DetectionCombiner, for the perceptual coder's
// window switching).
//
// Look-back and look-ahead: the high-pass follower reads h samples on each
// side of its block (33 at 32 kHz, 50 at 44.1 and 48 kHz), the detector
// d + 1 envelope samples after it (d = 256, 352, 384). The plan connects
// every producer block that covers those ranges; before the signal's start
// the gathered samples read as silence.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comp/zu/transient/envelope.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"
#include "v3denc/task/transient/decision.h"
#include "v3denc/task/transient/detections.h"

namespace vimo::v3denc::v1::task::transient {

// Fills `wide` (its range and streams already set) over its whole range from
// the first input block that covers each position. A range starting before
// 0 reads silence up to the earliest input's start. 1 when a position is not
// covered, an input is null or the list is empty.
vimo_ReturnCode_t gather_blocks(std::span<void* const> inputs, v1::audio::BlockFloat& wide);

// Envelope of each configured stream of one input block.
class EnvelopeFollower {
 public:
  static constexpr size_t kIndex = 109;
  using Config = SpecAlternative<kIndex>;
  // The running envelope per stream index.
  using State = std::vector<float>;
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::audio::BlockFloat& block() const { return output_; }
  [[nodiscard]] bool run(uint64_t stream);

 private:
  Config config_;
  ::vimo::zu::transient::FollowerParams params_;
  const v1::audio::BlockFloat* input_ = nullptr;
  v1::audio::BlockFloat output_;
};

// Envelope of the high-passed signal of each configured stream over the
// block of the TimeRange input.
class HighPassEnvelopeFollower {
 public:
  static constexpr size_t kIndex = 110;
  using Config = SpecAlternative<kIndex>;
  using State = std::vector<float>;
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::audio::BlockFloat& block() const { return output_; }
  [[nodiscard]] bool run(uint64_t stream);

 private:
  Config config_;
  ::vimo::zu::transient::FollowerParams params_;
  uint64_t margin_ = 0;
  const time::Range* range_ = nullptr;
  std::map<uint64_t, ::vimo::zu::transient::HighPassFilter> filters_;
  v1::audio::BlockFloat wide_;
  v1::audio::BlockFloat high_;
  v1::audio::BlockFloat output_;
};

// Attack flags of each stream from its envelope (block and look-ahead).
class EnvelopeDetector {
 public:
  static constexpr size_t kIndex = 108;
  using Config = SpecAlternative<kIndex>;
  using State = std::vector<::vimo::zu::transient::EnvelopeDetector::State>;
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::transient::Detections& detections() const { return output_; }
  [[nodiscard]] bool run(uint64_t stream);

 private:
  Config config_;
  ::vimo::zu::transient::EnvelopeDetector detector_;
  const time::Range* range_ = nullptr;
  v1::audio::BlockFloat envelope_;
  v1::transient::Detections output_;
};

// Per stream: flagged where either detection is.
class StreamDetectionCombiner {
 public:
  static constexpr size_t kIndex = 111;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::transient::Detections& detections() const { return output_; }
  [[nodiscard]] bool run(uint64_t stream);

 private:
  Config config_;
  const v1::transient::Detections* a_ = nullptr;
  const v1::transient::Detections* b_ = nullptr;
  v1::transient::Detections output_;
};

// One decision over all configured streams: 1.0 where any stream of either
// detection is flagged.
class DetectionCombiner {
 public:
  static constexpr size_t kIndex = 107;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::transient::Decision& decision() const { return output_; }
  [[nodiscard]] bool run();

 private:
  Config config_;
  const v1::transient::Detections* a_ = nullptr;
  const v1::transient::Detections* b_ = nullptr;
  std::vector<uint8_t> any_;  // per sample: set in some stream of either detection
  v1::transient::Decision output_;
};

}  // namespace vimo::v3denc::v1::task::transient
