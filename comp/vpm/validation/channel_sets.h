#pragma once
// Channel sets that several validation rules share, as 31-bit channel masks
// (bit number = channel id).

#include <cstdint>

#include "comp/base/channel_mask.h"
#include "comp/base/zu/quantize.h"

namespace vimo::vpm::v1::validation {

inline constexpr uint32_t kTopChannels =
    (1u << VIMO_CHANNEL_ID_TOP) | (1u << VIMO_CHANNEL_ID_TOP_LEFT) | (1u << VIMO_CHANNEL_ID_TOP_RIGHT);
// L R C Ls Rs Cs Lb Rb HL HR HC HLs HRs HCs HLb HRb LC RC BL BR BC BLs BRs Lw Rw
inline constexpr uint32_t kPrimaryDownmixChannels = 0x0FEFEFF7u;
// L R C Ls Rs Cs Lb Rb LC RC Lw Rw
inline constexpr uint32_t kSecondaryDownmixChannels = 0x0C0C01F7u;
// HL HR HC T HLs HRs HCs HLb HRb BL BR BC BLs BRs TL TR: a bed holding any of
// these is three-dimensional.
inline constexpr uint32_t kThreeDimensionalChannels = ::vimo::kElevatedMask;

// True when `channel_id` is a channel id (0 to 30) whose bit is in `set`.
[[nodiscard]] inline bool in_set(uint32_t set, int32_t channel_id) {
  return channel_id >= 0 && channel_id <= 30 && (set & (1u << channel_id)) != 0;
}

// Number of intra-layer downmix gains a channel carries; the stream's rule.
inline uint32_t expected_intra_layer_gains(int32_t channel_id) {
  return vimo::zu::schema::intra_layer_gain_count(static_cast<vimo_channel_Id_t>(channel_id));
}

}  // namespace vimo::vpm::v1::validation
