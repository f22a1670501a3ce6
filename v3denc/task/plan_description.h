#pragma once

#include <string_view>
#include <vector>

#include "v3denc/task/plan.h"
#include "v3denc/task/spec.h"

namespace vimo::naft {
class Scope;
}

namespace vimo::v3denc::v1::task {

// One entry as node "Spec": id, type and configuration, one "Dependency" per
// input, then "State".
void describe_entry(const Plan::Entry& entry, naft::Scope& parent);

// Leaf "type" and the configuration subtree of the chosen task type. Types
// whose configuration writer comes with their coding step write "type" alone.
void describe_spec(const Spec& spec, naft::Scope& scope);

// Shared sub-writers; an empty name writes no "name" leaf.
void describe_stream_ixs(const StreamIxs& ixs, naft::Scope& scope, std::string_view name = {});
void describe_ixs(const StreamIxs& ixs, naft::Scope& scope, std::string_view name = {});
void describe_ix_pairs(const IxPairs& pairs, naft::Scope& scope, std::string_view name = {});
void describe_bed_variants(const std::vector<::vimo::vpm::v1::model::BedVariant>& pairs, naft::Scope& scope,
                           std::string_view name = {});
void describe_sample_range(const Plan::SampleRange& range, naft::Scope& scope);
void describe_stage_offsets(const Plan::StageOffsets& offsets, naft::Scope& scope);

}  // namespace vimo::v3denc::v1::task
