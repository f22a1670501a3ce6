#pragma once
// Inter-channel prediction of the lossless coder: per subblock, for every
// channel pair of the unit, the share of one stream that the other predicts
// (tangent of the pair's quantised principal angle, at most 45 degrees) is
// subtracted in place, so that the linear prediction that follows sees the
// residual. The items a subblock keeps tell a decoder how to add it back.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/encoder/planner/plan.h"
#include "comp/zu/encoder/planner/solutions.h"
#include "comp/zu/encoder/pdu/generation/awc.h"

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

// The prediction items of one subblock: positions in the unit's stream
// order of the predicting (a) and the predicted (b) stream, angle 15 to 47
// but not 31.
using IccItems = std::vector<pdu::generation::awc::PcaPair>;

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

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
