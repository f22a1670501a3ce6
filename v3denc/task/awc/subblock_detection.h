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

extern template bool detect_subblocks<int32_t>(const v1::audio::Block<int32_t>&, const std::vector<uint64_t>&,
                                               SubblockWork<int32_t>&, TimeSubblocks&);
extern template bool detect_subblocks<float>(const v1::audio::Block<float>&, const std::vector<uint64_t>&,
                                             SubblockWork<float>&, TimeSubblocks&);

}  // namespace vimo::v3denc::v1::task::zu::awc
