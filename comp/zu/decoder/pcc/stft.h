#pragma once
// The short-time transform of the parametric decoders: 1024-point frames of
// sine-windowed samples, hop 512. Analysis turns the last 1024 input samples
// into 513 complex bins (interleaved re, im; X[0] and X[512] real; imaginary
// parts in the e^(-i w n) convention); synthesis overlap-adds the inverse,
// so that unit gains give back the input 512 samples late.

#include <array>
#include <cstdint>

#include "comp/zu/decoder/tables.h"

namespace vimo::zu::decoder {

inline constexpr uint64_t kStftHop = 512;
inline constexpr uint64_t kStftBins = 513;
// 513 bins as 1026 floats.
using Spectrum = std::array<float, 2 * kStftBins>;

class StftAnalysis {
 public:
  // False without the table's unscaled window or forward transform.
  [[nodiscard]] bool initialize(const pxc::Table& table);
  // Spectrum of the previous and the given 512 samples; the given ones
  // become the history.
  [[nodiscard]] bool analyze(const float* input, Spectrum& out);
  const std::array<float, kStftHop>& history() const { return history_; }

 private:
  std::array<float, kStftHop> history_{};
  SharedPtr<pxc::SineWindow> window_;
  SharedPtr<pxc::Dft> dft_;
};

class StftSynthesis {
 public:
  [[nodiscard]] bool initialize(const pxc::Table& table);
  // 512 output samples from a spectrum (which is used as scratch).
  [[nodiscard]] bool synthesize(Spectrum& spectrum, float* out);
  const std::array<float, kStftHop>& overlap() const { return overlap_; }

 private:
  std::array<float, kStftHop> overlap_{};
  SharedPtr<pxc::SineWindow> window_;  // scaled
  SharedPtr<pxc::Dft> dft_;
};

// sin and cos of 2 pi t / 1024 from the quarter-wave table.
float table_sin(const table::Trigonometric<float>& t, uint32_t step);
float table_cos(const table::Trigonometric<float>& t, uint32_t step);

}  // namespace vimo::zu::decoder
