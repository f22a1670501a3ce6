#pragma once
// Power spectrum of a segment of samples for the perceptual model: the
// segment weighted by a periodic Hann window of its own length, zero-padded
// or cut to a transform length L, through the odd-time odd-frequency DFT
// X[k] = sum x_w[n] e^(-2 pi i (n + 1/2)(k + 1/2) / L), k < L/2, obtained
// from one DCT-IV and one DST-IV of L/2 points; P[k] = 2 |X[k]|^2 / (L E),
// E being the window's energy. Windows and transforms are built once per
// length and kept.

#include <complex>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/math/transform/dct4.h"

namespace vimo::zu::pwc {

class PowerSpectrum {
 public:
  struct Window {
    std::vector<float> values;
    double energy = 0.0;
  };
  struct TransformSet {
    uint64_t length = 0;
    uint64_t half = 0;
    float gain = 1.0F;
    // The folds of transforms longer than those folded on the stack.
    std::vector<float> difference, sum;
    frequency_transform::dct::type4::dft_based::details::DCT4 dct;
    frequency_transform::dst::type4::dft_based::details::DST4 dst;
  };

  PowerSpectrum() = default;
  // A copy would keep pointers into the original's tables; a move takes the
  // tables' entries with it.
  PowerSpectrum(const PowerSpectrum&) = delete;
  PowerSpectrum& operator=(const PowerSpectrum&) = delete;
  PowerSpectrum(PowerSpectrum&&) noexcept = default;
  PowerSpectrum& operator=(PowerSpectrum&&) noexcept = default;

  // out receives L/2 values. False, out untouched, for an odd L, an empty
  // segment or a length no transform can be built for.
  [[nodiscard]] bool compute(const float* first, const float* last, float* out, float* out_end, uint64_t length);

  // The window of length n, made on first use; none for n = 0 or without
  // memory.
  const Window* window_for(uint64_t n);
  // The transform set of length L, made on first use; none for an odd L or
  // a length the kernels reject (no entry is kept then).
  TransformSet* transform_for(uint64_t length);

  uint64_t window_count() const { return windows_.size(); }
  uint64_t transform_count() const { return transforms_.size(); }

 private:
  // By length, the process's windows or (past the shared lengths) own_windows_'s.
  std::unordered_map<uint64_t, const Window*> windows_;
  std::unordered_map<uint64_t, Window> own_windows_;
  std::unordered_map<uint64_t, TransformSet> transforms_;
  std::vector<float> work_;
  uint64_t last_segment_ = 0;
  const Window* last_window_ = nullptr;
  uint64_t last_length_ = 0;
  TransformSet* last_set_ = nullptr;
};

}  // namespace vimo::zu::pwc
