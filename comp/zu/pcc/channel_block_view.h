#pragma once

#include <array>
#include <cstdint>

#include "core/std/types.h"

namespace vimo::zu {

// A non-owning view of one block of float samples keyed by channel id: the
// pointer of a channel addresses its first sample (samples of one channel are
// contiguous), null where the block has no such channel.
struct ChannelBlockView {
  uint32_t frame_count = 0;
  uint32_t sample_rate = 0;
  uint32_t bit_depth = 0;
  std::array<const float*, VIMO_CHANNEL_ID_COUNT> channels{};
};

}  // namespace vimo::zu
