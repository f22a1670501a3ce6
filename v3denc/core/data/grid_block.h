#pragma once

#include <cstdint>
#include <vector>

#include "comp/base/time/range.h"
#include "core/std/return_code.h"

namespace vimo::v3denc::v1::data {

// Per-stream 32-bit values at every multiple of `period` inside a range: the
// LFE kept at every period-th sample.
class GridBlock {
 public:
  // Rebuilds the grid when start, stop or rate change.
  [[nodiscard]] bool set_range(const time::Range& range);
  // Positions for `period`; when they change, every listed stream's values
  // are resized to them and zeroed.
  void rebuild(uint64_t period);
  // A different list is stored and its streams sized and zeroed; streams no
  // longer listed keep their values.
  [[nodiscard]] bool set_streams(const std::vector<uint64_t>& streams);
  bool is_unset() const { return period_ == 0; }

  uint64_t period() const { return period_; }
  const time::Range& range() const { return range_; }
  const std::vector<int64_t>& positions() const { return positions_; }
  const std::vector<uint64_t>& streams() const { return streams_; }
  std::vector<int32_t>& values(uint64_t stream_ix) { return values_[stream_ix]; }
  const std::vector<std::vector<int32_t>>& table() const { return values_; }

 private:
  void size_listed_();

  uint64_t period_ = 0;
  time::Range range_{};
  std::vector<int64_t> positions_;
  std::vector<uint64_t> streams_;
  std::vector<std::vector<int32_t>> values_;
  std::vector<int64_t> spare_;
};

}  // namespace vimo::v3denc::v1::data

namespace vimo::v3denc::v1::lfe {

// Grid period of the LFE at a sample rate; 0 and
// VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE for a rate without one.
vimo_ReturnCode_t default_resample_factor(uint64_t sample_rate, uint64_t& factor);

}  // namespace vimo::v3denc::v1::lfe
