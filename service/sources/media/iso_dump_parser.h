#pragma once

#include "service/sources/media/video_info.h"

#include <cstddef>
#include <string_view>

// Largest box dump accepted; a longer text is refused as not a dump.
inline constexpr std::size_t isoDumpMaxBytes = std::size_t(256) << 20;

// Reads the XML box dump that mp4box prints for an MP4 file ("-std -diso")
// into `info`: video duration, frame rate, picture size and codec name, and
// the duration of an audio track. Only the fields found are written.
// 0 when at least one track had a handler; -1 without a "MovieBox";
// -3 for text that is not a dump or has no usable track.
int parseIsoDump(std::string_view dump, video_info& info);
