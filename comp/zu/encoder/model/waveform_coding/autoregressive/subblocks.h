#pragma once
// Cutting a unit's block into subblocks for the autoregressive coders:
// segments of about 20 ms, each split at a 10 ms frame boundary where the
// signal jumps (peak more than 5 times, or mean energy more than 30 times,
// the frame before), so that an attack starts a new predictor. Subblocks are
// views over the signal's samples: writing them writes the signal.

#include <cstdint>
#include <vector>

#include "comp/zu/stream/streams.h"

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

// Work areas of one detection, kept by the model from unit to unit.
template <typename T>
struct FrameWork {
  std::vector<T> peaks;
  std::vector<double> energies;
  std::vector<uint64_t> boundaries;
};

// The segment and frame grid of a block.
struct FrameGrid {
  uint64_t segments = 0;
  double segment_length = 0.0;
  uint64_t frames_per_segment = 0;
  double frame_length = 0.0;
  uint64_t frames() const { return segments * frames_per_segment; }
};

// The grid of a block of `block_size` samples at `sample_rate`; empty for
// an empty block or a rate that is not positive.
FrameGrid frame_grid(uint64_t block_size, double sample_rate);

// Fills `out` with the subblocks of `signal` in time order (their count is
// out.size() afterwards; the collections are reused). False, with `out`
// empty, when `listed_streams` differs from the signal's stream count, the
// grid is empty or a view cannot be made. The subblocks always cover the
// whole block.
template <typename T>
[[nodiscard]] bool detect_subblocks(streams::details::Streams<T, uint64_t>& signal, uint64_t listed_streams,
                                    FrameWork<T>& work, std::vector<streams::details::Streams<T, uint64_t>>& out);

extern template bool detect_subblocks<int32_t>(streams::details::Streams<int32_t, uint64_t>&, uint64_t,
                                               FrameWork<int32_t>&,
                                               std::vector<streams::details::Streams<int32_t, uint64_t>>&);
extern template bool detect_subblocks<float>(streams::details::Streams<float, uint64_t>&, uint64_t, FrameWork<float>&,
                                             std::vector<streams::details::Streams<float, uint64_t>>&);

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
