#pragma once
// Decorrelating stream pairs before linear prediction, per subblock: the
// Angle tasks choose one quantised rotation per configured pair (inter-channel
// prediction on integer blocks, rotation on float blocks), the Process tasks
// apply them. The chosen rotations also travel to the waveform PDU so a
// decoder can undo them.

#include <cstdint>
#include <vector>

#include "comp/zu/pwc/rotation.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::zu {

// One coded rotation: a and b are positions in the task's stream list (a the
// reference or the stream that takes the principal component); angle is
// 15..30 or 32..47 for inter-channel prediction, 1..16 for rotation.
struct Rotation {
  uint64_t a = 0;
  uint64_t b = 0;
  uint32_t angle = 0;

  friend bool operator==(const Rotation&, const Rotation&) = default;
};

namespace pairs {

// Shared frame of the two Angle tasks. IsFloat selects the pair rotation
// (float samples) instead of the inter-channel prediction (32-bit samples).
template <size_t I, bool IsFloat>
class Angle {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;
  using Block = std::conditional_t<IsFloat, v1::audio::BlockFloat, v1::audio::BlockInt>;

  // Per subblock, the rotations in configured-pair order; the list of a
  // subblock stops at the first pair not worth rotating.
  struct MyOutput {
    std::vector<std::vector<Rotation>> subblocks;
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }

 private:
  struct Capture {
    Angle* task;
    uint64_t subblock;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  Config config_;
  const Block* input_ = nullptr;
  const TimeSubblocks* subblocks_ = nullptr;
  ::vimo::zu::pca::AngleTable table_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

// Shared frame of the two Process tasks over the matching Angle output.
template <size_t I, bool IsFloat>
class Process {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;
  using Block = std::conditional_t<IsFloat, v1::audio::BlockFloat, v1::audio::BlockInt>;
  using Angles = typename Angle<IsFloat ? 56 : 49, IsFloat>::MyOutput;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const Block& block() const { return output_; }

 private:
  // Rotations write both streams of a pair together: one job per subblock.
  // A prediction writes only its second stream from the two inputs, so the
  // integer task runs one job per two stream positions, in stream order,
  // over every subblock: job k writes positions 2k and 2k + 1 only, as the
  // coefficients' job k reads them.
  struct Capture {
    Process* task;
    uint64_t index;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  [[nodiscard]] static bool run_positions_(const Capture& c);

  StreamIxs stream_ixs_;
  const Block* input_ = nullptr;
  const TimeSubblocks* subblocks_ = nullptr;
  const Angles* angles_ = nullptr;
  Block output_;
  // The output's streams in no list are all zero.
  bool unlisted_zero_ = false;
};

}  // namespace pairs

namespace icp {
using Angle = pairs::Angle<49, false>;
using Process = pairs::Process<50, false>;
}  // namespace icp

namespace pca {
using Angle = pairs::Angle<56, true>;
using Process = pairs::Process<57, true>;
}  // namespace pca

}  // namespace vimo::v3denc::v1::task::zu
