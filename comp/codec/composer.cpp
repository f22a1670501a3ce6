/*
 * Spreads a metadata block's instructions over one carrier unit per channel and embeds the
 * finished units with the audio into the output samples. init() builds the units and the
 * channel-to-unit slots, and compose() relies on both. Within compose() the order matters:
 * preparing a unit sets its free bits, each added instruction uses some up, and embedding comes
 * last. Unit-level instructions that find no room stay in pending_ for a later block.
 */
#include "comp/codec/composer.h"

#include <algorithm>
#include <span>

#include "comp/codec/carrier_groups.h"
#include "comp/codec/encode_group.h"
#include "comp/codec/layouts.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::unit::encoder {

// The ranges have gaps, so a plain bounds test would not do: 88 and 90 are in, 89 is not.
bool is_known_opcode(int32_t op) {
  return (op >= 0 && op <= 4) || op == 14 || op == 30 || op == 31 || op == 64 || op == 65 || op == 70 || op == 71 ||
         (op >= 80 && op <= 88) || (op >= 90 && op <= 98) || (op >= 100 && op <= 108) || (op >= 110 && op <= 118) ||
         (op >= 128 && op <= 133) || (op >= 140 && op <= 144);
}

vimo_ReturnCode_t Composer::init(uint32_t layout) {
  if (!is_supported_carrier_layout(layout)) return VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
  carrier_layout_ = layout;
  units_.clear();
  // Clears channels of an earlier layout, whose indices would no longer match the rebuilt units_.
  for (auto& s : slots_) s = Slot{};
  for (uint32_t c = 0; c < 31; ++c) {
    if (!(layout & (1u << c))) continue;
    // slots_ is indexed by channels 0 to 8, and compose() keeps one result per unit in a fixed
    // array, so both limits are checked before anything is stored.
    if (c > 8 || units_.size() >= 8)
      return VIMO_FAIL(VIMO_RC_ERROR, "a layout with more than 8 units or a channel above 8");
    units_.emplace_back();
    units_.back().set_channel(static_cast<int32_t>(c));
    // An index, not a pointer: units_ may reallocate as it grows.
    slots_[c] = {units_.size() - 1, true};
  }
  return VIMO_RC_OK;
}

// First fit in ascending channel order. Null means no single unit has the room, even if several
// together would; the caller decides whether to wait or drop.
CarrierUnit* Composer::unit_with_room(uint64_t bits) {
  for (auto& u : units_) {
    if (u.free_bits() >= bits) return &u;
  }
  return nullptr;
}

vimo_ReturnCode_t Composer::distribute_instructions(const vimo_codec_v3_MetadataUnitBlock_t& b) {
  // Works on a copy, so a field refused while merging leaves the waiting instructions untouched.
  std::vector<Pending> work = pending_;
  if (work.size() > 9) return VIMO_FAIL(VIMO_RC_ERROR, "more than 9 pending instructions");
  auto merge = [&work](const std::optional<Instruction>& i) -> vimo_ReturnCode_t {
    if (!i) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    const auto bits = instruction_bit_size(*i);
    if (!bits) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    // At most one entry per opcode: if room type 2 is waiting and 5 arrives, only 5 remains. The
    // stored size is kept, hence the check that it is unchanged.
    for (auto& w : work) {
      if (w.instruction.opcode == i->opcode) {
        if (w.bits != *bits) return VIMO_FAIL(VIMO_RC_ERROR, "an instruction repeated with other bits");
        w.instruction = *i;
        return VIMO_RC_OK;
      }
    }
    if (work.size() >= 9) return VIMO_FAIL(VIMO_RC_ERROR, "more than 9 instructions for a block");
    work.push_back({*i, *bits});
    return VIMO_RC_OK;
  };
  if (b.secondary_downmix_gains.has_value()) {
    VIMO_RETURN_IF_ERROR(merge(secondary_gains_instruction(b.secondary_downmix_gains.value, carrier_layout_)));
  }
  if (b.preset_strength.has_value()) {
    const auto& p = b.preset_strength.value;
    VIMO_RETURN_IF_ERROR(merge(preset_strength_instruction(PresetStrength{p.preset, p.strength})));
  }
  if (b.room_type.has_value()) {
    VIMO_RETURN_IF_ERROR(merge(Instruction{kOpRoomType, static_cast<uint32_t>(b.room_type.value), true, 0, false}));
  }
  for (uint64_t i = 0; i < b.instruction_count && i < 6; ++i) {
    VIMO_RETURN_IF_ERROR(merge(loudness_instruction(b.instructions[i])));
  }
  // Largest first, since small ones can spoil the only fitting gap. With 40 and 24 bits free, a
  // 16-bit instruction placed first leaves 24 and 24, and a 40-bit one must wait; the other way
  // round both fit. Stable order keeps waiting instructions ahead of new ones of equal size.
  std::stable_sort(work.begin(), work.end(), [](const Pending& x, const Pending& y) { return x.bits > y.bits; });
  pending_.clear();
  for (const auto& w : work) {
    if (CarrierUnit* u = unit_with_room(w.bits)) {
      VIMO_RETURN_IF_ERROR(u->add_instruction(w.instruction));
    } else {
      if (pending_.size() >= 9) return VIMO_FAIL(VIMO_RC_ERROR, "more than 9 pending instructions");
      pending_.push_back(w);
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Composer::place_identity(const vimo_codec_v3_MetadataUnitBlock_t& b) {
  auto place = [this](const Instruction& i) -> vimo_ReturnCode_t {
    const auto bits = instruction_bit_size(i);
    if (!bits) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    if (CarrierUnit* u = unit_with_room(*bits)) return u->add_instruction(i);
    return VIMO_RC_OK;  // no room: dropped; the schedule sends it again
  };
  if (b.build_identifier.has_value()) {
    VIMO_RETURN_IF_ERROR(place(Instruction{kOpEncoderGitHash, b.build_identifier.value, true, 0, false}));
  }
  if (b.encoder_version.has_value()) {
    const auto& v = b.encoder_version.value.bytes;
    VIMO_RETURN_IF_ERROR(place(encoder_version_instruction(VersionBytes{v[0], v[1], v[2]})));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Composer::compose(vimo_Frames_void_t* C, const vimo_Frames_void_t& A,
                                    const vimo_codec_v3_MetadataUnitBlock_t& b, bool shift, const ForEach& for_each) {
  if (C == nullptr) return VIMO_RC_NULLPTR;
  if (C->frame_size != b.block_size || A.frame_size != b.block_size) return VIMO_CODEC_V3_RC_BLOCK_SIZE_MISMATCH;
  if (C->bit_depth != 24 || A.bit_depth != 24) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  if (C->sample_rate != A.sample_rate) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  uint32_t carrier = 0;
  // The block may use fewer channels than init() set up, but none outside them: with layout 3, a
  // carrier of 0b111 leaves 0b100 and is refused.
  if (!carrier_layout_of(&carrier, b.original_layout) || (carrier & ~carrier_layout_) != 0) {
    return VIMO_CODEC_V3_RC_INVALID_METADATA;
  }
  if (b.group_count > 8) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  for (uint64_t i = 0; i < b.group_count; ++i) {
    // Must stay a reference: the unit keeps pointers to the group and the block until it embeds.
    const auto& g = b.groups[i];
    if (g.carrier_channel < 0 || g.carrier_channel > 8 || !slots_[g.carrier_channel].active) {
      return VIMO_CODEC_V3_RC_INVALID_METADATA;
    }
    VIMO_RETURN_IF_ERROR(units_[slots_[g.carrier_channel].unit].prepare(g, b));
  }
  VIMO_RETURN_IF_ERROR(distribute_instructions(b));
  for (uint64_t i = 0; i < b.carrier_instruction_count; ++i) {
    if (b.carrier_instructions == nullptr) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    const auto& c = b.carrier_instructions[i];
    const auto ch = static_cast<uint32_t>(c.channel);
    const int32_t op = c.instruction.opcode;
    // Narrower than the known-opcode test below: 64 is known, yet may not be sent as a carrier
    // instruction.
    if (ch >= 9 || !slots_[ch].active || encode::dummy_payload_bits(op) < 0) {
      return VIMO_CODEC_V3_RC_INVALID_METADATA;
    }
    if (!is_known_opcode(op)) return VIMO_FAIL(VIMO_RC_ERROR, "an unknown instruction opcode");
    const Instruction ins{op, c.instruction.data, true, 0, false};
    const auto bits = instruction_bit_size(ins);
    if (!bits) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    CarrierUnit& u = units_[slots_[ch].unit];
    // Bound to one channel, so it is skipped when that unit is full, neither moved to another unit
    // nor kept in pending_.
    if (u.free_bits() >= *bits) VIMO_RETURN_IF_ERROR(u.add_instruction(ins));
  }
  VIMO_RETURN_IF_ERROR(place_identity(b));
  const uint32_t N = b.block_size;
  // All buffers are checked before the first embed, so a missing channel leaves the output
  // unwritten.
  for (const auto& u : units_) {
    const auto ch = static_cast<uint32_t>(u.channel());
    if (C->channels[ch] == nullptr) return VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL;
    if (A.channels[ch] == nullptr) return VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL;
  }
  // Each unit writes its own carrier channel only.
  vimo_ReturnCode_t results[9] = {};
  const auto embed = [&](uint64_t i) {
    const CarrierUnit& u = units_[i];
    const auto ch = static_cast<uint32_t>(u.channel());
    results[i] = u.embed(std::span<int32_t>(static_cast<int32_t*>(C->channels[ch]), N),
                         std::span<const int32_t>(static_cast<const int32_t*>(A.channels[ch]), N), shift);
  };
  if (for_each) {
    // for_each must run every index and return only when all calls are done, because embed refers
    // to locals of this function. Calls may overlap, as each writes its own result entry.
    for_each(units_.size(), embed);
  } else {
    for (uint64_t i = 0; i < units_.size(); ++i) embed(i);
  }
  // Reports the failure with the lowest unit index, whatever order the units ran in; other
  // channels may already be written.
  for (uint64_t i = 0; i < units_.size(); ++i) VIMO_RETURN_IF_ERROR(results[i]);
  return VIMO_RC_OK;
}

}  // namespace vimo::codec::v3::unit::encoder
