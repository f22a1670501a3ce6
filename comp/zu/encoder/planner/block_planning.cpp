// One block of the planner: the metadata updates, delayed by the encoder's
// delay when there is one, brought into the configuration, and the block's
// stream switch, block state and dynamic-range control.

#include <vector>

#include "comp/vpm/copy.h"
#include "comp/zu/encoder/planner/planner.h"
#include "core/std/debug_check.h"

namespace vimo::zu::encoder::planner {

vimo_ReturnCode_t Planner::plan_block(std::span<const vimo_vpm_v1_Update_t> updates) {
  std::span<const vimo_vpm_v1_Update_t> block_updates = updates;
  if (blocker_ != nullptr) {
    // Copies and the updates read back from the blocker live as long as
    // this call, in one block of the planner's pool that goes back whole
    // when the call ends: once the pool has learnt a block's size, no call
    // touches the heap.
    const memory::Manager call_manager = block_pool_.acquire();
    if (!call_manager) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the block");
    if (block_count_ == 0) {
      // The first block's settings are seen from time 0, without the
      // programmes' values, which arrive with the delayed updates.
      uint64_t leading = 0;
      while (leading < updates.size() && updates[leading].time == 0) ++leading;
      std::vector<vimo_vpm_v1_Update_t> copies(leading);
      for (uint64_t i = 0; i < leading; ++i) {
        if (!vpm::v1::copy_update(copies[i], updates[i], call_manager))
          return VIMO_FAIL(VIMO_RC_ERROR, "a leading update could not be copied");
        for (auto& program : copies[i].programs) {
          const uint32_t reference = program.reference;
          program = {};
          program.reference = reference;
        }
      }
      VIMO_RETURN_IF_ERROR(blocker_->push_range(copies.data(), copies.data() + copies.size(), 0));
      blocker_offset_ = delay_.samples;
    }
    VIMO_RETURN_IF_ERROR(
        blocker_->push(updates.data(), updates.size(), static_cast<int64_t>(blocker_offset_.value_or(0))));
    blocker_offset_ = config_.header.block_size;
    vimo_vpm_v1_Update_t* read = nullptr;
    uint64_t count = 0;
    VIMO_RETURN_IF_ERROR(blocker_->read(&read, &count, config_.header.block_size, call_manager));
    block_updates =
        read == nullptr ? std::span<const vimo_vpm_v1_Update_t>{} : std::span<const vimo_vpm_v1_Update_t>(read, count);
  }
  const uint32_t subblocks =
      requested_subblocks_ == 0 || requested_subblocks_ > UINT8_MAX ? 1 : static_cast<uint32_t>(requested_subblocks_);
  if (!metadata_.apply_block(config_, block_updates, subblocks, ids_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the block's updates could not be applied");

  if (stream_switch_valid_) {
    config_.header.stream_switch = {1, stream_switch_.x};
    if (!stream_switch_.next()) {
      stream_switch_valid_ = false;
      config_.header.stream_switch.valid = 0;
    }
  }
  if (block_count_ >= delay_.blocks) {
    if (!names_.refresh(config_)) return VIMO_FAIL(VIMO_RC_ERROR, "the names could not be refreshed");
    extensions_.advance(config_);
  }
  if (add_dynamic_range_control_ && !add_dynamic_range_control(config_, manager_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the dynamic range control could not be added");
  total_samples_ += config_.header.block_size;
  ++block_count_;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::encoder::planner
