#pragma once
// Transient detection of the lossy model and the block switching it drives.
// Every stream's frame is delayed, searched for attacks (the full-band and
// the high-passed envelope, each against its own look-ahead) and delayed
// again so that the audio lines up with the flags; the flags of all streams
// of a unit are merged, and one decision per frame picks long, start, eight
// short or stop windows for every stream of the unit.

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "comp/zu/pwc/window_modes.h"
#include "comp/zu/transient/detector.h"

namespace vimo::zu::encoder::model::waveform_coding::lossy {

using pwc::kEightShortWindows;
using pwc::kLongWindow;
using pwc::kStartWindow;
using pwc::kStopWindow;

// Delays each stream's frames by D samples, continuing from its earlier
// frames; a stream seen for the first time gets D zeros in front of it.
class Delayer {
 public:
  explicit Delayer(uint64_t delay) : delay_(delay) {}
  uint64_t delay() const { return delay_; }
  // False when the stream's line cannot be allocated (x unchanged).
  [[nodiscard]] bool process(uint64_t stream, std::span<float> x);

 private:
  uint64_t delay_;
  std::unordered_map<uint64_t, std::vector<float>> lines_;
  std::vector<float> scratch_;
};

// The window mode of the frame whose transform the two-frame flag history
// covers, from the mode before it and the next frame's flags: its first 576
// are the decision's look-ahead beyond the transform.
class WindowDecision {
 public:
  static constexpr uint64_t kFrame = 1024;

  // Decides, keeps the mode, then shifts the new flags into the history.
  int32_t next_window_mode(std::span<const uint8_t> new_flags);
  int32_t previous() const { return previous_; }
  // The flags of the transform window (older frame, then newer frame).
  const std::array<uint8_t, 2 * kFrame>& history() const { return history_; }

 private:
  int32_t previous_ = kLongWindow;
  std::array<uint8_t, 2 * kFrame> history_{};
};

// One frame of a stream through its streaming attack detector (float
// samples at full scale 1): sets (ors in) a flag for every attack sample.
// The flags lag the input by the detector's latency. x, flags and scratch
// hold 1024 values; false for other sizes or a rate without a kernel. The
// detector's input buffer is sized on the first frame only.
[[nodiscard]] bool detect_attacks(vimo::transient::detector::Detector& detector, std::span<const float> x,
                                  std::span<uint8_t> flags, std::span<uint8_t> scratch);

}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
