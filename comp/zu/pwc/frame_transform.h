#pragma once
// The transform of one 1024-sample frame of the perceptual coder: a long,
// start or stop frame gives one window of 2048 samples and 1024 MDCT lines,
// an eight-short frame eight windows of 256 samples and 128 lines each.
// X[k] = s * sum_n w[n] x[n] cos(2 pi/N (n + 1/2 + N/4)(k + 1/2)) with
// s = 2 sqrt(2) / N. No overlap state is kept: the caller hands in every
// window's samples. The sine kind computes the MDST of the same windowed
// samples instead (sin for cos), which the bandwidth extension needs next
// to the MDCT.

#include <cstdint>
#include <span>

#include "core/math/transform/mdxt.h"
#include "core/math/transform/window_set.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::pwc {

inline constexpr uint64_t kLongWindowLength = 2048;
inline constexpr uint64_t kShortWindowLength = 256;

class FrameTransform {
 public:
  enum class Kind { cosine, sine };

  // Builds the windows and both transforms of the kind; 1 when an
  // allocation fails or the object was configured before.
  int configure(const memory::Manager& manager, Kind kind = Kind::cosine);

  // Lines per window and windows of a frame of this window type (1 = eight
  // short, any other = one long window).
  static uint64_t lines(int32_t window_type) { return window_type == 1 ? 128 : 1024; }
  static uint64_t windows(int32_t window_type) { return window_type == 1 ? 8 : 1; }
  static uint64_t window_length(int32_t window_type) {
    return window_type == 1 ? kShortWindowLength : kLongWindowLength;
  }

  // Transforms one window of type t (0..3): `samples` must hold exactly
  // window_length(t) values and `out` lines(t). False otherwise, for a type
  // outside 0..3, or before configure.
  [[nodiscard]] bool transform_window(int32_t window_type, std::span<const float> samples, std::span<float> out);

 private:
  // The process's shared windows, or (without memory for them) windows_.
  const filter_bank::lapped_transform::block_switching::window::SineSet* shared_windows_ = nullptr;
  filter_bank::lapped_transform::block_switching::window::SineSet windows_;
  frequency_transform::mdct::dct4_based::Forward long_;
  frequency_transform::mdct::dct4_based::Forward short_;
  frequency_transform::mdst::dst4_based::Forward long_sine_;
  frequency_transform::mdst::dst4_based::Forward short_sine_;
  Kind kind_ = Kind::cosine;
  bool configured_ = false;
};

}  // namespace vimo::zu::pwc
