#pragma once
// What the quantised reflection coefficients of one stream really predict:
// the FIR predictor from the indices, run over the subblock's samples with
// the history of the unit's earlier subblocks, and the ratio of signal to
// prediction-error energy. One calculator per unit and stream, kept for the
// whole encode.

#include <cstdint>
#include <span>
#include <vector>

namespace vimo::zu::encoder::model::waveform_coding::transparent {

class PredictionGainCalculator {
 public:
  explicit PredictionGainCalculator(uint64_t order) : order_(order), history_(order, 0.0f) {}

  uint64_t order() const { return order_; }

  // The linear gain (sum x^2 / sum e^2, 1 when both are 0) of the predictor
  // of `indices` (0..63, at most 16) on x. The first subblock of a unit
  // starts from a silent history and leaves its first `order` samples out of
  // both sums. False for more than 16 indices, an index above 63, or a first
  // subblock not longer than the order (the skip then stays pending).
  [[nodiscard]] bool evaluate(std::span<const float> x, std::span<const int32_t> indices, bool first_subblock,
                              double& gain);

  // The predictor of the last evaluation, a_1 .. a_p.
  std::span<const float> coefficients() const { return coefficients_; }

 private:
  uint64_t order_;
  std::vector<float> coefficients_;
  std::vector<float> history_;  // the last `order` samples, oldest first
  std::vector<float> window_;   // history then the subblock
  bool skip_ = false;
};

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
