#pragma once
// Inter-channel prediction of the lossless coder: per subblock, for every
// channel pair of the unit, the share of one stream that the other predicts
// (tangent of the pair's quantised principal angle, at most 45 degrees) is
// subtracted in place, so that the linear prediction that follows sees the
// residual. The items a subblock keeps tell a decoder how to add it back.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/encoder/pdu/generation/awc.h"
#include "comp/zu/encoder/planner/plan.h"
#include "comp/zu/encoder/planner/solutions.h"

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

// The prediction items of one subblock: positions in the unit's stream
// order of the predicting (a) and the predicted (b) stream, angle 15 to 47
// but not 31.
// The pair loop of both autoregressive coders: for every subblock, its
// "krif_icc_data" entry of the cache is emptied and receives the item that
// per_pair(x, y, p, q, item) makes for each pair of the unit (positions p
// and q of the unit's stream order, streams x and y of the subblock). False
// when a position lies outside the stream order, a stream is missing from
// a subblock or per_pair fails (subblocks before keep their items).
template <typename S, typename PerPair>
[[nodiscard]] bool for_each_unit_pair(std::vector<S>& subblocks, const planner::UnitPlan& unit,
                                      SolutionSet::Cache& cache, PerPair&& per_pair);

// The decision for the pair (first = position p, second = position q) and,
// when it is worth it, the prediction applied to the predicted stream. An
// empty item means none was made. False for streams of different lengths,
// a failed angle estimate or bit depths above 32.
[[nodiscard]] bool predict_pair(int32_t* first, uint64_t first_bits, int32_t* second, uint64_t second_bits, uint64_t n,
                                uint64_t p, uint64_t q, uint64_t second_n,
                                std::optional<pdu::generation::awc::PcaPair>& item);

// Every subblock's pairs; each subblock's items go into the cache under
// its "krif_icc_data" key. False when a pair's stream is missing from a
// subblock or its decision fails (subblocks before keep their items).
[[nodiscard]] bool predict_unit_pairs(std::vector<IntStreams>& subblocks, const planner::UnitPlan& unit,
                                      SolutionSet::Cache& cache);

// "krif_icc_data" of subblock j; defined with the other keys.
uint64_t icc_data_key(uint64_t subblock);

template <typename S, typename PerPair>
bool for_each_unit_pair(std::vector<S>& subblocks, const planner::UnitPlan& unit, SolutionSet::Cache& cache,
                        PerPair&& per_pair) {
  for (uint64_t j = 0; j < subblocks.size(); ++j) {
    // The previous unit's list when nobody holds it, storage included.
    auto& items = cache.template reuse<vimo_zu_schema_pdu_awc_SubblockICC_t>(icc_data_key(j));
    items.clear();
    items.reserve(unit.pca_pairs.size());
    for (const auto& [p, q] : unit.pca_pairs) {
      if (p >= unit.stream_order.size() || q >= unit.stream_order.size()) return false;
      auto* x = subblocks[j].get(unit.stream_order[p]);
      auto* y = subblocks[j].get(unit.stream_order[q]);
      if (x == nullptr || y == nullptr) return false;
      std::optional<pdu::generation::awc::PcaPair> item;
      if (!per_pair(*x, *y, p, q, item)) return false;
      if (item) items.push_back(*item);
    }
  }
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
