#pragma once
// What encoder and decoders share about carrier channels: which original
// channels each carrier channel carries, and the codes in which side
// information travels in unit instructions (secondary downmix gains,
// loudness values and the small instructions). Pure functions.

#include <cstdint>
#include <optional>

#include "comp/codec/api/codec_types.h"
#include "comp/codec/unit_format.h"
#include "core/std/return_code.h"

namespace vimo::codec::v3 {

struct GroupList {
  int32_t channels[3] = {31, 31, 31};
  uint64_t count = 0;
};

// The original channels folded into one carrier channel, in group-entry
// order: 419 for an original layout without a row, 420 for a carrier channel
// the row does not list.
vimo_ReturnCode_t carrier_group_config(GroupList* out, uint64_t* count, uint32_t original_layout,
                                       uint32_t carrier_channel);

using GainValue = vimo_codec_v3_metadata_Gain_t;
using SecondaryGains = vimo_codec_v3_SecondaryGains_t;

std::optional<Instruction> secondary_gains_instruction(const SecondaryGains& gains, uint32_t carrier_layout);
std::optional<SecondaryGains> secondary_gains_of(const Instruction& instruction, uint32_t carrier_layout);
// Nibble of a carrier channel in the SecondaryDownmixGains word; -1 for none.
int secondary_gain_nibble(uint32_t carrier_layout, uint32_t channel);

using LoudnessEntry = vimo_codec_v3_metadata_LoudnessInstruction_t;

bool pack_loudness(uint32_t* word, int32_t kind, double first, std::optional<double> second,
                   std::optional<double> third);
std::optional<Instruction> loudness_instruction(const LoudnessEntry& entry);
std::optional<LoudnessEntry> loudness_of(const Instruction& instruction);
std::optional<int32_t> loudness_opcode_of(int32_t kind);

std::optional<Instruction> input_conf_instruction(uint32_t original_layout, std::optional<uint32_t> carrier_layout);
std::optional<uint32_t> input_conf_of(const Instruction& instruction);

struct Attenuation {
  uint32_t channel = 0;
  uint32_t code = 0;
};
std::optional<Instruction> attenuate_instruction(const Attenuation& a);
std::optional<Attenuation> attenuate_of(const Instruction& instruction);

std::optional<Instruction> limit_instruction(uint32_t code);
std::optional<uint32_t> limit_of(const Instruction& instruction);

struct PresetStrength {
  uint8_t preset = 0;
  uint8_t strength = 0;
};
std::optional<Instruction> preset_strength_instruction(const PresetStrength& p);
std::optional<PresetStrength> preset_strength_of(const Instruction& instruction);

struct VersionBytes {
  uint8_t b0 = 0, b1 = 0, b2 = 0;
};
Instruction encoder_version_instruction(const VersionBytes& v);
std::optional<VersionBytes> encoder_version_of(const Instruction& instruction);

}  // namespace vimo::codec::v3
