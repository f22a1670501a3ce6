#pragma once
// One analysis window of a frame through the perceptual model, reduced to
// the masking threshold of every scale-factor band of the frame's window:
// a long band takes the threshold at its first line, a short band eight
// times the smallest line threshold it spans on the 1024-line grid (eight
// short windows share one analysis window).

#include <cstdint>
#include <span>
#include <vector>

#include "comp/zu/perceptual/model.h"
#include "comp/zu/pwc/band_tables.h"

namespace vimo::zu::perceptual {

// Where a frame's analysis windows lie, relative to the frame's first
// transform sample, with the tonality step each moves the peaks by and
// whether it covers a transient.
struct AnalysisWindow {
  uint64_t offset = 0;
  uint64_t length = 0;
  float tonality_step = 0.0F;
};

// The analysis windows of a frame of window type t (0 long, 1 eight short,
// 2 start, 3 stop): one window of 2048, 1600 or 1600 samples, or two of 640
// for eight short windows. Empty for another type.
std::span<const AnalysisWindow> analysis_windows(int32_t window_type);

// Runs one window's power spectrum (1024 values) through `model` and writes
// the band thresholds of the frame's window kind into `out` (long or short
// band count of `layout`). `lines` is scratch of 1024 values (written for a
// short frame only). False when the model or the output does not fit the
// layout.
[[nodiscard]] bool window_band_thresholds(Model& model, const float* power, uint64_t window_length, float tonality_step,
                                          bool transient, bool short_frame, const pwc::BandLayout& layout,
                                          std::vector<float>& lines, std::span<float> out);

}  // namespace vimo::zu::perceptual
