#pragma once
// The LFE decimation factor a reader assumes for a sample rate. The LFE
// header carries a factor only when it differs from this one, so writer,
// planner and decoder must agree on it.

#include <cstdint>

namespace vimo::zu::schema {

// 40 at 16 kHz, 80 at 24 and 32 kHz, 160 at 44.1 and 48 kHz, 320 at 88.2
// and 96 kHz, 640 at 176.4 and 192 kHz, 1 at any other rate.
constexpr uint64_t default_resample_factor(uint32_t sample_rate) {
  switch (sample_rate) {
    case 16000:
      return 40;
    case 24000:
    case 32000:
      return 80;
    case 44100:
    case 48000:
      return 160;
    case 88200:
    case 96000:
      return 320;
    case 176400:
    case 192000:
      return 640;
    default:
      return 1;
  }
}

}  // namespace vimo::zu::schema
