/*
 * Decodes a block of carrier PCM into its original channels. Extractor::extract_unit parses the
 * unit in each carrier channel into a group, lets apply merge its instructions, and then writes
 * the carrier audio without the data bits. Restorer::restore_channels turns that audio, the
 * codebooks and the indices into output channels; it also accepts parts of a block, with position_
 * keeping the place. Decoder joins the two through work_frames_ and has to use the same shift
 * setting for both. The block points into the extractor's buffers, so it must be used before the
 * next extraction.
 */
#include "comp/codec/unit_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "comp/codec/layouts.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::unit::decoder {
namespace {

uint32_t layout_of(const vimo_Frames_const_int32_t& f) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 31; ++i) {
    if (f.channels[i] != nullptr) mask |= 1u << i;
  }
  return mask;
}

// Two gains of minus infinity are equal whatever value_in_dB holds, so that field is not compared
// for them.
bool gains_equal(const vimo_codec_v3_metadata_Gain_t& a, const vimo_codec_v3_metadata_Gain_t& b, float tolerance) {
  if (a.minus_infinity != b.minus_infinity) return false;
  return a.minus_infinity || std::fabs(a.value_in_dB - b.value_in_dB) <= tolerance;
}

// Opcodes that apply does not interpret but passes on raw, tagged with their carrier channel.
bool is_dummy(int32_t op) {
  return op == 1 || op == 2 || op == 3 || op == 4 || op == 14 || op == 31 || (op >= 81 && op <= 98) ||
         (op >= 101 && op <= 108) || (op >= 111 && op <= 118) || (op >= 140 && op <= 144);
}

}  // namespace

// The limit and attenuation codes are added to form one index for gain_of_code, so their sum has
// to stay below kGainCodeCount; an absent code counts as 0. With a limit code of 10 and
// attenuation codes of 5 and 20, the sums tested are 15 and 30. restore_group calls this again
// before it looks up a gain.
bool gain_codes_fit(const vimo_codec_v3_metadata_Group_t& g) {
  const uint32_t limit = g.limit_present ? g.limit_code : 0;
  for (int32_t i = 0; i < g.group_size && i < 3; ++i) {
    const uint32_t att = g.channels[i].attenuation_present ? g.channels[i].attenuation_code : 0;
    if (limit + att >= kGainCodeCount) return false;
  }
  return true;
}

// Reserves room for 1024 samples, the largest block Restorer::init accepts, and for size code 255,
// so that these buffers need not grow during decoding.
Extractor::Extractor() {
  record_.instructions.reserve(64);
  record_.indices.reserve(1024);
  record_.codebook2.reserve(size_of_code(255));
  record_.codebook3.reserve(size_of_code(255));
  for (auto& v : indices_) v.reserve(1024);
}

// Merges the instructions of one unit. Attenuation and limit go to the unit's own group; gains,
// preset, room type, version, identifier and loudness belong to the block, where a later value has
// to agree with the one already there. An opcode that matches no branch is skipped without an
// error. On failure the block and group keep what was merged so far.
vimo_ReturnCode_t Extractor::apply(MetadataUnitBlock* b, vimo_codec_v3_metadata_Group_t& group, uint32_t carrier_layout,
                                   uint32_t channel, bool first) {
  for (const Instruction& ins : record_.instructions) {
    const int32_t op = ins.opcode;
    if (op == kOpStop) continue;
    if (op == kOpChannelInputConf) {
      const auto original = input_conf_of(ins);
      if (!original) return VIMO_FAIL(VIMO_RC_ERROR, "an unknown input layout code");
      // The first unit sets the layout and later units may only repeat it; a later unit without
      // this instruction is accepted.
      if (first) {
        b->original_layout = *original;
      } else if (b->original_layout != *original) {
        return VIMO_FAIL(VIMO_RC_ERROR, "the input layout changed within the block");
      }
    } else if (op == kOpAttenuate) {
      const auto a = attenuate_of(ins);
      if (!a) return VIMO_FAIL(VIMO_RC_ERROR, "an attenuation instruction out of range");
      // An attenuation for a channel outside this group changes nothing and is no error.
      for (int32_t i = 0; i < group.group_size; ++i) {
        if (static_cast<uint32_t>(group.channels[i].channel) == a->channel) {
          group.channels[i].attenuation_present = 1;
          group.channels[i].attenuation_code = static_cast<uint8_t>(a->code);
        }
      }
    } else if (op == kOpLimitSimple) {
      const auto code = limit_of(ins);
      if (!code || limit_seen_) return VIMO_FAIL(VIMO_RC_ERROR, "a second or unknown limit instruction");
      limit_seen_ = true;
      group.limit_present = 1;
      group.limit_code = static_cast<uint8_t>(*code);
    } else if (op == kOpSecondaryDownmixGains) {
      const auto gains = secondary_gains_of(ins, carrier_layout);
      if (!gains) return VIMO_FAIL(VIMO_RC_ERROR, "secondary downmix gains that do not fit the layout");
      // extract_unit fills in gains remembered from earlier blocks only after its parsing loop, so
      // this comparison is between units of the same block.
      if (!b->secondary_downmix_gains.valid) {
        b->secondary_downmix_gains = {1, *gains};
      } else {
        for (uint32_t ch = 0; ch < 31; ++ch) {
          if (!gains_equal(b->secondary_downmix_gains.value.gains[ch], gains->gains[ch], 0.0001f)) {
            return VIMO_FAIL(VIMO_RC_ERROR, "secondary downmix gains that differ within the block");
          }
        }
      }
    } else if (op == kOpPresetStrength) {
      const auto ps = preset_strength_of(ins);
      if (!ps) return VIMO_FAIL(VIMO_RC_ERROR, "a preset strength instruction out of range");
      const vimo_codec_v3_metadata_PresetStrength_t v{ps->preset, ps->strength};
      if (b->preset_strength.valid &&
          (b->preset_strength.value.preset != v.preset || b->preset_strength.value.strength != v.strength)) {
        return VIMO_FAIL(VIMO_RC_ERROR, "a preset strength that differs within the block");
      }
      b->preset_strength = {1, v};
    } else if (op == kOpRoomType) {
      if (!ins.has_data) return VIMO_FAIL(VIMO_RC_ERROR, "a room type instruction without data");
      if (b->room_type.valid && b->room_type.value != static_cast<int32_t>(ins.data))
        return VIMO_FAIL(VIMO_RC_ERROR, "a room type that differs within the block");
      b->room_type = {1, static_cast<int32_t>(ins.data)};
    } else if (op == kOpEncoderVersion) {
      const auto v = encoder_version_of(ins);
      if (!v) return VIMO_FAIL(VIMO_RC_ERROR, "an encoder version instruction out of range");
      const vimo_codec_v3_EncoderVersion_t bytes{{v->b0, v->b1, v->b2}};
      if (b->encoder_version.valid && std::memcmp(b->encoder_version.value.bytes, bytes.bytes, 3) != 0) {
        return VIMO_FAIL(VIMO_RC_ERROR, "an encoder version that differs within the block");
      }
      b->encoder_version = {1, bytes};
    } else if (op == kOpEncoderGitHash) {
      if (!ins.has_data) return VIMO_FAIL(VIMO_RC_ERROR, "a build identifier instruction without data");
      if (b->build_identifier.valid && b->build_identifier.value != ins.data)
        return VIMO_FAIL(VIMO_RC_ERROR, "a build identifier that differs within the block");
      b->build_identifier = {1, ins.data};
    } else if (op >= kOpLoudnessFirst && op <= kOpLoudnessLast) {
      const auto entry = loudness_of(ins);
      if (!entry) return VIMO_FAIL(VIMO_RC_ERROR, "a loudness instruction out of range");
      bool found = false;
      // Each loudness kind is held once per block. The main value may differ by the small
      // tolerance, while for value2 and value3 only their presence is compared.
      for (uint64_t i = 0; i < b->instruction_count; ++i) {
        const auto& have = b->instructions[i];
        if (have.kind != entry->kind) continue;
        found = true;
        if (!gains_equal(have.value, entry->value, 0.00001f) || have.value2.present != entry->value2.present ||
            have.value3.present != entry->value3.present) {
          return VIMO_FAIL(VIMO_RC_ERROR, "a loudness value that differs within the block");
        }
      }
      if (!found) {
        if (b->instruction_count >= 6) return VIMO_FAIL(VIMO_RC_ERROR, "more than 6 loudness instructions in a block");
        b->instructions[b->instruction_count++] = *entry;
      }
    } else if (is_dummy(op)) {
      if (!ins.has_data) return VIMO_FAIL(VIMO_RC_ERROR, "a dummy instruction without data");
      vimo_codec_v3_metadata_CarrierDazaInstruction_t c{};
      c.channel = static_cast<vimo_channel_Id_t>(channel);
      c.instruction.opcode = static_cast<vimo_codec_v3_metadata_DazaOpcode_t>(op);
      c.instruction.data = ins.data;
      instructions_.push_back(c);
    }
  }
  return VIMO_RC_OK;
}

// Needs an empty block: group_count must be 0 on entry, and a failure can leave groups behind, so
// another attempt needs a new block. Without a layout argument, the non-null carrier channels
// define the layout. No output sample is written before every unit has been parsed and has passed
// its checks. The codebook, index and instruction pointers stored in the block belong to this
// Extractor, and the next call overwrites what they point to.
vimo_ReturnCode_t Extractor::extract_unit(MetadataUnitBlock* b, vimo_Frames_void_t* out,
                                          const vimo_Frames_const_int32_t& carrier,
                                          std::optional<uint32_t> carrier_layout_arg, bool shift) {
  if (b == nullptr || out == nullptr) return VIMO_RC_NULLPTR;
  if (!is_supported_block_size(out->frame_size) || !is_supported_block_size(carrier.frame_size)) {
    return VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE;
  }
  if (out->frame_size != carrier.frame_size)
    return VIMO_FAIL(VIMO_RC_ERROR, "a carrier frame size other than the output's");
  const uint32_t carrier_layout = carrier_layout_arg ? *carrier_layout_arg : layout_of(carrier);
  if (!is_supported_carrier_layout(carrier_layout)) return VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if (!(carrier_layout & (1u << ch))) continue;
    if (carrier.channels[ch] == nullptr) return VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL;
    if (out->channels[ch] == nullptr) return VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL;
  }
  if (out->bit_depth != 24 || carrier.bit_depth != 24) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  if (!is_supported_sample_rate(out->sample_rate) || !is_supported_sample_rate(carrier.sample_rate)) {
    return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  }
  if (out->sample_rate != carrier.sample_rate)
    return VIMO_FAIL(VIMO_RC_ERROR, "a carrier sample rate other than the output's");
  if (b->group_count != 0) return VIMO_FAIL(VIMO_RC_ERROR, "a block decoded twice");

  const uint32_t N = carrier.frame_size;
  instructions_.clear();
  bool first = true;
  for (uint32_t ch = 0; ch < 31; ++ch) {
    const int32_t* samples = carrier.channels[ch];
    if (samples == nullptr) continue;
    record_.clear();
    if (!parse_unit(&record_, std::span<const int32_t>(samples, N)))
      return VIMO_FAIL(VIMO_RC_ERROR, "a carrier unit could not be parsed");
    if (first) {
      b->block_size = N;
      b->native_content = record_.native_content ? 1 : 0;
      b->version_major = record_.version_major;
      b->version_minor = record_.version_minor;
    } else if (b->block_size != N || b->native_content != (record_.native_content ? 1 : 0) ||
               b->version_major != record_.version_major || b->version_minor != record_.version_minor) {
      return VIMO_FAIL(VIMO_RC_ERROR, "units of one block that differ in size, content or version");
    }
    if (b->group_count >= 8) return VIMO_FAIL(VIMO_RC_ERROR, "more than 8 groups in a block");
    const uint64_t index = b->group_count++;
    vimo_codec_v3_metadata_Group_t& g = b->groups[index];
    g = {};
    g.carrier_channel = static_cast<int32_t>(ch);
    g.quantization_bit_depth = static_cast<uint8_t>(record_.d);
    g.group_size = static_cast<int32_t>(record_.c);
    for (uint64_t i = 0; i < record_.c; ++i) {
      // Slots later serve as bit numbers in layout masks and as indexes into the channel pointers.
      if (record_.slots[i] >= 31) return VIMO_FAIL(VIMO_RC_ERROR, "a group slot above 30");
      g.channels[i].channel = record_.slots[i];
    }
    if (record_.c >= 2) {
      for (size_t i = 0; i < record_.parameters.size() && i < 5; ++i) {
        g.parameters[i] = static_cast<int32_t>(record_.parameters[i]);
      }
      g.codebook_value_bits = record_.codebook_value_bits;
      // Only the codebook entries up to the highest index in use are copied. If the indices run
      // from 0 to 3, m is 3 and four entries are kept, provided K is at least 4. In a
      // three-channel group these become eight numbers, entry i at 2i and 2i + 1, while
      // codebook_count stays 4.
      uint64_t m = 0;
      for (uint64_t v : record_.indices) m = std::max(m, v);
      const uint64_t entries = m + 1;
      if (entries > record_.K) return VIMO_FAIL(VIMO_RC_ERROR, "a group index beyond its codebook");
      std::vector<int32_t>& cb = codebooks_[index];
      cb.clear();
      for (uint64_t i = 0; i < entries; ++i) {
        if (record_.c == 2) {
          cb.push_back(record_.codebook2[i]);
        } else {
          cb.push_back(record_.codebook3[i].first);
          cb.push_back(record_.codebook3[i].second);
        }
      }
      // The pointer is taken after the last push_back, since a growing vector may move its
      // storage.
      g.codebook_count = entries;
      g.codebook = cb.data();
      g.rice_parameter = record_.rice_parameter;
      if (record_.indices.size() != N) return VIMO_FAIL(VIMO_RC_ERROR, "a group's index count is not the block size");
      std::vector<int32_t>& idx = indices_[index];
      idx.assign(record_.indices.begin(), record_.indices.end());
      g.index_count = idx.size();
      g.indices = idx.data();
    }
    // A limit may appear once per unit, not once per block, hence the reset.
    limit_seen_ = false;
    VIMO_RETURN_IF_ERROR(apply(b, g, carrier_layout, ch, first));
    // Codes that sum beyond the gain table do not describe a unit.
    if (!gain_codes_fit(g)) return VIMO_FAIL(VIMO_RC_ERROR, "gain codes that sum beyond the gain table");
    // Has to follow apply, because original_layout comes from the first unit's instructions. A
    // carrier channel that carrier_group_config reports as unexpected passes without a channel
    // check; otherwise each channel of the group has to be among the configured ones, in any
    // order.
    GroupList configured;
    uint64_t count = 0;
    const vimo_ReturnCode_t rc = carrier_group_config(&configured, &count, b->original_layout, ch);
    if (rc != VIMO_CODEC_V3_RC_UNEXPECTED_CARRIER_CHANNEL) {
      VIMO_RETURN_IF_ERROR(rc);
      for (int32_t i = 0; i < g.group_size; ++i) {
        bool known = false;
        for (uint64_t k = 0; k < count; ++k) known = known || configured.channels[k] == g.channels[i].channel;
        if (!known) return VIMO_CODEC_V3_RC_UNEXPECTED_ORIGINAL_CHANNEL;
      }
    }
    first = false;
  }
  // Gains carry over between blocks: a block without them gets those of the last block that had
  // them, and until such a block has come they stay unset.
  if (b->secondary_downmix_gains.valid) {
    has_gains_ = true;
    gains_ = b->secondary_downmix_gains.value;
  } else if (has_gains_) {
    b->secondary_downmix_gains = {1, gains_};
  }
  if (b->carrier_instruction_count != 0) return VIMO_FAIL(VIMO_RC_ERROR, "carrier instructions in a block already");
  b->carrier_instruction_count = instructions_.size();
  b->carrier_instructions = instructions_.empty() ? nullptr : instructions_.data();

  for (uint64_t i = 0; i < b->group_count; ++i) {
    const vimo_codec_v3_metadata_Group_t& g = b->groups[i];
    const uint32_t ch = static_cast<uint32_t>(g.carrier_channel);
    auto* dst = static_cast<int32_t*>(out->channels[ch]);
    // The pointer checks at the top cover the channels in carrier_layout, whereas a group arises
    // for each non-null carrier channel.
    if (dst == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no output channel for a group's carrier channel");
    const int32_t* src = carrier.channels[ch];
    // e is the number of low bits that hold unit data. With a depth of 16, e is 8: the sample
    // 0x123456 becomes 0x1234 when shifted and 0x123400 when masked. A Restorer fed from here must
    // be initialised with the same choice, or it works at the wrong scale.
    const uint32_t e = 24 - g.quantization_bit_depth;
    if (shift) {
      for (uint32_t s = 0; s < N; ++s) dst[s] = src[s] >> e;
    } else {
      const uint32_t mask = ~((1u << e) - 1u);
      for (uint32_t s = 0; s < N; ++s) dst[s] = static_cast<int32_t>(static_cast<uint32_t>(src[s]) & mask);
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Restorer::init(uint32_t carrier_layout, uint64_t block_size, bool shift) {
  block_size_ = block_size;
  position_ = 0;
  shift_input_ = shift;
  carrier_layout_ = carrier_layout;
  for (Slot& s : slots_) s = Slot{};
  gain_table();
  if (!is_supported_carrier_layout(carrier_layout)) return VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
  if (block_size > 1024) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  for (uint32_t ch = 0; ch < 9; ++ch) slots_[ch].in_use = (carrier_layout >> ch) & 1u;
  return VIMO_RC_OK;
}

// Restores F samples of one group, beginning at position_ within the block. The block is passed in
// by the caller, so channels, indices, depth and gain codes are tested here and not taken on trust
// from extract_unit. The channels written are added to *produced, which restore_channels uses to
// find those still missing.
vimo_ReturnCode_t Restorer::restore_group(vimo_Frames_void_t* out, const vimo_Frames_void_t& carrier,
                                          const MetadataUnitBlock& block, const vimo_codec_v3_metadata_Group_t& g,
                                          uint32_t F, uint32_t* produced) {
  const uint32_t k = static_cast<uint32_t>(g.carrier_channel);
  if (k >= 9 || !(carrier_layout_ & (1u << k))) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  for (int32_t i = 0; i < g.group_size; ++i) {
    const int32_t ch = g.channels[i].channel;
    if (ch < 0 || ch >= 31 || !(block.original_layout & (1u << ch))) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  }
  if (g.group_size >= 2) {
    // index_count covers the whole block while F may be a part of it: at position 128 with F = 64,
    // at least 192 indices are needed.
    if (g.index_count < position_ + F || g.indices == nullptr || g.codebook == nullptr) {
      return VIMO_CODEC_V3_RC_INVALID_METADATA;
    }
    // Expands the indices into deltas_, one value per sample for two channels and two per sample
    // for three, matching the pairs that extract_unit stored.
    for (uint32_t i = 0; i < F; ++i) {
      const int32_t index = g.indices[position_ + i];
      if (index < 0 || static_cast<uint64_t>(index) >= g.codebook_count) return VIMO_CODEC_V3_RC_INVALID_METADATA;
      if (g.group_size == 2) {
        deltas_[i] = g.codebook[index];
      } else {
        deltas_[2 * i] = g.codebook[2 * index];
        deltas_[2 * i + 1] = g.codebook[2 * index + 1];
      }
    }
  }
  const auto* x = static_cast<const int32_t*>(carrier.channels[k]);
  if (x == nullptr) return VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL;
  int32_t* o[3] = {};
  for (int32_t i = 0; i < g.group_size; ++i) {
    o[i] = static_cast<int32_t*>(out->channels[g.channels[i].channel]);
    if (o[i] == nullptr) return VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL;
  }
  // Keeps e between 1 and 14 for the shift below.
  if (g.quantization_bit_depth >= 24 || g.quantization_bit_depth < 10) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  if (!gain_codes_fit(g)) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  const uint32_t e = 24 - g.quantization_bit_depth;
  // Brings shifted samples back to 24-bit scale: 0x1234 with e = 8 gives 0x123400.
  for (uint32_t i = 0; i < F; ++i) {
    samples_[i] = shift_input_ ? static_cast<int32_t>(static_cast<uint32_t>(x[i]) << e) : x[i];
  }
  Slot& slot = slots_[k];
  if (!slot.in_use) return VIMO_FAIL(VIMO_RC_ERROR, "a slot not in use");
  // The setup is loaded once, at the first sample of a block; later calls for the same block go on
  // with the state held in slot.restorer. A 256-sample block restored in four calls of 64 starts
  // at position 0 and continues at 64, 128 and 192.
  if (position_ == 0) {
    GroupSetup setup;
    setup.c = static_cast<uint32_t>(g.group_size);
    setup.d = g.quantization_bit_depth;
    if (g.group_size == 2) {
      // The two parameters of a two-channel group go into W in reverse order; the five of a
      // three-channel group keep theirs.
      setup.W[0] = g.parameters[1];
      setup.W[1] = g.parameters[0];
    } else if (g.group_size == 3) {
      for (int i = 0; i < 5; ++i) setup.W[i] = g.parameters[i];
    }
    const uint32_t limit = g.limit_present ? g.limit_code : 0;
    for (int32_t i = 0; i < g.group_size; ++i) {
      const uint32_t att = g.channels[i].attenuation_present ? g.channels[i].attenuation_code : 0;
      setup.gains[i] = gain_of_code(limit + att);
    }
    slot.restorer.start(setup);
  }
  slot.restorer.restore(samples_, deltas_, o[0], o[1], o[2], F);
  for (int32_t i = 0; i < g.group_size; ++i) *produced |= 1u << g.channels[i].channel;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Restorer::restore_channels(vimo_Frames_void_t* out, uint32_t output_layout,
                                             const vimo_Frames_void_t& carrier, const MetadataUnitBlock& block) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  const uint32_t F = out->frame_size;
  if (block_size_ != block.block_size || out->frame_size != carrier.frame_size) {
    return VIMO_CODEC_V3_RC_BLOCK_SIZE_MISMATCH;
  }
  if (out->sample_rate != carrier.sample_rate) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  // position_ returns to 0 when it reaches block_size_, so this subtraction cannot wrap below
  // zero.
  if (F > block_size_ - position_) return VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE;
  if (out->bit_depth != 24 || carrier.bit_depth != 24) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  uint32_t carrier_of_original = 0;
  if (!carrier_layout_of(&carrier_of_original, block.original_layout) ||
      (carrier_of_original & ~carrier_layout_) != 0) {
    return VIMO_CODEC_V3_RC_INVALID_METADATA;
  }
  if (output_layout != block.original_layout) return VIMO_CODEC_V3_RC_INVALID_OUTPUT_LAYOUT;
  uint32_t produced = 0;
  for (uint64_t i = 0; i < block.group_count && i < 8; ++i) {
    const auto& g = block.groups[i];
    if (g.group_size == 0) continue;
    if (g.group_size < 0 || g.group_size > 3) return VIMO_FAIL(VIMO_RC_ERROR, "a group size outside 0 to 3");
    VIMO_RETURN_IF_ERROR(restore_group(out, carrier, block, g, F, &produced));
  }
  // Channels of the layout that no group wrote are set to silence, so no old buffer contents
  // remain in them. With layout bits 0, 1 and 3 and groups for 0 and 1, channel 3 is zeroed.
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if (!(output_layout & (1u << ch)) || (produced & (1u << ch))) continue;
    auto* o = static_cast<int32_t*>(out->channels[ch]);
    if (o == nullptr) return VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL;
    std::fill(o, o + F, 0);
  }
  position_ += F;
  if (position_ == block_size_) position_ = 0;
  return VIMO_RC_OK;
}

// A constructor cannot return a code, so unsupported parameters end it early and decode reports
// the failure by testing constructed_. work_frames_ keeps raw pointers into work_, so those
// vectors must not be resized afterwards.
Decoder::Decoder(const Parameters& p) : parameters_(p) {
  work_frames_.frame_size = p.block_size;
  work_frames_.sample_rate = p.sample_rate;
  work_frames_.bit_depth = 24;
  work_frames_.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  if (!is_supported_carrier_layout(p.carrier_layout) || !is_supported_block_size(p.block_size) ||
      !is_supported_sample_rate(p.sample_rate)) {
    return;
  }
  for (uint32_t ch = 0; ch < 9; ++ch) {
    if (!(p.carrier_layout & (1u << ch))) continue;
    work_[ch].assign(p.block_size, 0);
    work_frames_.channels[ch] = work_[ch].data();
  }
  constructed_ = restorer_.init(p.carrier_layout, p.block_size, true) == VIMO_RC_OK;
}

// Takes exactly one whole block per call, so the restorer begins at position 0 each time and loads
// a new setup. Frame properties are checked before extraction, so a mismatch leaves block_ as it
// was.
vimo_ReturnCode_t Decoder::decode(const vimo_Frames_const_int32_t* c, vimo_Frames_void_t* o, uint32_t* original) {
  if (c == nullptr || o == nullptr || original == nullptr) return VIMO_RC_NULLPTR;
  if (!constructed_) return VIMO_FAIL(VIMO_RC_ERROR, "decode before the decoder was made");
  if (c->frame_size != parameters_.block_size) return VIMO_CODEC_V3_RC_BLOCK_SIZE_MISMATCH;
  if (c->bit_depth != 24) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  if (c->sample_rate != parameters_.sample_rate) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  if (o->frame_size != parameters_.block_size) return VIMO_CODEC_V3_RC_BLOCK_SIZE_MISMATCH;
  if (o->bit_depth != 24) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  if (o->sample_rate != parameters_.sample_rate) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if ((parameters_.carrier_layout & (1u << ch)) && c->channels[ch] == nullptr) {
      return VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL;
    }
  }
  // extract_unit refuses a block that already has groups, so each call starts from an empty one.
  block_ = MetadataUnitBlock{};
  VIMO_RETURN_IF_ERROR(extractor_.extract_unit(&block_, &work_frames_, *c, parameters_.carrier_layout, true));
  *original = block_.original_layout;
  // *original is already set here, so a caller that gets the missing-channel code can tell which
  // channels to supply.
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if ((block_.original_layout & (1u << ch)) && o->channels[ch] == nullptr) {
      return VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL;
    }
  }
  return restorer_.restore_channels(o, block_.original_layout, work_frames_, block_);
}

}  // namespace vimo::codec::v3::unit::decoder
