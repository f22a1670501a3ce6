#pragma once
// The two plain records through which a caller sets up a Zu decoder: the
// static parameters of its construction and the binaural setting it can
// read and change later.

#include <cstdint>

#include "core/std/return_code.h"

namespace vimo::zu::decoder {

enum TargetDevice : int32_t {
  kTargetLoudspeakers = 0,
  kTargetHeadphones = 3,
  kTargetAmbisonics = 4,
  kTargetHdmi = 5,
};

struct HdmiLayouts {
  uint32_t flags[7];
};

// Booleans are 32-bit words, 0 or 1.
struct StaticParameters {
  int32_t target_device = kTargetLoudspeakers;
  uint32_t has_profile = 0;
  uint32_t profile = 0;         // 0 to 3; absent: the highest supported
  uint32_t channel_layout = 0;  // channel-id mask (ambisonics: ambisonic channel mask)
  uint32_t has_sample_rate = 0;
  uint32_t sample_rate = 0;  // absent: the first configuration's
  int32_t sample_type = 0;   // 0 float, 1 integer
  uint32_t bit_depth = 0;    // of integer output
  float headroom = 0.0f;
  uint32_t has_hdmi_layouts = 0;
  HdmiLayouts hdmi_layouts{};
  int32_t hdmi_output[2] = {0, 0};
  uint32_t loudness_enabled = 0;
  float target_loudness = 0.0f;
  uint32_t has_max_boost = 0;
  float max_boost = 0.0f;  // absent: 12 dB
  uint32_t headroom_disabled = 0;
};

struct BinauralSetting {
  uint32_t binaural_enabled = 0;
  uint32_t loudness_mode = 0;  // 0 automatic data set, 1 album data set
};

// 91 for a target device other than loudspeakers, headphones, ambisonics
// or HDMI.
vimo_ReturnCode_t check_target_device(const StaticParameters& parameters);
// The setting a configuration starts with: binaural on headphones only.
BinauralSetting initial_binaural(const StaticParameters& parameters);
// Takes `next` unless it asks for binaural rendering on another device than
// headphones (73); the current setting stays then.
vimo_ReturnCode_t set_binaural(BinauralSetting& current, const BinauralSetting& next,
                               const StaticParameters& parameters);

}  // namespace vimo::zu::decoder
