/*
 * Keeps running byte and duration totals for each stream id and derives peak and average rates
 * from them in bits per second. A stream has to be registered before blobs can be counted against
 * it. Registration also settles the shared sample rate and block format, and both calls raise
 * shared maxima that last until clear().
 */
#include "v3denc/encoder/stream_registry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comp/base/zu/block_size.h"

namespace vimo::v3denc::v1::encoder {

namespace {

// Casting a double beyond the uint32_t range is undefined, so large values saturate; the negated
// test also sends NaN to 0.
uint32_t to_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace

bool StreamRegistry::register_stream(uint64_t id, const time::BlockGrid& grid, uint32_t target) {
  std::pair<uint64_t, uint64_t> size_rate{};
  if (grid.get(size_rate) != VIMO_RC_OK) return false;
  const auto size = static_cast<uint32_t>(size_rate.first);
  const auto rate = static_cast<uint32_t>(size_rate.second);
  const uint32_t size_id = ::vimo::zu::schema::block_size_to_id(size, grid.alternating());
  if (!common_set_) {
    common_ = {};
    common_.sample_rate = rate;
    common_.block_size = size;
    common_.block_size_id = size_id;
    common_set_ = true;
  } else if (common_.sample_rate != rate || common_.block_size != size || common_.block_size_id != size_id) {
    return false;
  }
  // Reached only once the format matches, so a rejected stream leaves no entry behind.
  auto& entry = entries_[id];
  entry.figures = {target, 0, 0};
  common_.highest_target = std::max(common_.highest_target, target);
  return true;
}

bool StreamRegistry::record_blob(uint64_t id, uint64_t bytes, const time::Range& range) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || range.sample_rate == 0 || range.stop <= range.start) return false;
  auto& entry = it->second;
  // The duration is taken in single precision, as the stream's announced
  // figures have always been computed.
  const double seconds =
      static_cast<double>(static_cast<float>(range.stop - range.start) / static_cast<float>(range.sample_rate));
  entry.bytes += bytes;
  entry.seconds += seconds;
  // The peak is taken per blob and rounded up, the average over the totals and truncated: 1000
  // then 500 bytes, each over 24000 samples at 48000 Hz, give a peak of 16000 and an average of
  // 12000.
  entry.figures.peak = std::max(entry.figures.peak, to_u32(std::ceil(8.0 * static_cast<double>(bytes) / seconds)));
  entry.figures.average = to_u32(8.0 * static_cast<double>(entry.bytes) / entry.seconds);
  if (!common_set_) return false;
  common_.highest_peak = std::max(common_.highest_peak, entry.figures.peak);
  return true;
}

std::optional<StreamRegistry::Figures> StreamRegistry::figures(uint64_t id) const {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.figures;
}

std::optional<StreamRegistry::Common> StreamRegistry::common() const {
  if (!common_set_) return std::nullopt;
  return common_;
}

void StreamRegistry::clear() {
  entries_.clear();
  common_ = {};
  common_set_ = false;
}

}  // namespace vimo::v3denc::v1::encoder
