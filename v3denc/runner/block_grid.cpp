/*
 * Places a block schedule that counts from zero at an origin and a sample rate, and converts
 * between positions, block indices and ranges. A position goes through locate, which rescales it
 * to the grid's rate and subtracts the origin; block_of turns the resulting index back into a
 * range and then into the position's rate. Queries return a stored status that is not OK before
 * writing any output.
 */
#include "v3denc/runner/block_grid.h"

namespace vimo::v3denc::v1::time {

vimo_ReturnCode_t BlockGrid::set_block_size(const BlockGridConfig& config) {
  // Rate and origin are replaced even when the schedule then rejects the size.
  sample_rate_ = config.sample_rate;
  origin_ = config.origin;
  return schedule_.set_block_size(config.size, config.alternating);
}

vimo_ReturnCode_t BlockGrid::block_size(uint64_t& out) const {
  if (status_ != VIMO_RC_OK) return status_;
  out = schedule_.block_size();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockGrid::base_block_size(uint64_t& out) const {
  if (status_ != VIMO_RC_OK) return status_;
  return schedule_.base_block_size(out);
}

vimo_ReturnCode_t BlockGrid::get(std::pair<uint64_t, uint64_t>& out) const {
  if (status_ != VIMO_RC_OK) return status_;
  out = {schedule_.block_size(), sample_rate_};
  return VIMO_RC_OK;
}

std::optional<uint64_t> BlockGrid::sample_rate() const {
  if (status_ != VIMO_RC_OK) return std::nullopt;
  return sample_rate_;
}

vimo_ReturnCode_t BlockGrid::range_of_block(Range& out, int64_t index) const {
  if (status_ != VIMO_RC_OK) return status_;
  vpm::v1::model::BlockRange block{};
  if (const auto rc = schedule_.block(block, index); rc != VIMO_RC_OK) return rc;
  // The schedule knows nothing of the origin: with origin 10, its block 800..1202 becomes
  // 810..1212.
  out = {block.start + origin_, block.end + origin_, sample_rate_};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockGrid::position_in_grid(int64_t& d, const Position& p) const {
  const auto rescaled = p.rescale(sample_rate_);
  if (const auto* rc = std::get_if<vimo_ReturnCode_t>(&rescaled)) return *rc;
  // Negative before the origin: position 6 with origin 7 gives -1.
  d = std::get<Position>(rescaled).position - origin_;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockGrid::locate(int64_t& index, const Position& p) const {
  if (status_ != VIMO_RC_OK) return status_;
  // set_status can mark a grid OK that never got a size, so the status alone does not rule out
  // zero.
  if (schedule_.block_size() == 0) return VIMO_RC_ERROR;
  int64_t d = 0;
  if (const auto rc = position_in_grid(d, p); rc != VIMO_RC_OK) return rc;
  return schedule_.index_of(index, d);
}

vimo_ReturnCode_t BlockGrid::block_index(int64_t& out, const Position& p) const { return locate(out, p); }

vimo_ReturnCode_t BlockGrid::block_of(Range& out, const Position& p) const {
  int64_t index = 0;
  if (const auto rc = locate(index, p); rc != VIMO_RC_OK) return rc;
  Range block;
  if (const auto rc = range_of_block(block, index); rc != VIMO_RC_OK) return rc;
  if (!block.to_rate(out, p.sample_rate)) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::time
