/*
 * Keeps one row of values per stream, with a value for each multiple of a period inside a
 * half-open range, and maps sample rates to such a period. Changes of range, period or stream list
 * all end in size_listed_(), which zeroes the listed rows, unless the new input or the resulting
 * positions equal the old.
 */
#include "v3denc/core/data/grid_block.h"

#include <algorithm>

#include "core/audio/frame_arithmetic.h"

namespace vimo::v3denc::v1::data {

namespace {
using ::vimo::frames::ceil_div;
}  // namespace

bool GridBlock::set_range(const time::Range& range) {
  if (range == range_) return true;
  range_ = range;
  rebuild(period_);
  return true;
}

void GridBlock::rebuild(uint64_t period) {
  period_ = period;
  spare_.clear();
  // No positions for period 0, nor for one above INT64_MAX, which the cast below could not
  // represent.
  if (period != 0 && period <= static_cast<uint64_t>(INT64_MAX)) {
    const auto a = static_cast<int64_t>(period);
    // Both ends round up, so start is included and stop is not: 100 to 480 at 160 gives k = 1 and
    // 2, positions 160 and 320.
    for (int64_t k = ceil_div(range_.start, a), k1 = ceil_div(range_.stop, a); k < k1; ++k) spare_.push_back(k * a);
  }
  if (spare_ == positions_) return;
  // Swapping keeps the old buffer as scratch space for the next rebuild.
  positions_.swap(spare_);
  size_listed_();
}

bool GridBlock::set_streams(const std::vector<uint64_t>& streams) {
  if (streams == streams_) return true;
  streams_ = streams;
  if (!streams_.empty()) {
    const uint64_t highest = *std::max_element(streams_.begin(), streams_.end());
    // Rows are indexed by stream number, so the highest one decides the table's size; it never
    // shrinks.
    if (values_.size() < highest + 1) values_.resize(highest + 1);
  }
  size_listed_();
  return true;
}

void GridBlock::size_listed_() {
  for (uint64_t s : streams_) {
    if (s >= values_.size()) values_.resize(s + 1);
    values_[s].assign(positions_.size(), 0);
  }
}

}  // namespace vimo::v3denc::v1::data

namespace vimo::v3denc::v1::lfe {

vimo_ReturnCode_t default_resample_factor(uint64_t sample_rate, uint64_t& factor) {
  switch (sample_rate) {
    case 16000:
      factor = 40;
      break;
    case 24000:
    case 32000:
      factor = 80;
      break;
    case 44100:
    case 48000:
      factor = 160;
      break;
    case 88200:
    case 96000:
      factor = 320;
      break;
    case 176400:
    case 192000:
      factor = 640;
      break;
    default:
      factor = 0;
      return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::lfe
