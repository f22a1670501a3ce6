#pragma once
// Block switching of the perceptual coder: a frame is transformed with one
// long window (mode 0), eight short ones (1), or a start (2) or stop (3)
// window between the two. The mode follows from the previous one and the
// transient flags around the frame's transform (2048 samples from its first
// sample): after long or stop, a flag in [1600, 2624) starts a switch;
// after eight short, a flag in [448, 2624) keeps short windows, else stop;
// start is always followed by eight short.

#include <cstdint>

// A frame's window mode as the payload codes it: 0 long, 1 eight short, 2
// long-to-short, 3 short-to-long; the decoder refuses any other value.
typedef uint32_t vimo_filter_bank_lapped_transform_block_switching_window_Mode_t;

namespace vimo::zu::pwc {

inline constexpr int32_t kLongWindow = 0;
inline constexpr int32_t kEightShortWindows = 1;
inline constexpr int32_t kStartWindow = 2;
inline constexpr int32_t kStopWindow = 3;

// Positions relative to the first sample of the frame's transform.
inline constexpr int64_t kLongLookahead = 1600;
inline constexpr int64_t kShortLookahead = 448;
inline constexpr int64_t kDecisionEnd = 2624;

// The mode after `previous`; `any(from, to)` answers whether a flag is set in
// [from, to). -1 for a previous mode outside 0..3.
template <typename AnyFlag>
int32_t next_window_mode(int32_t previous, AnyFlag any) {
  switch (previous) {
    case kLongWindow:
    case kStopWindow:
      return any(kLongLookahead, kDecisionEnd) ? kStartWindow : kLongWindow;
    case kStartWindow:
      return kEightShortWindows;
    case kEightShortWindows:
      return any(kShortLookahead, kDecisionEnd) ? kEightShortWindows : kStopWindow;
    default:
      return -1;
  }
}

}  // namespace vimo::zu::pwc
