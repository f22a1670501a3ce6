#pragma once
// The rate and block facts of one Zu stream as an MP4 track announces them:
// the stream as it is coded now and the largest stream it may switch to.

#include <cstdint>

#include "comp/base/zu/user_types.h"

extern "C" {

typedef struct vimo_zu_synchro_StreamInfo_ {
  uint32_t sample_rate;
  uint32_t block_size;
  vimo_zu_user_BlockSizeId_t block_size_id;
  uint32_t target_bitrate_bps;
  uint32_t average_bitrate_bps;
  uint32_t peak_bitrate_bps;
} vimo_zu_synchro_StreamInfo_t;

}  // extern "C"

namespace vimo::zu::synchro {

using StreamInfo = vimo_zu_synchro_StreamInfo_t;

}  // namespace vimo::zu::synchro
