#pragma once
// The lossless units of an access unit read back as the decoder's test
// inverse restores them, by coded stream index.

#include <cstdint>
#include <map>
#include <vector>

#include "v3denc/encode/testing/zu_units.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::encode::testing {

// Restores the awc unit `unit` of `block` (one 20 ms frame grid at `rate`)
// into `streams`; false when it does not read back.
inline bool restore_awc_unit(const ReadUnit& unit, const ReadBlock& block, uint32_t block_size, uint32_t rate,
                             std::map<uint64_t, std::vector<int32_t>>& streams) {
  task::testing::AwcGroup group;
  const uint32_t depth = block.config.header.bit_depth;
  const auto frame_at = [&](uint32_t) {
    return ::vimo::zu::encoder::pdu::generation::awc::Frame{depth, block_size, rate / 50};
  };
  if (!task::testing::read_awc_group(unit.bits, block.index_bits, frame_at, group)) return false;
  std::vector<std::vector<int32_t>> restored;
  if (!task::testing::restore_group(group, depth, restored)) return false;
  for (uint64_t k = 0; k < restored.size(); ++k) streams[unit.first_stream + k] = restored[k];
  return true;
}

}  // namespace vimo::v3denc::v1::encode::testing
