/*
 * Predicts one stream of a pair from the other and subtracts the prediction in place.
 * predict_unit_pairs hands each pair to predict_pair through for_each_unit_pair, which stores the
 * resulting items in the cache. Pairs run in plan order on the same buffers, so a later pair sees
 * what an earlier one changed.
 */
#include "comp/zu/encoder/model/waveform_coding/autoregressive/icc.h"

#include <cmath>
#include <memory>
#include <utility>

#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/icp/pair_prediction.h"
#include "comp/zu/pwc/rotation.h"

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

bool predict_pair(int32_t* first, uint64_t first_bits, int32_t* second, uint64_t second_bits, uint64_t n, uint64_t p,
                  uint64_t q, uint64_t second_n, std::optional<pdu::generation::awc::PcaPair>& item) {
  item.reset();
  if (first_bits > 32 || second_bits > 32) return false;
  // A first stream of 16 bits and a second of 24 give 1/256, which puts both on one scale for the
  // angle.
  const double scale = std::ldexp(1.0, static_cast<int>(first_bits) - static_cast<int>(second_bits));
  const pca::PairAngle estimate = pca::angle_of_pair(first, std::min(n, second_n), second, scale);
  if (!estimate.ok) return false;
  const std::optional<icp::PairChoice> choice = icp::choose(estimate.angle, estimate.correlation);
  if (!choice) return true;
  pdu::generation::awc::PcaPair made{p, q, choice->angle};
  // Positions, samples and widths swap together, so that from here on first predicts second.
  if (choice->swap) {
    std::swap(made.a, made.b);
    std::swap(first, second);
    std::swap(first_bits, second_bits);
  }
  // Lengths matter only once samples are subtracted; a pair that gets no item passes even when
  // they differ.
  if (n != second_n) return false;
  int64_t factor = 0;
  if (!icp::aligned_factor(made.angle, static_cast<uint32_t>(first_bits), static_cast<uint32_t>(second_bits), factor))
    return false;
  icp::predict(first, second, second, n, factor);
  // Set last, so a failure leaves the item empty.
  item = made;
  return true;
}

uint64_t icc_data_key(uint64_t subblock) { return keys::icc_data(subblock); }

bool predict_unit_pairs(std::vector<IntStreams>& subblocks, const planner::UnitPlan& unit, SolutionSet::Cache& cache) {
  return for_each_unit_pair(subblocks, unit, cache, [](auto& x, auto& y, uint64_t p, uint64_t q, auto& item) {
    return predict_pair(x.data(), x.bit_depth(), y.data(), y.bit_depth(), x.size(), p, q, y.size(), item);
  });
}

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
