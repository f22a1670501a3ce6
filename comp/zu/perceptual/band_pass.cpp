/*
 * Chooses where a frame's analysis windows lie and turns the power spectrum of one window into
 * band thresholds. The model steps run in a fixed order, each working on what the earlier ones
 * left in the model. Since the model also carries tonality and previous thresholds between calls,
 * windows must be passed in time order.
 */
#include "comp/zu/perceptual/band_pass.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vimo::zu::perceptual {

namespace {

constexpr std::array<AnalysisWindow, 1> kLong{{{0, 2048, 1024.0F}}};
// The second window starts 960 - 448 = 512 samples after the first, so the two overlap by 128.
constexpr std::array<AnalysisWindow, 2> kShort{{{448, 640, 512.0F}, {960, 640, 512.0F}}};
constexpr std::array<AnalysisWindow, 1> kStart{{{0, 1600, 576.0F}}};
constexpr std::array<AnalysisWindow, 1> kStop{{{448, 1600, 1472.0F}}};

}  // namespace

// The spans point at constants with static storage, so they stay valid after the call.
std::span<const AnalysisWindow> analysis_windows(int32_t window_type) {
  switch (window_type) {
    case 0:
      return kLong;
    case 1:
      return kShort;
    case 2:
      return kStart;
    case 3:
      return kStop;
    default:
      return {};
  }
}

bool window_band_thresholds(Model& model, const float* power, uint64_t window_length, float tonality_step,
                            bool transient, bool short_frame, const pwc::BandLayout& layout, std::vector<float>& lines,
                            std::span<float> out) {
  const uint64_t bands = short_frame ? layout.short_bands : layout.long_bands;
  // These checks come before any model step, so a refused call leaves the model's carried state
  // unchanged.
  if (model.length() != 1024 || window_length == 0 || out.size() != bands || power == nullptr) return false;
  const auto edges = short_frame ? layout.short_edges_x8 : layout.long_edges;
  if (edges.size() != bands + 1) return false;
  // Every line is written by the model.
  lines.resize(1024);
  // Ratio of 2048 to the window length: 1 for 2048, 1.28 for 1600 and 3.2 for 640 samples. Rounded
  // for the spreading step below, it becomes 1, 1 and 3.
  const double m = 2.0 * 1024.0 / static_cast<double>(window_length);
  model.track_tonality(power, tonality_step, m);
  model.extract_tonal_components(power, m);
  model.masking_threshold();
  model.normalise_threshold();
  if (transient) model.temporal_decay();
  // A long band reads one line: only those lines are computed.
  if (short_frame) model.line_thresholds(lines.data());
  model.spread_tonal_maxima(static_cast<uint64_t>(std::llround(m)));
  for (uint64_t j = 0; j < bands; ++j) {
    if (!short_frame) {
      out[j] = model.line_threshold(edges[j]);
    } else {
      // The edges are already on the 1024-line grid and must rise strictly, as the minimum of an
      // empty band has no line to read.
      out[j] = 8.0F * *std::min_element(lines.begin() + static_cast<int64_t>(edges[j]),
                                        lines.begin() + static_cast<int64_t>(edges[j + 1]));
    }
  }
  return true;
}

}  // namespace vimo::zu::perceptual
