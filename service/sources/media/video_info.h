#pragma once

#include <cstdint>
#include <string>

// Properties of a video file as read from mp4box's box dump. A plain record,
// copied by value; the dump parser writes only the fields it finds.
struct video_info {
  double durationSec = 0.0;         // video duration in seconds
  float audioDurationSec = 0.0f;    // audio track duration in seconds
  float frameRate = 0.0f;           // frames per second
  float audioTimeScale = 0.0f;      // time units per second of the audio track
  std::int32_t videoDuration = 0;   // in the video track's time units
  std::uint64_t audioDuration = 0;  // in the audio track's time units
  std::int32_t width = 0;           // pixels
  std::int32_t height = 0;          // pixels
  std::string codecName;
};
