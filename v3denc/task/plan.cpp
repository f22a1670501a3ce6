/*
 * Builds the list of plan entries and their inputs, and turns sample windows into relative block
 * numbers. An input starts with either offsets or a window; derive_stage_offsets fills in the
 * missing offsets through stage_offsets_of once the block size is known.
 */
#include "v3denc/task/plan.h"

#include <stdexcept>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task {

Plan::Entry& Plan::add(uint64_t id, DataType data_type) {
  if (entries_.size() >= entries_.max_size()) throw std::length_error("list too long");
  Entry& e = entries_.emplace_back();
  e.id = id;
  e.data_type = data_type;
  return e;
}

Plan::Entry& Plan::Entry::add_input(const Entry& producer, StageOffsets offsets) {
  // Copies the producer's id and data type as they are now; a later change to the producer's entry
  // does not reach this input.
  inputs.push_back({producer.id, producer.data_type, std::nullopt, std::move(offsets)});
  return *this;
}

Plan::Entry& Plan::Entry::add_time_input(const Entry& producer, SampleRange window) {
  inputs.push_back({producer.id, producer.data_type, window, std::nullopt});
  return *this;
}

std::optional<Plan::StageOffsets> stage_offsets_of(const Plan::SampleRange& window, uint64_t block_size) {
  // A zero divisor (or one above the block size) leaves no producer block
  // length to count in; refuse instead of dividing by zero.
  if (window.divisor == 0 || window.divisor > block_size) return std::nullopt;
  const uint64_t j = block_size / window.divisor;
  // Rounds up, since a partly touched block is needed whole. Block size 1024 with divisor 2 gives
  // j = 512; lookback 600 and lookahead 512 then give offsets -2 to 1. An empty window gives just
  // 0.
  const auto back = static_cast<int64_t>(window.lookback / j + (window.lookback % j != 0));
  const auto ahead = static_cast<int64_t>(window.lookahead / j + (window.lookahead % j != 0));
  Plan::StageOffsets offsets;
  for (int64_t o = -back; o <= ahead; ++o) offsets.insert(offsets.end(), o);
  return offsets;
}

vimo_ReturnCode_t Plan::derive_stage_offsets(uint64_t block_size) {
  for (auto& entry : entries_) {
    for (auto& input : entry.inputs) {
      // Offsets already present win, so a second call with another block size leaves them
      // unchanged.
      if (input.stage_offsets) continue;
      if (!input.sample_range) return VIMO_FAIL(VIMO_RC_ERROR, "an input has neither stage offsets nor a sample range");
      auto offsets = stage_offsets_of(*input.sample_range, block_size);
      if (!offsets)
        return VIMO_FAIL(VIMO_RC_ERROR, "an input's sample range gives no stage offsets for the block size");
      input.stage_offsets = std::move(offsets);
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::task
