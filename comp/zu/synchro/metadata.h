#pragma once
// The stream metadata a Zu encode publishes with its output and an MP4 writer
// takes: who encoded the stream, and its codec configuration.

#include <cstdint>

#include "comp/zu/synchro/vzud_box.h"

extern "C" {

// Any text may be null.
typedef struct vimo_zu_synchro_EncoderVersion_ {
  const char* library;
  const char* interface;
  uint32_t major;
  uint32_t minor;
  uint32_t patch;
  uint32_t beta;  // 0x7fffffff for a release
  const char* build_hash;
} vimo_zu_synchro_EncoderVersion_t;

typedef struct vimo_zu_synchro_Metadata_ {
  vimo_zu_synchro_EncoderVersion_t encoder_version;
  vimo_zu_mp4_VzudBox_t vzud_box;
} vimo_zu_synchro_Metadata_t;

}  // extern "C"

namespace vimo::zu::synchro {

using EncoderVersion = vimo_zu_synchro_EncoderVersion_t;
using Metadata = vimo_zu_synchro_Metadata_t;

inline constexpr uint32_t kReleaseBeta = 0x7fffffff;

}  // namespace vimo::zu::synchro
