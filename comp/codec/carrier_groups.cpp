/*
 * Looks up which original channels a carrier channel holds, and converts side information to and
 * from the data words of unit instructions. A layout is a mask in which bit n stands for channel
 * n. Functions that build an instruction refuse what its word cannot hold; the matching readers
 * check opcode and payload, then unpack the same bits. Nothing here keeps state, so calls can come
 * in any order, but a changed bit position or limit must be changed in both directions.
 */
#include "comp/codec/carrier_groups.h"

#include <cmath>

#include "comp/codec/layouts.h"

namespace vimo::codec::v3 {
namespace {

// The values are bit positions in a layout mask, so 63 (bits 0 to 5) is L, R, C, LFE, Ls and Rs.
// They also index the gain arrays.
enum : int32_t { L = 0, R = 1, C = 2, LFE = 3, Ls = 4, Rs = 5, Cs = 6, Lb = 7, Rb = 8, HL = 9, HR = 10, HC = 11 };
enum : int32_t { T = 12, HLs = 13, HRs = 14 };

// The carrier channel is also the first entry of channels, except in the row for 3, where C
// carries L and R.
struct Group {
  int32_t carrier;
  int32_t channels[3];
  uint32_t count;
};

struct Row {
  uint32_t original;
  Group groups[8];
  // Bounds the search. Unused groups are zero-filled, so their carrier equals L (0) and would
  // match channel 0 if visited.
  uint32_t count;
};

// Pads with 31, one past the highest channel that the loops over masks visit; a padding of 0 would
// read as L.
#define G1(k, a) \
  { k, {a, 31, 31}, 1 }
#define G2(k, a, b) \
  { k, {a, b, 31}, 2 }
#define G3(k, a, b, c) \
  { k, {a, b, c}, 3 }

// The height layouts share their front and surround groups; LFE, Lb and Rb
// are always single.
constexpr Row kRows[] = {
    {3, {G2(C, L, R)}, 1},
    {4, {G1(C, C)}, 1},
    {7, {G2(L, L, C), G2(R, R, C)}, 2},
    {51, {G2(L, L, Ls), G2(R, R, Rs)}, 2},
    {55, {G3(L, L, C, Ls), G3(R, R, C, Rs)}, 2},
    {63, {G3(L, L, C, Ls), G3(R, R, C, Rs), G1(LFE, LFE)}, 3},
    {71, {G3(L, L, C, Cs), G3(R, R, C, Cs)}, 2},
    {119, {G1(L, L), G1(R, R), G1(C, C), G2(Ls, Ls, Cs), G2(Rs, Rs, Cs)}, 5},
    {127, {G1(L, L), G1(R, R), G1(C, C), G1(LFE, LFE), G2(Ls, Ls, Cs), G2(Rs, Rs, Cs)}, 6},
    {439, {G1(L, L), G1(R, R), G1(C, C), G2(Ls, Ls, Lb), G2(Rs, Rs, Rb)}, 5},
    {447, {G1(L, L), G1(R, R), G1(C, C), G1(LFE, LFE), G2(Ls, Ls, Lb), G2(Rs, Rs, Rb)}, 6},
    {1587, {G3(L, L, Ls, HL), G3(R, R, Rs, HR)}, 2},
    {1599, {G2(L, L, HL), G2(R, R, HR), G1(C, C), G1(LFE, LFE), G1(Ls, Ls), G1(Rs, Rs)}, 6},
    {1983, {G2(L, L, HL), G2(R, R, HR), G1(C, C), G1(LFE, LFE), G1(Ls, Ls), G1(Rs, Rs), G1(Lb, Lb), G1(Rb, Rb)}, 8},
    {2052, {G2(C, C, HC)}, 1},
    {6148, {G3(C, C, HC, T)}, 1},
    {26163, {G2(L, L, HL), G2(R, R, HR), G2(Ls, Ls, HLs), G2(Rs, Rs, HRs)}, 4},
    {26167, {G2(L, L, HL), G2(R, R, HR), G1(C, C), G2(Ls, Ls, HLs), G2(Rs, Rs, HRs)}, 5},
    {26175, {G2(L, L, HL), G2(R, R, HR), G1(C, C), G1(LFE, LFE), G2(Ls, Ls, HLs), G2(Rs, Rs, HRs)}, 6},
    {26551, {G2(L, L, HL), G2(R, R, HR), G1(C, C), G2(Ls, Ls, HLs), G2(Rs, Rs, HRs), G1(Lb, Lb), G1(Rb, Rb)}, 7},
    {26559,
     {G2(L, L, HL), G2(R, R, HR), G1(C, C), G1(LFE, LFE), G2(Ls, Ls, HLs), G2(Rs, Rs, HRs), G1(Lb, Lb), G1(Rb, Rb)},
     8},
    {30263, {G3(L, L, HL, T), G3(R, R, HR, T), G1(C, C), G3(Ls, Ls, HLs, T), G3(Rs, Rs, HRs, T)}, 5},
    {30271, {G3(L, L, HL, T), G3(R, R, HR, T), G1(C, C), G1(LFE, LFE), G3(Ls, Ls, HLs, T), G3(Rs, Rs, HRs, T)}, 6},
    {30647,
     {G3(L, L, HL, T), G3(R, R, HR, T), G1(C, C), G3(Ls, Ls, HLs, T), G3(Rs, Rs, HRs, T), G1(Lb, Lb), G1(Rb, Rb)},
     7},
    {30655,
     {G3(L, L, HL, T), G3(R, R, HR, T), G1(C, C), G1(LFE, LFE), G3(Ls, Ls, HLs, T), G3(Rs, Rs, HRs, T), G1(Lb, Lb),
      G1(Rb, Rb)},
     8},
    {32311, {G3(L, L, HL, T), G3(R, R, HR, T), G2(C, C, HC), G3(Ls, Ls, HLs, T), G3(Rs, Rs, HRs, T)}, 5},
    {32319, {G3(L, L, HL, T), G3(R, R, HR, T), G2(C, C, HC), G1(LFE, LFE), G3(Ls, Ls, HLs, T), G3(Rs, Rs, HRs, T)}, 6},
    {32695,
     {G3(L, L, HL, T), G3(R, R, HR, T), G2(C, C, HC), G3(Ls, Ls, HLs, T), G3(Rs, Rs, HRs, T), G1(Lb, Lb), G1(Rb, Rb)},
     7},
    {32703,
     {G3(L, L, HL, T), G3(R, R, HR, T), G2(C, C, HC), G1(LFE, LFE), G3(Ls, Ls, HLs, T), G3(Rs, Rs, HRs, T), G1(Lb, Lb),
      G1(Rb, Rb)},
     8},
};

#undef G1
#undef G2
#undef G3

// A value v travels as round(10 * v) + offset and is valid from 0 to max_code. Codes 0 to 330 of
// kind 0 span -35.0 to -2.0. No max_code may pass 1023, as a code gets ten bits in the word.
struct LoudnessKind {
  int32_t opcode;
  int32_t offset;
  uint32_t max_code;
};

// Indexed by kind. The opcodes do not follow the index (kind 2 is 133), so they are looked up in
// both directions.
constexpr LoudnessKind kLoudness[6] = {{128, 350, 330}, {129, 0, 300},     {133, 350, 330},
                                       {130, 10, 50},   {131, 1000, 1000}, {132, 1000, 1000}};

bool loudness_code(int32_t kind, double v, uint32_t* code) {
  // Bounding the value first keeps the conversion to int64_t defined. The kind is not checked
  // here; callers do that.
  if (!std::isfinite(v) || std::fabs(v) > 1e6) return false;
  // For kind 0, -23.0 gives -230 + 350 = 120.
  const int64_t c = static_cast<int64_t>(std::round(10.0 * v)) + kLoudness[kind].offset;
  if (c < 0 || c > static_cast<int64_t>(kLoudness[kind].max_code)) return false;
  *code = static_cast<uint32_t>(c);
  return true;
}

std::optional<GainValue> loudness_value(int32_t kind, uint32_t code) {
  if (code > kLoudness[kind].max_code) return std::nullopt;
  return GainValue{0, static_cast<float>((static_cast<double>(code) - kLoudness[kind].offset) / 10.0)};
}

bool has_payload(const Instruction& i, int32_t opcode) { return i.opcode == opcode && i.has_data; }

Instruction with_data(int32_t opcode, uint32_t data) { return Instruction{opcode, data, true, 0, false}; }

}  // namespace

// out and count may each be null, and neither is written unless the result is VIMO_RC_OK.
vimo_ReturnCode_t carrier_group_config(GroupList* out, uint64_t* count, uint32_t original, uint32_t carrier_channel) {
  for (const Row& row : kRows) {
    if (row.original != original) continue;
    for (uint32_t g = 0; g < row.count; ++g) {
      const Group& group = row.groups[g];
      if (static_cast<uint32_t>(group.carrier) != carrier_channel) continue;
      if (out != nullptr) {
        *out = GroupList{};
        for (uint32_t i = 0; i < group.count; ++i) out->channels[i] = group.channels[i];
        out->count = group.count;
      }
      if (count != nullptr) *count = group.count;
      return VIMO_RC_OK;
    }
    // An original has a single row, so the search can stop. For 63, C ends here because it is
    // folded into L and R.
    return VIMO_CODEC_V3_RC_UNEXPECTED_CARRIER_CHANNEL;
  }
  return VIMO_CODEC_V3_RC_UNSUPPORTED_ORIGINAL_LAYOUT;
}

// Lb and Rb take nibbles 5 and 6 and move LFE to 7; without them LFE sits in 5. Writer and reader
// must therefore pass the same carrier layout.
int secondary_gain_nibble(uint32_t carrier_layout, uint32_t channel) {
  const bool backs = carrier_layout == 439 || carrier_layout == 447;
  switch (channel) {
    case L:
      return 0;
    case R:
      return 2;
    case C:
      return 1;
    case LFE:
      return backs ? 7 : 5;
    case Ls:
      return 3;
    case Rs:
      return 4;
    case Lb:
      return backs ? 5 : -1;
    case Rb:
      return backs ? 6 : -1;
    default:
      return -1;
  }
}

std::optional<Instruction> secondary_gains_instruction(const SecondaryGains& gains, uint32_t carrier_layout) {
  if (!is_supported_carrier_layout(carrier_layout)) return std::nullopt;
  uint32_t payload = 0;
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if (!(carrier_layout & (1u << ch))) continue;
    const int nibble = secondary_gain_nibble(carrier_layout, ch);
    const GainValue& g = gains.gains[ch];
    // Gains must be 0 dB or lower; the negated <= also refuses NaN.
    if (nibble < 0 || g.minus_infinity || !(g.value_in_dB <= 0.0f)) return std::nullopt;
    // Adding 75 before dividing by 150 rounds to the nearest step of 1.5 dB: -1.5 gives 225 / 150
    // = 1, -0.74 gives 149 / 150 = 0.
    const int64_t scaled = static_cast<int64_t>(75.0 - 100.0 * static_cast<double>(g.value_in_dB));
    int64_t code = scaled / 150;
    // Stronger attenuation is capped, or it would spill into the next nibble: -30 dB gives 3075 /
    // 150 = 20 and is sent as 15.
    if (code > 15) code = 15;
    payload |= static_cast<uint32_t>(code) << (4 * nibble);
  }
  return with_data(kOpSecondaryDownmixGains, payload);
}

std::optional<SecondaryGains> secondary_gains_of(const Instruction& ins, uint32_t carrier_layout) {
  if (!has_payload(ins, kOpSecondaryDownmixGains) || !is_supported_carrier_layout(carrier_layout)) return std::nullopt;
  SecondaryGains out{};
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if (!(carrier_layout & (1u << ch))) continue;
    const int nibble = secondary_gain_nibble(carrier_layout, ch);
    if (nibble < 0) return std::nullopt;
    const uint32_t x = (ins.data >> (4 * nibble)) & 0xF;
    // A code reads back as the weakest attenuation that produces it: 1 gives -0.75 and 2 gives
    // -2.25, so a written -1.5 returns as -0.75. Code 0 is set apart because the formula would
    // give +0.75.
    out.gains[ch] = GainValue{0, x == 0 ? 0.0f : static_cast<float>((150.0 * x - 75.0) / -100.0)};
  }
  return out;
}

// From the top, the word holds the first code (bits 31 to 22), a presence bit (21), the second
// code (20 to 11), a presence bit (10) and the third code (9 to 0). Presence needs its own bit
// because code 0 is a real value. The word is left alone if a given value is out of range.
bool pack_loudness(uint32_t* word, int32_t kind, double first, std::optional<double> second,
                   std::optional<double> third) {
  if (word == nullptr || kind < 0 || kind > 5) return false;
  uint32_t c1 = 0, c2 = 0, c3 = 0;
  if (!loudness_code(kind, first, &c1)) return false;
  if (second && !loudness_code(kind, *second, &c2)) return false;
  if (third && !loudness_code(kind, *third, &c3)) return false;
  *word = c1 << 22 | uint32_t{second.has_value()} << 21 | c2 << 11 | uint32_t{third.has_value()} << 10 | c3;
  return true;
}

std::optional<Instruction> loudness_instruction(const LoudnessEntry& e) {
  if (e.kind < 0 || e.kind > 5 || e.value.minus_infinity) return std::nullopt;
  std::optional<double> second, third;
  if (e.value2.present) {
    if (e.value2.gain.minus_infinity) return std::nullopt;
    second = e.value2.gain.value_in_dB;
  }
  if (e.value3.present) {
    if (e.value3.gain.minus_infinity) return std::nullopt;
    third = e.value3.gain.value_in_dB;
  }
  uint32_t word = 0;
  if (!pack_loudness(&word, e.kind, e.value.value_in_dB, second, third)) return std::nullopt;
  return with_data(kLoudness[e.kind].opcode, word);
}

// One code above the kind's limit rejects the whole word. Ten bits reach 1023, so such codes can
// occur. The bits of an absent value are ignored.
std::optional<LoudnessEntry> loudness_of(const Instruction& ins) {
  if (!ins.has_data) return std::nullopt;
  int32_t kind = -1;
  for (int32_t k = 0; k < 6; ++k) {
    if (kLoudness[k].opcode == ins.opcode) kind = k;
  }
  if (kind < 0) return std::nullopt;
  LoudnessEntry e{};
  e.kind = kind;
  auto first = loudness_value(kind, ins.data >> 22);
  if (!first) return std::nullopt;
  e.value = *first;
  if (ins.data & (1u << 21)) {
    auto v = loudness_value(kind, (ins.data >> 11) & 0x3FF);
    if (!v) return std::nullopt;
    e.value2 = {1, *v};
  }
  if (ins.data & (1u << 10)) {
    auto v = loudness_value(kind, ins.data & 0x3FF);
    if (!v) return std::nullopt;
    e.value3 = {1, *v};
  }
  return e;
}

std::optional<int32_t> loudness_opcode_of(int32_t kind) {
  if (kind < 0 || kind > 5) return std::nullopt;
  return kLoudness[kind].opcode;
}

std::optional<Instruction> input_conf_instruction(uint32_t original_layout, std::optional<uint32_t> carrier_layout) {
  uint32_t code = 0;
  if (!layout::layout_code_of_mask(original_layout, &code)) return std::nullopt;
  // The layout code implies its carrier, so a given carrier is only compared, not stored: 63 is
  // accepted with 11 and refused with 3.
  if (carrier_layout) {
    uint32_t carrier = 0;
    if (!vc::carrier_mask_of_layout_code(code, &carrier) || carrier != *carrier_layout) return std::nullopt;
  }
  return with_data(kOpChannelInputConf, code);
}

std::optional<uint32_t> input_conf_of(const Instruction& ins) {
  uint32_t mask = 0;
  if (!has_payload(ins, kOpChannelInputConf) || !layout::mask_of_layout_code(ins.data, &mask, false)) {
    return std::nullopt;
  }
  return mask;
}

// The channel travels in data and the attenuation code in extra.
std::optional<Instruction> attenuate_instruction(const Attenuation& a) {
  if (a.channel >= 31 || a.code > 240) return std::nullopt;
  return Instruction{kOpAttenuate, a.channel, true, a.code, true};
}

std::optional<Attenuation> attenuate_of(const Instruction& ins) {
  if (!has_payload(ins, kOpAttenuate) || !ins.has_extra || ins.data >= 31 || ins.extra > 240) return std::nullopt;
  return Attenuation{ins.data, ins.extra};
}

std::optional<Instruction> limit_instruction(uint32_t code) {
  if (code > 240) return std::nullopt;
  return with_data(kOpLimitSimple, code);
}

std::optional<uint32_t> limit_of(const Instruction& ins) {
  if (!has_payload(ins, kOpLimitSimple) || ins.data > 240) return std::nullopt;
  return ins.data;
}

std::optional<Instruction> preset_strength_instruction(const PresetStrength& p) {
  if (p.preset >= 16 || p.strength >= 16) return std::nullopt;
  // The check leaves four bits for each half: preset 3 with strength 12 gives 3 * 16 + 12 = 60.
  return with_data(kOpPresetStrength, uint32_t{p.preset} * 16 + p.strength);
}

std::optional<PresetStrength> preset_strength_of(const Instruction& ins) {
  if (!has_payload(ins, kOpPresetStrength)) return std::nullopt;
  return PresetStrength{static_cast<uint8_t>((ins.data >> 4) & 0xF), static_cast<uint8_t>(ins.data & 0xF)};
}

Instruction encoder_version_instruction(const VersionBytes& v) {
  return with_data(kOpEncoderVersion, uint32_t{v.b0} << 16 | uint32_t{v.b1} << 8 | v.b2);
}

std::optional<VersionBytes> encoder_version_of(const Instruction& ins) {
  if (!has_payload(ins, kOpEncoderVersion)) return std::nullopt;
  // The casts keep eight bits each, so bits 31 to 24 of data have no effect.
  return VersionBytes{static_cast<uint8_t>(ins.data >> 16), static_cast<uint8_t>(ins.data >> 8),
                      static_cast<uint8_t>(ins.data)};
}

}  // namespace vimo::codec::v3
