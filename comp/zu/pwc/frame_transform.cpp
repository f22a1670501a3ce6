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
  scratch_.set_manager(manager);
  if (!scratch_.resize(kLongWindowLength)) return 1;
  configured_ = true;
  return 0;
}

bool FrameTransform::transform_window(int32_t window_type, std::span<const float> samples, std::span<float> out) {
  if (!configured_ || window_type < 0 || window_type > 3) return false;
  const uint64_t n = window_length(window_type);
  const auto& w = windows_.windows[static_cast<size_t>(window_type)];
  if (samples.size() != n || out.size() != lines(window_type) || w.size() != n) return false;
  float* p = scratch_.data();
  for (uint64_t i = 0; i < n; ++i) p[i] = samples[i] * w[i];
  if (kind_ == Kind::sine) return window_type == 1 ? short_sine_.transform(p, out) : long_sine_.transform(p, out);
  return window_type == 1 ? short_.transform(p, out) : long_.transform(p, out);
}

}  // namespace vimo::zu::pwc
