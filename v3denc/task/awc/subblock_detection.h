#pragma once

#include <cstdint>
#include <vector>

#include "v3denc/core/audio/block.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::zu::awc {

// Number of pieces of about `target` that `length` is cut into; ties go to
// the smaller count, and never fewer than one.
uint64_t nearest_count(double length, double target);

// Per-unit working arrays, kept by the task and refilled every block.
template <typename T>
struct SubblockWork {
  std::vector<T> peaks;
  std::vector<double> energies;
  std::vector<int64_t> boundaries;
};

// Cuts the block into segments of about 20 ms and these into units of about
// 10 ms; inside a segment a unit whose peak is more than 5 times, or whose
// mean energy is more than 30 times, that of the unit before starts a new
// subblock. False for an empty block, a zero rate, a listed stream missing
// from the block, or an incomplete result.
template <typename T>
[[nodiscard]] bool detect_subblocks(const v1::audio::Block<T>& block, const std::vector<uint64_t>& stream_ixs,
                                    SubblockWork<T>& work, TimeSubblocks& out);

// The integer detection in steps, for one job per stream: prepare() lays
// out the block's units; measure() takes one stream's unit peaks and
// energies (the streams in any order and on any thread, each writing only
// its own row); finish() combines the rows in stream order and cuts the
// block. The result is detect_subblocks' for the same streams.
class StreamwiseDetection {
 public:
  [[nodiscard]] bool prepare(const time::Range& range, uint64_t streams);
  // The stream's row is its position in the stream list.
  [[nodiscard]] bool measure(const v1::audio::Block<int32_t>& block, uint64_t stream, uint64_t row);
  [[nodiscard]] bool finish(TimeSubblocks& out);

 private:
  time::Range range_{};
  uint64_t streams_ = 0;
  uint64_t segments_ = 0;
  uint64_t units_per_segment_ = 0;
  std::vector<int64_t> ends_;   // of each unit
  std::vector<float> peaks_;    // per row, per unit
  std::vector<double> shares_;  // each unit's mean energy, likewise
  SubblockWork<int32_t> work_;
};

extern template bool detect_subblocks<int32_t>(const v1::audio::Block<int32_t>&, const std::vector<uint64_t>&,
                                               SubblockWork<int32_t>&, TimeSubblocks&);
extern template bool detect_subblocks<float>(const v1::audio::Block<float>&, const std::vector<uint64_t>&,
                                             SubblockWork<float>&, TimeSubblocks&);

}  // namespace vimo::v3denc::v1::task::zu::awc
