#pragma once
// The transparent coder's channel pairs: per subblock, a pair of the unit
// whose streams are almost fully correlated (|rho| >= 0.99) is rotated in
// place onto its principal axis by one of 16 angles (k pi / 64), so that
// the first stream of the item carries the principal component and the
// second what little is left. Weaker pairs stay as they are.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/encoder/pdu/generation/awc.h"
#include "comp/zu/encoder/planner/plan.h"
#include "comp/zu/encoder/planner/solutions.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {

using PairItem = pdu::generation::awc::PcaPair;

inline constexpr double kMinimumCorrelation = 0.99;

// The item for the pair (positions p and q of streams a and b, n samples
// each) and, when it is taken, the rotation of a and b in place; an empty
// item leaves both untouched. False when the angle cannot be estimated.
[[nodiscard]] bool rotate_pair(float* a, float* b, uint64_t n, uint64_t p, uint64_t q, std::optional<PairItem>& item);

// Every subblock's pairs into its "krif_icc_data" entry of the cache. False
// when a pair's position lies outside the unit's stream order, its stream is
// missing from a subblock, the streams differ in length or an angle fails.
[[nodiscard]] bool rotate_unit_pairs(std::vector<FloatStreams>& subblocks, const planner::UnitPlan& unit,
                                     SolutionSet::Cache& cache);

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
