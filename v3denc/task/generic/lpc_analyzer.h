#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "v3denc/task/generic/lpc_solver.h"
#include "v3denc/task/generic/scalar_quantizer.h"

namespace vimo::zu::lpc {

// The 64 reflection-coefficient levels, ascending: +-tanh(k / 8) as stored in
// single precision.
const std::array<float, 64>& reflection_levels();

// Windowed LPC analysis of one stream: Hann window, autocorrelation,
// Levinson-Durbin, then the 64-level quantiser of the reflection
// coefficients. One analyser per stream, reused block after block.
class Analyzer {
 public:
  Analyzer();

  // False when the frame is shorter than the order or the recursion could
  // not be solved (a frame must not silently inherit the previous
  // frame's coefficients).
  bool compute(const int32_t* samples, uint64_t n, uint64_t order);
  bool compute(const float* samples, uint64_t n, uint64_t order);

  const std::vector<double>& reflection_coefficients() const { return reflection_; }
  double prediction_gain() const { return prediction_gain_; }
  const std::vector<double>& window() const { return window_; }
  const std::vector<double>& autocorrelation() const { return autocorrelation_; }
  const Solver& solver() const { return solver_; }
  ScalarQuantizer64& quantizer() { return quantizer_; }

  // Quantiser indices of the last analysis, one per reflection coefficient;
  // false when the quantiser has no thresholds.
  bool quantize(std::vector<int32_t>& indices);

 private:
  template <typename T>
  bool compute_(const T* samples, uint64_t n, uint64_t order);
  void prepare_window_(uint64_t n);

  std::vector<double> window_;
  std::vector<double> windowed_;
  std::vector<double> autocorrelation_;
  Solver solver_;
  std::vector<double> reflection_;
  double prediction_gain_ = 1.0;
  ScalarQuantizer64 quantizer_;
};

}  // namespace vimo::zu::lpc
