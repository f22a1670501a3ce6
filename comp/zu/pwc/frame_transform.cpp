#include "comp/zu/pwc/frame_transform.h"

#include <cmath>
#include <mutex>
#include <new>

namespace vimo::zu::pwc {

namespace {

float scale_of(uint64_t n) { return static_cast<float>(2.0 * std::sqrt(2.0) / static_cast<double>(n)); }

using Windows = filter_bank::lapped_transform::block_switching::window::SineSet;

// The one window set every transform reads, built on first use and kept for
// the process (only read after that, by any thread): the streams' transforms
// of a block then find the same windows in cache instead of each its own
// copy. Null when memory is short; the transform then builds its own.
const Windows* shared_windows() {
  static std::once_flag once;
  static Windows* windows = nullptr;
  std::call_once(once, [] {
    auto* made = new (std::nothrow) Windows;
    if (made != nullptr && made->initialize(kLongWindowLength, kShortWindowLength, memory::Manager::heap()) != 0) {
      delete made;
      made = nullptr;
    }
    windows = made;
  });
  return windows;
}

}  // namespace

int FrameTransform::configure(const memory::Manager& manager, Kind kind) {
  if (configured_) return 1;
  shared_windows_ = shared_windows();
  if (shared_windows_ == nullptr && windows_.initialize(kLongWindowLength, kShortWindowLength, manager) != 0) return 1;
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
  const auto& w = (shared_windows_ != nullptr ? *shared_windows_ : windows_).windows[static_cast<size_t>(window_type)];
  if (samples.size() != n || out.size() != lines(window_type) || w.size() != n) return false;
  const float* x = samples.data();
  if (kind_ == Kind::sine)
    return window_type == 1 ? short_sine_.transform_windowed(x, w.data(), out)
                            : long_sine_.transform_windowed(x, w.data(), out);
  return window_type == 1 ? short_.transform_windowed(x, w.data(), out) : long_.transform_windowed(x, w.data(), out);
}

}  // namespace vimo::zu::pwc
