#pragma once

#include "service/sources/media/video_info.h"
#include "service/tables/speaker_layouts.h"

#include <cstdint>
#include <string>

// What the intake's format detection found in material that carries an
// earlier-codec (VimoCodec) stream inside PCM.
struct vimo_codec_scan {
  std::int32_t detected = 0;
  LayoutId encodedLayout = layoutUnset;
  std::int32_t encodedNrChannels = 0;
  std::int32_t format = 0;
};
