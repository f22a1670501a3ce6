#pragma once

#include <cstdint>
#include <string>

// Properties of a video medium, read by the intake; a source keeps a copy of
// its video medium's record.
struct video_info {
    float frameRate = 0.0f;
    double durationSeconds = 0.0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string compression;
};

// What the intake's format detection found in material that carries an
// earlier-codec (VimoCodec) stream inside PCM.
struct vimo_codec_scan {
    std::int32_t detected = 0;
    std::int32_t encodedLayout = -1;
    std::int32_t encodedNrChannels = 0;
    std::int32_t format = 0;
};
