#include "comp/zu/pwc/frame_transform.h"

#include <cmath>

namespace vimo::zu::pwc {

namespace {

float scale_of(uint64_t n) { return static_cast<float>(2.0 * std::sqrt(2.0) / static_cast<double>(n)); }

}  // namespace

int FrameTransform::configure(const memory::Manager& manager, Kind kind) {
  if (configured_) return 1;
  if (windows_.initialize(kLongWindowLength, kShortWindowLength, manager) != 0) return 1;
  kind_ = kind;
  if (kind == Kind::cosine) {
    if (long_.configure(kLongWindowLength, scale_of(kLongWindowLength), manager) != 0) return 1;
    if (short_.configure(kShortWindowLength, scale_of(kShortWindowLength), manager) != 0) return 1;
  } else {
    if (long_sine_.configure(kLongWindowLength, scale_of(kLongWindowLength), manager) != 0) return 1;
    if (short_sine_.configure(kShortWindowLength, scale_of(kShortWindowLength), manager) != 0) return 1;
  }
  configured_ = true;
  return 0;
}

bool FrameTransform::transform_window(int32_t window_type, std::span<const float> samples, std::span<float> out) {
  if (!configured_ || window_type < 0 || window_type > 3) return false;
  const uint64_t n = window_length(window_type);
  const auto& w = windows_.windows[static_cast<size_t>(window_type)];
  if (samples.size() != n || out.size() != lines(window_type) || w.size() != n) return false;
  const float* x = samples.data();
  if (kind_ == Kind::sine)
    return window_type == 1 ? short_sine_.transform_windowed(x, w.data(), out)
                            : long_sine_.transform_windowed(x, w.data(), out);
  return window_type == 1 ? short_.transform_windowed(x, w.data(), out) : long_.transform_windowed(x, w.data(), out);
}

}  // namespace vimo::zu::pwc
