#pragma once
// Test helper: the block a waveform chain test codes: its streams, range,
// subblocks and the Zu configuration the PDU is written for.

#include <cstdint>
#include <vector>

#include "v3denc/task/awc/testing/test_inverse.h"
#include "v3denc/task/spec.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::testing {

template <class Block>
struct ChainBlock {
  StreamIxs streams;
  Block input;
  time::Range range;
  TimeSubblocks subblocks;
  ::vimo::zu::schema::ManagedConfig config;

  ChainBlock(size_t stream_count, int32_t bit_depth, const std::vector<uint64_t>& lengths, uint64_t rate) {
    for (uint64_t s = 0; s < stream_count; ++s) streams.push_back(s);
    uint64_t n = 0;
    for (uint64_t l : lengths) n += l;
    range = {0, static_cast<int64_t>(n), rate};
    EXPECT_TRUE(input.set_range(range));
    EXPECT_TRUE(input.set_streams(streams));
    subblocks.reset(range);
    for (uint64_t l : lengths) EXPECT_TRUE(subblocks.append(l));
    EXPECT_EQ(config.set_bit_depth(static_cast<uint8_t>(bit_depth)), VIMO_RC_OK);
    EXPECT_EQ(config.set_sample_rate(static_cast<uint32_t>(rate)), VIMO_RC_OK);
    EXPECT_TRUE(set_stream_count(config, stream_count));
  }
  auto& stream(uint64_t s) { return input.table[s].samples; }
};

}  // namespace vimo::v3denc::v1::task::testing
