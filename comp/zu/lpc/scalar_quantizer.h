#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu {

// Maps a value to the nearest of N ascending levels by comparing it with the
// midpoints between neighbours. The level table is the caller's and must
// outlive the quantiser.
template <size_t N>
class ScalarQuantizer {
  static_assert(N >= 2, "a quantiser needs at least two levels");

 public:
  explicit ScalarQuantizer(const float* levels) : ScalarQuantizer(levels, memory::Manager::heap()) {}
  ScalarQuantizer(const float* levels, memory::Manager manager)
      : first_(levels), last_(levels + N), thresholds_(std::move(manager)), chosen_(levels) {
    if (!thresholds_.resize(N - 1)) return;
    for (size_t j = 0; j + 1 < N; ++j) {
      // The single-precision sum, widened, then halved.
      const float sum = levels[j] + levels[j + 1];
      thresholds_[j] = static_cast<double>(sum) / 2.0;
    }
    ready_ = true;
  }

  // False when the thresholds could not be allocated: such a quantiser has
  // no answer, and quantize reports that instead of choosing level 0.
  [[nodiscard]] bool ready() const { return ready_; }

  // Index = number of thresholds <= x; a value on a threshold takes the upper
  // level and NaN the last one.
  [[nodiscard]] bool quantize(float x) {
    if (!ready_) return false;
    const double v = x;
    const double* t = thresholds_.data();
    // The upper bound without branches on the value (a search's branches
    // are mispredicted about every other step): `at` moves to the last
    // threshold <= v seen so far, the step halving. NaN compares false
    // everywhere, so it runs off the end.
    const double* at = t;
    for (size_t length = N - 1; length > 1;) {
      const size_t half = length / 2;
      at = v < at[half] ? at : at + half;
      length -= half;
    }
    chosen_ = first_ + (at - t) + (v < *at ? 0 : 1);
    return true;
  }

  uint32_t index() const { return static_cast<uint32_t>(chosen_ - first_); }
  float level() const { return *chosen_; }
  const float* levels() const { return first_; }
  const vector::Dynamic<double>& thresholds() const { return thresholds_; }

 private:
  const float* first_;
  const float* last_;
  vector::Dynamic<double> thresholds_;
  const float* chosen_;
  bool ready_ = false;
};

using ScalarQuantizer64 = ScalarQuantizer<64>;
using ScalarQuantizer257 = ScalarQuantizer<257>;

}  // namespace vimo::zu
