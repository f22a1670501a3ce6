#pragma once
// The unit encoder's side information: the 0.1 dB gain codes of downmix
// gains, the check of a caller's metadata block, and the schedules on which
// version, build identifier, secondary gains, room type, preset and
// loudness values are repeated in the units.

#include <cstdint>
#include <optional>

#include "comp/codec/api/codec_types.h"
#include "core/std/return_code.h"

namespace vimo::codec::v3 {

// G[k] = 10^(k/200) to 10 significant digits, exact powers of two at 60,
// 120, 180 and 240.
double gain_code_factor(uint32_t code);

struct QuantisedGain {
  uint32_t code;
  float factor;
};
// The smallest code whose factor is not below `factor` (1 to 16); none
// outside that range.
std::optional<QuantisedGain> gain_factor_to_code(double factor);
// +infinity for a muted gain; 10^(-value/20) below 144 dB, else 0.
float gain_to_divisor(const vimo_codec_v3_metadata_Gain_t& gain);
inline uint32_t clamp_code_240(uint32_t code) { return code < 240 ? code : 240; }

// The checks of a metadata block against the encoder's layouts: 407 for a
// primary gain, 408 for a secondary gain, 1 for the room type, the preset,
// a loudness value, or more loudness instructions than the block holds.
vimo_ReturnCode_t check_metadata(const vimo_codec_v3_Metadata_t& metadata, uint32_t original_layout,
                                 uint32_t carrier_layout);

// One scheduled item: sent when it has a value, its interval is not 0 and
// its due position lies at or after 0 and before the unit's end.
struct ScheduledItem {
  bool has_value = false;
  int64_t due = 0;
  int32_t interval = 0;
};

struct LoudnessSlot {
  int32_t kind = 0;
  int64_t last_sent = -1;
  int32_t interval = 0;
  vimo_codec_v3_metadata_LoudnessInstruction_t instruction{};
  bool active = false;
};

struct SideInformation {
  ScheduledItem encoder_version;  // bytes 3, 3, 6
  uint8_t version[3] = {};
  ScheduledItem build_identifier;
  uint32_t build = 0;
  ScheduledItem secondary_gains;
  int32_t secondary_gains_code = 0;
  ScheduledItem room_type;
  int32_t room = 0;
  ScheduledItem preset_strength;
  vimo_codec_v3_metadata_PresetStrength_t preset{};
  LoudnessSlot loudness[6];
  uint32_t loudness_count = 0;
};

// Version due after one unit, build identifier after two, every interval
// trunc(rate x 0.9583); loudness slots of kinds 5, 4, 0, 1, 2, 3 at
// trunc(rate x 0.0833), trunc(rate x 0.3125) and trunc(rate x 0.9583).
void setup_side_information(SideInformation* side, uint32_t sample_rate, uint32_t build_identifier);

}  // namespace vimo::codec::v3
