#pragma once

#include <cstdint>
#include <vector>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::lpc {

// Levinson-Durbin recursion from an autocorrelation sequence r0 .. rp to the
// predictor a1 .. ap (x[t] ~ sum aj x[t-j]), its reflection coefficients and
// the prediction error power of every order. Buffers are kept between
// solves, so repeated solves of the same or a lower order allocate nothing.
class Solver {
 public:
  Solver() : matrix(memory::Manager::heap()) {}
  explicit Solver(memory::Manager manager) : matrix(std::move(manager)) {}

  // `r` holds n >= 1 values (order n - 1); an empty sequence returns false.
  // False when the matrix cannot be allocated or an error power is exactly
  // zero; then `coefficients` and `order_reached` keep their values.
  bool solve(const std::vector<double>& r);

  uint64_t rows = 0;
  uint64_t cols = 0;
  vector::Dynamic<double> matrix;  // row i: the predictor of order i + 1
  std::vector<double> coefficients;
  std::vector<double> reflection_coefficients;
  std::vector<double> errors;
  uint64_t order_reached = 0;
};

}  // namespace vimo::zu::lpc
