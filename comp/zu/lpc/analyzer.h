#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/lpc/scalar_quantizer.h"
#include "comp/zu/lpc/solver.h"
#include "core/std/return_code.h"

namespace vimo::zu::lpc {

// The 64 reflection-coefficient levels, ascending: +-tanh(k / 8) as stored in
// single precision.
const std::array<float, 64>& reflection_levels();

// The number of recursion stages an analysis keeps from the solver's last
// solve of `order`: the order it reached when the solve succeeded. A solve
// that met a zero prediction error counts as an early stop before the stage
// that drove the error to zero, just as a stage whose |k| reaches 1 does: the
// stages before it are kept and their last error gives the gain. Empty when
// the solver could not run at all (no matrix storage).
std::optional<uint64_t> kept_stages(const Solver& solver, bool solved, uint64_t order);

// The analysis window. Hann reaches zero at both ends, so a lone sample at
// the edge of a frame counts as silence; Hamming keeps 0.08 there.
enum class Window { hann, hamming };

// Windowed LPC analysis of one stream: a symmetric window, autocorrelation,
// Levinson-Durbin, then the 64-level quantiser of the reflection
// coefficients. One analyser per stream, reused block after block. The
// integer coders analyse with Hann; the float coders of the core encoder
// with Hamming.
class Analyzer {
 public:
  explicit Analyzer(Window shape = Window::hann);

  // Reflection coefficients and prediction gain of one frame. A recursion
  // that stops early, also on a zero prediction error, keeps the stages
  // before the stop and zeros the rest. Fails with 10 (out of data) for a
  // frame that is empty or shorter than the order and with 8 when the
  // solver gets no memory; a failed frame never inherits the previous
  // frame's coefficients silently, as the caller sees the failure.
  [[nodiscard]] vimo_ReturnCode_t compute(const int32_t* samples, uint64_t n, uint64_t order);
  [[nodiscard]] vimo_ReturnCode_t compute(const float* samples, uint64_t n, uint64_t order);
  // first.compute(a, na, order) and second.compute(b, nb, order) with the
  // same results, in half the time of the lag sums: those of one frame wait
  // on their own additions, and two frames' sums share one pass.
  [[nodiscard]] static std::array<vimo_ReturnCode_t, 2> compute_two(Analyzer& first, const int32_t* a, uint64_t na,
                                                                    Analyzer& second, const int32_t* b, uint64_t nb,
                                                                    uint64_t order);
  [[nodiscard]] static std::array<vimo_ReturnCode_t, 2> compute_two(Analyzer& first, const float* a, uint64_t na,
                                                                    Analyzer& second, const float* b, uint64_t nb,
                                                                    uint64_t order);

  const std::vector<double>& reflection_coefficients() const { return reflection_; }
  double prediction_gain() const { return prediction_gain_; }
  const std::vector<double>& window() const { return window_; }
  Window window_shape() const { return shape_; }
  const std::vector<double>& autocorrelation() const { return autocorrelation_; }
  const Solver& solver() const { return solver_; }
  ScalarQuantizer64& quantizer() { return quantizer_; }

  // Quantiser indices of the last analysis, one per reflection coefficient;
  // false when the quantiser has no thresholds.
  bool quantize(std::vector<int32_t>& indices);

 private:
  template <typename T>
  vimo_ReturnCode_t compute_(const T* samples, uint64_t n, uint64_t order);
  template <typename T>
  static std::array<vimo_ReturnCode_t, 2> compute_two_(Analyzer& first, const T* a, uint64_t na, Analyzer& second,
                                                       const T* b, uint64_t nb, uint64_t order);
  // The windowed frame; false when every product is 0.
  template <typename T>
  bool apply_window_(const T* samples, uint64_t n);
  // No prediction: zero coefficients, gain 1.
  void silence_(uint64_t order);
  // Coefficients and gain from the autocorrelation.
  vimo_ReturnCode_t solve_(uint64_t order);
  void prepare_window_(uint64_t n);

  // Windows of the lengths analysed before the current one.
  static constexpr size_t kSpareWindows = 6;

  Window shape_;
  std::vector<double> window_;
  std::vector<std::vector<double>> spare_windows_;
  std::vector<double> windowed_;
  std::vector<double> autocorrelation_;
  Solver solver_;
  std::vector<double> reflection_;
  double prediction_gain_ = 1.0;
  ScalarQuantizer64 quantizer_;
};

}  // namespace vimo::zu::lpc
