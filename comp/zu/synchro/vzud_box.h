#pragma once
// The codec configuration of a Zu track: what the "vzud" box inside the
// track's sample entry carries.

#include "comp/zu/synchro/block.h"
#include "comp/zu/synchro/stream_info.h"

extern "C" {

typedef struct vimo_zu_mp4_VzudBox_ {
  vimo_zu_synchro_StreamInfo_t maximum_stream_info;
  vimo_zu_synchro_StreamInfo_t current_stream_info;
  vimo_zu_synchro_Block_t block;
} vimo_zu_mp4_VzudBox_t;

}  // extern "C"

namespace vimo::zu::mp4 {

using VzudBox = vimo_zu_mp4_VzudBox_t;

}  // namespace vimo::zu::mp4
