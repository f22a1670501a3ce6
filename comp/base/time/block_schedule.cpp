/*
 * Maps block indices to sample ranges and sample positions back to block indices by arithmetic on
 * one repeating cycle. set_block_size fills the cycle's sizes, start offsets and total length, and
 * the queries only read them. A cycle length of 0 marks a schedule that places no block, which is
 * also the state before the first call. Negative indices and positions work because the divisions
 * round down instead of toward zero.
 */
#include "comp/base/time/block_schedule.h"

#include <limits>

#include "comp/base/zu/block_size.h"
#include "core/audio/frame_arithmetic.h"
#include "core/std/debug_check.h"

namespace vimo::vpm::v1::model {
namespace {

using ::vimo::frames::floor_div;

}  // namespace

// The old cycle is cleared before anything is validated, so a refused size cannot leave the
// previous schedule answering queries.
vimo_ReturnCode_t BlockSchedule::set_block_size(uint64_t size, bool alternating) {
  size_ = size;
  alternating_ = alternating;
  slots_ = 0;
  sizes_ = {};
  offsets_ = {};
  cycle_ = 0;
  if (!alternating) {
    if (size == 0) return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
    // A size beyond the signed sample axis is accepted but places no block.
    if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return VIMO_RC_OK;
    slots_ = 1;
    sizes_[0] = static_cast<int64_t>(size);
    cycle_ = sizes_[0];
    return VIMO_RC_OK;
  }
  // The pairs and their patterns are the codec's block-size ids.
  const uint32_t id =
      size > UINT32_MAX ? zu::schema::kNoBlockSizeId : zu::schema::block_size_to_id(static_cast<uint32_t>(size), true);
  uint32_t pattern[5] = {};
  uint32_t count = 5;
  if (!zu::schema::is_alternating_block_size_id(id) || !zu::schema::block_size_pattern(pattern, count, id) ||
      count != 5)
    return VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE;
  size_ = zu::schema::block_size_of_id(id);
  slots_ = 5;
  for (uint32_t k = 0; k < 5; ++k) {
    // cycle_ doubles as the running sum: for 400/402 the offsets become 0, 400, 800, 1202, 1602
    // and the cycle ends at 2002.
    sizes_[k] = pattern[k];
    offsets_[k] = cycle_;
    cycle_ += pattern[k];
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockSchedule::base_block_size(uint64_t& out) const {
  // A fixed size is returned without the usable_() check, so even a refused 0 is reported with
  // VIMO_RC_OK.
  if (!alternating_) {
    out = size_;
    return VIMO_RC_OK;
  }
  if (!usable_()) return VIMO_FAIL(VIMO_RC_ERROR, "a block schedule without a usable block size");
  uint32_t pair[2] = {};
  uint32_t count = 2;
  if (!zu::schema::block_size_pair(pair, count, zu::schema::block_size_to_id(static_cast<uint32_t>(size_), true)))
    return VIMO_FAIL(VIMO_RC_ERROR, "no block size pair for the alternating block size");
  out = pair[0];
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockSchedule::cycled_block_(BlockRange& out, int64_t index) const {
  if (!usable_()) return VIMO_FAIL(VIMO_RC_ERROR, "a block schedule without a usable block size");
  // With 400/402, index -3 gives c = -1 and k = 2, so the block starts at -2002 + 800 = -1202 and
  // ends at -800.
  const int64_t c = floor_div(index, slots_);
  const auto k = static_cast<size_t>(index - c * slots_);
  const int64_t start = c * cycle_ + offsets_[k];
  out = {start, start + sizes_[k]};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockSchedule::index_of(int64_t& out, int64_t position) const {
  if (!usable_()) return VIMO_FAIL(VIMO_RC_ERROR, "a block schedule without a usable block size");
  const int64_t c = floor_div(position, cycle_);
  const int64_t f = position - c * cycle_;
  // Searches backwards for the last slot starting at or before f. With 400/402, position -801
  // gives c = -1 and f = 1201, hence slot 2 and index -3. usable_() has ensured at least one slot,
  // so the subtraction cannot wrap.
  uint32_t k = slots_ - 1;
  while (k > 0 && f < offsets_[k]) --k;
  out = c * slots_ + k;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockSchedule::block_containing(BlockRange& out, int64_t position) const {
  int64_t index = 0;
  if (const auto rc = index_of(index, position); rc != VIMO_RC_OK) return rc;
  return block(out, index);
}

}  // namespace vimo::vpm::v1::model
