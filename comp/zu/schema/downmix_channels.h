#pragma once
// Which downmix fields a bed channel carries, by its channel id: shared by the
// configuration writer and the decoder's reader so that both walk the same
// fields.

#include <cstdint>

#include "core/std/types.h"

namespace vimo::zu::schema::downmix {

// Channel ids that decide the downmix layout.
inline constexpr uint32_t kMonoTop = VIMO_CHANNEL_ID_TOP;
inline constexpr uint32_t kTopLeft = VIMO_CHANNEL_ID_TOP_LEFT;
inline constexpr uint32_t kTopRight = VIMO_CHANNEL_ID_TOP_RIGHT;
constexpr uint32_t bit(uint32_t id) { return 1u << id; }
// Ear-level, height and bottom channels: a primary downmix gain.
inline constexpr uint32_t kLayerChannels = bit(0) | bit(1) | bit(2) | bit(4) | bit(5) | bit(6) | bit(7) | bit(8) |
                                           bit(9) | bit(10) | bit(11) | bit(13) | bit(14) | bit(15) | bit(16) |
                                           bit(17) | bit(18) | bit(19) | bit(21) | bit(22) | bit(23) | bit(24) |
                                           bit(25) | bit(26) | bit(27);
inline constexpr uint32_t kSecondaryGain =
    bit(0) | bit(1) | bit(2) | bit(4) | bit(5) | bit(6) | bit(7) | bit(8) | bit(18) | bit(19) | bit(26) | bit(27);
inline constexpr uint32_t kTwoIntraLayerGains = bit(4) | bit(5) | bit(26) | bit(27);
inline constexpr uint32_t kOneIntraLayerGain = bit(6) | bit(7) | bit(8) | bit(15) | bit(16) | bit(17);

// Intra-layer gains a channel id carries: 0, 1 or 2.
constexpr uint64_t intra_layer_gain_count(uint32_t id) {
  if (id > 31) return 0;
  return (kTwoIntraLayerGains & bit(id)) != 0 ? 2 : (kOneIntraLayerGain & bit(id)) != 0 ? 1 : 0;
}

}  // namespace vimo::zu::schema::downmix
