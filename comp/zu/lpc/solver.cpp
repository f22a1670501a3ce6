/*
 * Builds the predictor one order at a time, computing each matrix row from the row above it. A
 * reflection coefficient of magnitude 1 or more ends the recursion early, and that still counts as
 * success. On this path coefficients and order_reached are written only after the last check that
 * can fail, so a failed solve leaves both alone.
 */
#include "comp/zu/lpc/solver.h"

#include <algorithm>
#include <cmath>

namespace vimo::zu::lpc {

bool Solver::solve(const std::vector<double>& r) {
  if (r.empty()) return false;
  const uint64_t p = r.size() - 1;

  if (r[0] == 0.0) {
    coefficients.assign(p, 0.0);
    reflection_coefficients.assign(p, 0.0);
    order_reached = 0;
    return true;
  }

  reflection_coefficients.resize(p, 0.0);
  rows = p;
  cols = p;
  // The capacity is exactly p * p after the first solve of order p.
  if (!matrix.reserve(p * p)) return false;
  if (!matrix.resize(p * p)) return false;
  // Reused storage still holds rows of an earlier solve, and an early stop copies a last row it
  // never wrote.
  std::fill(matrix.begin(), matrix.end(), 0.0);

  errors.resize(p + 1);
  errors[0] = r[0];

  double* m = matrix.data();
  uint64_t reached = p;
  for (uint64_t i = 0; i < p; ++i) {
    const double* prev = i == 0 ? nullptr : m + (i - 1) * p;
    double s = 0.0;
    for (uint64_t j = 0; j < i; ++j) s += prev[j] * r[i - j];
    if (errors[i] == 0.0) return false;
    const double k = (r[i + 1] - s) / errors[i];
    if (std::fabs(k) >= 1.0) {
      reached = i;
      break;
    }
    reflection_coefficients[i] = k;
    double* row = m + i * p;
    row[i] = k;
    for (uint64_t j = 0; j < i; ++j) row[j] = prev[j] - prev[i - 1 - j] * k;
    errors[i + 1] = (1.0 - k * k) * errors[i];
  }

  // Always the last row: an early stop leaves it zero (no prediction).
  coefficients.resize(p);
  if (p > 0) std::copy(m + (p - 1) * p, m + p * p, coefficients.begin());
  std::fill(coefficients.begin() + static_cast<std::ptrdiff_t>(reached), coefficients.end(), 0.0);
  // The resize above kept old entries, so those past the stop are cleared here.
  std::fill(reflection_coefficients.begin() + static_cast<std::ptrdiff_t>(reached), reflection_coefficients.end(), 0.0);
  order_reached = reached;
  return true;
}

}  // namespace vimo::zu::lpc
