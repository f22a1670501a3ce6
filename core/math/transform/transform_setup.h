#pragma once
// Set-up of the lapped transform and of its power-of-two real FFT: sizes,
// window and scale. The transforms themselves run in the coders.

#include <cstdint>
#include <optional>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::transform {

class Fft {
 public:
  Fft() : work_(memory::Manager::heap()), table_(memory::Manager::heap()), index_table_(memory::Manager::heap()) {}

  // n must be a power of two of at least 2; 1 for another length or when
  // the manager cannot allocate (arrays then partly sized).
  vimo_ReturnCode_t initialize(uint64_t n, std::optional<float> scale, const memory::Manager& manager);

  uint64_t length() const { return n_; }
  uint64_t half_length() const { return half_; }
  float scale() const { return scale_; }
  const vector::Dynamic<float>& work() const { return work_; }
  const vector::Dynamic<float>& table() const { return table_; }
  const vector::Dynamic<int32_t>& index_table() const { return index_table_; }

  // The real DFT of `a` (length() floats, in place) on this set-up's tables;
  // false when the set-up has not succeeded. The scale is the caller's.
  [[nodiscard]] bool forward(float* a);

 private:
  uint64_t n_ = 0;
  uint64_t half_ = 0;
  float scale_ = 1.0F;
  vector::Dynamic<float> work_;
  vector::Dynamic<float> table_;
  vector::Dynamic<int32_t> index_table_;
};

class Mdct {
 public:
  Mdct() : window_(memory::Manager::heap()), first_(memory::Manager::heap()), second_(memory::Manager::heap()) {}

  // N coefficients over frames of 2N samples; the FFT gets length 2N and the
  // scale. Non-zero when the FFT or an allocation fails.
  vimo_ReturnCode_t initialize(uint64_t n, std::optional<float> scale, const memory::Manager& manager);

  uint64_t size() const { return n_; }
  uint64_t frame_length() const { return n2_; }
  const Fft& fft() const { return fft_; }
  const vector::Dynamic<float>& window() const { return window_; }
  const vector::Dynamic<float>& buffer() const { return first_; }
  const vector::Dynamic<float>& frame_buffer() const { return second_; }
  // The owning coder runs the transform on these.
  Fft& fft() { return fft_; }
  vector::Dynamic<float>& buffer() { return first_; }
  vector::Dynamic<float>& frame_buffer() { return second_; }

 private:
  uint64_t n_ = 0;
  uint64_t n2_ = 0;
  vector::Dynamic<float> window_;
  Fft fft_;
  vector::Dynamic<float> first_;   // N samples
  vector::Dynamic<float> second_;  // 2N samples
};

}  // namespace vimo::zu::transform
