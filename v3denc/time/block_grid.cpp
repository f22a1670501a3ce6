/*
 * Converts block indices to sample ranges and positions back to block indices, on a grid of equal
 * blocks or of blocks whose sizes alternate in a repeating cycle of five. set_block_size supplies
 * the size, rate and origin that the queries work from, and the queries give no result while
 * status_ is not VIMO_RC_OK. block_of chains both directions: it locates the index, then builds
 * that block's range.
 */
#include "v3denc/time/block_grid.h"

#include <array>

namespace vimo::v3denc::v1::time {

namespace {

// One alternating schedule: five slots that repeat every `cycle` samples.
struct Schedule {
  uint64_t stored;
  uint64_t base;
  int64_t cycle;
  std::array<int64_t, 5> sizes;
  // Running sums of sizes, starting at 0; the last offset plus the last size must equal cycle, or
  // neighbouring cycles would overlap or leave gaps.
  std::array<int64_t, 5> offsets;
};

constexpr std::array<Schedule, 3> kSchedules{{
    {402, 400, 2002, {400, 400, 402, 400, 400}, {0, 400, 800, 1202, 1602}},
    {802, 800, 4004, {800, 802, 800, 802, 800}, {0, 800, 1602, 2402, 3204}},
    {1602, 1600, 8008, {1602, 1602, 1600, 1602, 1602}, {0, 1602, 3204, 4804, 6406}},
}};

// Matches only the larger, stored size, so it relies on set_block_size having replaced a base size
// first; 800 finds nothing here, 802 does.
const Schedule* schedule_of(uint64_t stored) {
  for (const auto& s : kSchedules)
    if (s.stored == stored) return &s;
  return nullptr;
}

// Rounds down where C++ division truncates toward zero, so blocks before the origin are numbered
// correctly: -1 / 5 is 0, but floor_div(-1, 5) is -1.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

vimo_ReturnCode_t BlockGrid::set_block_size(const BlockGridConfig& config) {
  block_size_ = config.size;
  sample_rate_ = config.sample_rate;
  alternating_ = config.alternating;
  origin_ = config.origin;
  if (alternating_) {
    for (const auto& s : kSchedules) {
      // Either size of a schedule selects it, and both end up as the stored one: 800 and 802 both
      // leave 802 in block_size_.
      if (block_size_ == s.base || block_size_ == s.stored) {
        block_size_ = s.stored;
        return VIMO_RC_OK;
      }
    }
    return VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE;
  }
  if (block_size_ == 0) return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockGrid::block_size(uint64_t& out) const {
  if (status_ != VIMO_RC_OK) return status_;
  out = block_size_;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockGrid::base_block_size(uint64_t& out) const {
  if (status_ != VIMO_RC_OK) return status_;
  if (!alternating_) {
    out = block_size_;
    return VIMO_RC_OK;
  }
  const Schedule* s = schedule_of(block_size_);
  if (s == nullptr) return VIMO_RC_ERROR;
  out = s->base;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockGrid::get(std::pair<uint64_t, uint64_t>& out) const {
  if (status_ != VIMO_RC_OK) return status_;
  out = {block_size_, sample_rate_};
  return VIMO_RC_OK;
}

std::optional<uint64_t> BlockGrid::sample_rate() const {
  if (status_ != VIMO_RC_OK) return std::nullopt;
  return sample_rate_;
}

vimo_ReturnCode_t BlockGrid::range_of_block(Range& out, int64_t index) const {
  if (status_ != VIMO_RC_OK) return status_;
  if (block_size_ == 0) return VIMO_RC_ERROR;
  int64_t start = 0;
  int64_t length = 0;
  if (!alternating_) {
    length = static_cast<int64_t>(block_size_);
    start = index * length;
  } else {
    const Schedule* s = schedule_of(block_size_);
    if (s == nullptr) return VIMO_RC_ERROR;
    const int64_t c = floor_div(index, 5);
    // Flooring keeps k within 0 to 4 for negative indices too. With 802 stored, index -1 gives c =
    // -1 and k = 4, so start is -4004 + 3204 = -800 and the 800 samples end right at the origin.
    const auto k = static_cast<size_t>(index - 5 * c);
    start = c * s->cycle + s->offsets[k];
    length = s->sizes[k];
  }
  out = {start + origin_, start + origin_ + length, sample_rate_};
  return VIMO_RC_OK;
}

// The origin counts samples at the grid's rate, so p is rescaled before the subtraction.
vimo_ReturnCode_t BlockGrid::position_in_grid(int64_t& d, const Position& p) const {
  const auto rescaled = p.rescale(sample_rate_);
  if (const auto* rc = std::get_if<vimo_ReturnCode_t>(&rescaled)) return *rc;
  d = std::get<Position>(rescaled).position - origin_;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockGrid::locate(int64_t& index, const Position& p) const {
  if (status_ != VIMO_RC_OK) return status_;
  if (block_size_ == 0) return VIMO_RC_ERROR;
  int64_t d = 0;
  if (const auto rc = position_in_grid(d, p); rc != VIMO_RC_OK) return rc;
  if (!alternating_) {
    index = floor_div(d, static_cast<int64_t>(block_size_));
    return VIMO_RC_OK;
  }
  const Schedule* s = schedule_of(block_size_);
  if (s == nullptr) return VIMO_RC_ERROR;
  const int64_t c = floor_div(d, s->cycle);
  const int64_t f = d - c * s->cycle;
  // Finds the last slot starting at or before f; offset 0 ends the search at k = 0. With 802
  // stored, d = 1601 falls in slot 1 and d = 1602 in slot 2.
  int64_t k = 4;
  while (k > 0 && f < s->offsets[static_cast<size_t>(k)]) --k;
  index = 5 * c + k;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockGrid::block_index(int64_t& out, const Position& p) const { return locate(out, p); }

vimo_ReturnCode_t BlockGrid::block_of(Range& out, const Position& p) const {
  int64_t index = 0;
  if (const auto rc = locate(index, p); rc != VIMO_RC_OK) return rc;
  Range block;
  if (const auto rc = range_of_block(block, index); rc != VIMO_RC_OK) return rc;
  // The range is built at the grid's rate but handed back at the rate of p.
  if (!block.to_rate(out, p.sample_rate)) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::time
