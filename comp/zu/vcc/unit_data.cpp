/*
 * Converts one codec unit's side information between the codec's metadata record and the payload
 * vectors a stream carries. copy() flattens a record: groups become elements, and the unit's own
 * facts are appended as opcode entries behind its carrier instructions. to_unit_data() reverses
 * that through take_entry(), which routes each entry to a field or to the instruction list, and
 * then adds facts held by the configuration. Ownership differs by direction: a payload owns its
 * arrays, while the rebuilt record borrows them. init() makes a record with one channel per group,
 * which copy() can turn into a neutral payload.
 */
#include "comp/zu/vcc/unit_data.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <iterator>

#include "comp/codec/carrier_groups.h"
#include "comp/codec/layouts.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/gain_forms.h"

namespace vimo::zu::vcc {

// The result is a position in composer.programs(), the same numbering that to_unit_data() hands to
// program_at() and compares with default_program_idx, so the counter must advance on each skipped
// programme. With programmes of beds {0, 1}, {1} and {1} and no groups, a search for bed 1 gives
// 1.
std::optional<uint32_t> find_program_of_bed(const vimo_zu_schema_Config_t& config, uint64_t bed) {
  const schema::Composer composer(&config);
  const auto programs = composer.programs();
  uint32_t index = 0;
  for (const vimo_zu_schema_Program_t& p : programs) {
    if (p.beds.count == 1 && p.beds.data != nullptr && p.beds.data[0].ref_idx == bed && p.object_groups.count == 0 &&
        p.switch_group_idxs.count == 0)
      return index;
    ++index;
  }
  return std::nullopt;
}

namespace payload {

namespace {

// Exact inverse of group_channel_of(): the presence flag travels beside the code, so an absent
// code stays distinct from a code of zero.
ChannelCode channel_code_of(const vimo_codec_v3_metadata_GroupChannel_t& c) {
  return {static_cast<uint32_t>(c.channel), static_cast<uint32_t>(c.attenuation_present), c.attenuation_code};
}

vimo_codec_v3_metadata_GroupChannel_t group_channel_of(const ChannelCode& c) {
  return {static_cast<int32_t>(c.channel), static_cast<int32_t>(c.has_code), c.code};
}

}  // namespace

std::optional<UnitData> init(uint32_t original_layout, uint32_t block_size) {
  uint32_t carrier = 0;
  if (!codec::v3::carrier_layout_of(&carrier, original_layout)) return std::nullopt;
  if (!codec::v3::is_supported_block_size(block_size)) return std::nullopt;
  UnitData unit{};
  unit.block_size = block_size;
  unit.original_layout = original_layout;
  unit.version_major = kFormatMajor;
  unit.version_minor = kFormatMinor;
  // Bit 31 is not a channel here, which is why the loop stops at 30 and to_unit_data() counts
  // carrier channels under the same mask.
  const uint32_t mask = carrier & 0x7FFFFFFFu;
  // Checked before the loop because group_count indexes the unit's groups without a further bound.
  if (std::popcount(mask) > 8) return std::nullopt;
  for (uint32_t c = 0; c < 31; ++c) {
    if (((mask >> c) & 1u) == 0) continue;
    codec::v3::GroupList groups;
    uint64_t count = 0;
    // An empty group is refused too, since channels[0] is read from it just below.
    if (codec::v3::carrier_group_config(&groups, &count, original_layout, c) != VIMO_RC_OK || groups.count == 0)
      return std::nullopt;
    vimo_codec_v3_metadata_Group_t& g = unit.groups[unit.group_count++];
    g.carrier_channel = static_cast<int32_t>(c);
    g.quantization_bit_depth = 12;
    // A group size of 1 becomes an element of kind 1, which has no coefficients, rows or samples.
    // For stereo folded into the centre this gives a single group on carrier channel 2.
    g.group_size = 1;
    g.channels[0].channel = groups.channels[0];
  }
  return unit;
}

// The output is cleared first and filled as the checks pass, so after false it may hold part of a
// unit and must not be used.
bool copy(Encoder& out, const UnitData& unit) {
  out.elements.clear();
  out.instructions.clear();
  if (unit.version_major != kFormatMajor || unit.version_minor > kFormatMinor || unit.group_count > kMaxElements)
    return false;
  if (unit.carrier_instruction_count != 0 && unit.carrier_instructions == nullptr) return false;
  out.elements.resize(unit.group_count);
  for (uint64_t i = 0; i < unit.group_count; ++i) {
    const vimo_codec_v3_metadata_Group_t& g = unit.groups[i];
    Element& e = out.elements[i];
    e.channel = static_cast<uint32_t>(g.carrier_channel);
    e.precision = g.quantization_bit_depth;
    e.has_code = static_cast<uint32_t>(g.limit_present);
    e.code = g.limit_code;
    // Tested while still signed: a negative size would turn into a huge kind in the cast below.
    // Size 0 passes and yields an element with only the common fields.
    if (g.group_size < 0 || g.group_size > 3) return false;
    e.kind = static_cast<uint32_t>(g.group_size);
    // A null array is acceptable only with a count of zero. Kind 1 never reads the arrays, so the
    // result matters for kinds 2 and 3 alone.
    const bool arrays_ok =
        (g.codebook_count == 0 || g.codebook != nullptr) && (g.index_count == 0 || g.indices != nullptr);
    if (e.kind == 1) {
      e.channel_code = channel_code_of(g.channels[0]);
    } else if (e.kind == 2) {
      if (!arrays_ok) return false;
      e.pair.channels = {channel_code_of(g.channels[0]), channel_code_of(g.channels[1])};
      e.pair.coefficients = {g.parameters[0], g.parameters[1]};
      // Saturates instead of wrapping: a plain cast would turn 256 into 0, a different but
      // plausible width.
      e.pair.row_bits = static_cast<uint8_t>(std::min<uint32_t>(g.codebook_value_bits, 255));
      e.pair.rows.assign(g.codebook, g.codebook + g.codebook_count);
      e.pair.rice_k = static_cast<uint8_t>(std::min<uint32_t>(g.rice_parameter, 255));
      e.pair.samples.resize(g.index_count);
      for (uint64_t k = 0; k < g.index_count; ++k) e.pair.samples[k] = static_cast<uint32_t>(g.indices[k]);
    } else if (e.kind == 3) {
      if (!arrays_ok) return false;
      e.triple.channels = {channel_code_of(g.channels[0]), channel_code_of(g.channels[1]),
                           channel_code_of(g.channels[2])};
      std::copy(g.parameters, g.parameters + 5, e.triple.coefficients.begin());
      e.triple.row_bits = static_cast<uint8_t>(std::min<uint32_t>(g.codebook_value_bits, 255));
      e.triple.rows.resize(g.codebook_count);
      // For three channels codebook_count counts rows of two values, so the flat codebook holds
      // twice as many integers: a count of 3 reads indices 0 to 5.
      for (uint64_t k = 0; k < g.codebook_count; ++k) e.triple.rows[k] = {g.codebook[2 * k], g.codebook[2 * k + 1]};
      e.triple.rice_k = static_cast<uint8_t>(std::min<uint32_t>(g.rice_parameter, 255));
      e.triple.samples.resize(g.index_count);
      for (uint64_t k = 0; k < g.index_count; ++k) e.triple.samples[k] = static_cast<uint32_t>(g.indices[k]);
    }
  }
  out.instructions.resize(unit.carrier_instruction_count);
  for (uint64_t i = 0; i < unit.carrier_instruction_count; ++i) {
    const auto& in = unit.carrier_instructions[i];
    out.instructions[i] = {static_cast<uint32_t>(in.channel), static_cast<uint32_t>(in.instruction.opcode),
                           in.instruction.data};
  }
  // The unit's own facts (its encoder's identity, the room type, the
  // loudness values) travel as entries of their codes, on the first carrier
  // channel: the codec places them itself when it composes the carrier. The
  // secondary gains and the preset come back from the configuration.
  const uint32_t owner = out.elements.empty() ? 0 : out.elements.front().channel;
  const auto add = [&](const codec::v3::Instruction& in) {
    out.instructions.push_back({owner, static_cast<uint32_t>(in.opcode), in.data});
  };
  if (unit.room_type.has_value()) {
    // Entry operands are unsigned, so a negative room type has no coded form. take_entry() holds
    // the same range from the other side by refusing operands above INT32_MAX.
    if (unit.room_type.value < 0) return false;
    add({codec::v3::kOpRoomType, static_cast<uint32_t>(unit.room_type.value), true});
  }
  // The count is bounded by the fixed array before the loop reads from it.
  if (unit.instruction_count > std::size(unit.instructions)) return false;
  for (uint64_t i = 0; i < unit.instruction_count; ++i) {
    const std::optional<codec::v3::Instruction> loudness = codec::v3::loudness_instruction(unit.instructions[i]);
    if (!loudness.has_value()) return false;
    add(*loudness);
  }
  if (unit.encoder_version.has_value()) {
    const auto& v = unit.encoder_version.value.bytes;
    add(codec::v3::encoder_version_instruction({v[0], v[1], v[2]}));
  }
  if (unit.build_identifier.has_value()) add({codec::v3::kOpEncoderGitHash, unit.build_identifier.value, true});
  return true;
}

namespace {

// Takes one entry into the unit: the codes of the unit's own facts fill
// their fields (a second, different value of one is refused, as the codec's
// reader refuses it), every other code is a carrier instruction.
bool take_entry(UnitData& out, Instructions& instructions, const Entry& entry) {
  const codec::v3::Instruction in{static_cast<int32_t>(entry.opcode), entry.operand, true};
  // Repeating a fact with an equal value is harmless, a differing one fails the payload: room type
  // 1 followed by 1 passes, 1 followed by 2 does not.
  const auto set_once = [](auto& field, const auto& value, auto equal) {
    if (field.has_value() && !equal(field.value, value)) return false;
    field = {1, value};
    return true;
  };
  switch (entry.opcode) {
    case codec::v3::kOpRoomType:
      if (entry.operand > static_cast<uint32_t>(INT32_MAX)) return false;
      return set_once(out.room_type, static_cast<int32_t>(entry.operand), std::equal_to<>());
    case codec::v3::kOpEncoderVersion: {
      const std::optional<codec::v3::VersionBytes> v = codec::v3::encoder_version_of(in);
      // A version fills three bytes, so the operand's top byte must be zero; 0x01000000 is refused
      // instead of losing that byte silently.
      if (!v.has_value() || entry.operand >> 24 != 0) return false;
      const vimo_codec_v3_EncoderVersion_t bytes{{v->b0, v->b1, v->b2}};
      return set_once(out.encoder_version, bytes, [](const auto& a, const auto& b) {
        return std::equal(std::begin(a.bytes), std::end(a.bytes), std::begin(b.bytes));
      });
    }
    case codec::v3::kOpEncoderGitHash:
      return set_once(out.build_identifier, entry.operand, std::equal_to<>());
    default:
      break;
  }
  if (entry.opcode >= codec::v3::kOpLoudnessFirst && entry.opcode <= codec::v3::kOpLoudnessLast) {
    const std::optional<codec::v3::LoudnessEntry> loudness = codec::v3::loudness_of(in);
    // Loudness entries are appended in arrival order without comparison with earlier ones. One
    // more than the fixed array holds fails the payload.
    if (!loudness.has_value() || out.instruction_count >= std::size(out.instructions)) return false;
    out.instructions[out.instruction_count++] = *loudness;
    return true;
  }
  vimo_codec_v3_metadata_CarrierDazaInstruction_t& c = instructions.emplace_back();
  c.channel = static_cast<vimo_channel_Id_t>(entry.channel);
  c.instruction = {static_cast<vimo_codec_v3_metadata_DazaOpcode_t>(entry.opcode), entry.operand};
  return true;
}

}  // namespace

// Both outputs are reset on entry and may be partly filled after false. The variant indices are
// checked before either layout is read.
bool to_unit_data(UnitData& out, Instructions& instructions, const Encoder& payload,
                  const decoder::vcc::Parameters& parameters, const vimo_zu_schema_Config_t& config) {
  out = UnitData{};
  instructions.clear();
  const schema::Composer composer(&config);
  const vimo_zu_schema_BedConfigChannels_t* bed = composer.channel_bed_at(parameters.bed_idx);
  if (bed == nullptr || parameters.carrier_variant_ix >= bed->variants.count ||
      parameters.original_variant_ix >= bed->variants.count)
    return false;
  if (bed->channels.count != 0 && bed->channels.data == nullptr) return false;
  const uint32_t carrier = bed->variants.data[parameters.carrier_variant_ix];
  const uint32_t original = bed->variants.data[parameters.original_variant_ix];
  const std::optional<uint32_t> program = find_program_of_bed(config, parameters.bed_idx);
  const uint32_t block = config.header.block_size;
  // The zero test must come first, as it guards the modulo. A block of 1024 with divisor 2 gives
  // units of 512 samples; divisor 3 leaves a remainder and is refused.
  if (parameters.rate_divisor == 0 || block % parameters.rate_divisor != 0) return false;
  out.block_size = block / parameters.rate_divisor;
  out.original_layout = original;
  if (program.has_value()) out.native_content = composer.program_at(*program)->is_native_content;
  out.version_major = kFormatMajor;
  out.version_minor = kFormatMinor;
  // The extension's preset applies only if the bed's own programme is the default one; otherwise
  // the field stays unset.
  if (program.has_value() && *program == config.header.default_program_idx) {
    if (const vimo_zu_user_ExtensionVimoMatic_t* e = composer.first_extension())
      out.preset_strength = {1, {e->preset, e->strength}};
  }
  vimo_codec_v3_SecondaryGains_t secondary_gains{};
  bool secondary_gains_set = false;
  for (uint64_t c = 0; c < bed->channels.count; ++c) {
    const vimo_zu_schema_Channel_t& ch = bed->channels.data[c];
    // Only channels present in the carrier variant count. The unsigned cast makes a negative id
    // large, so this one comparison keeps the index into gains within range at both ends.
    if (((ch.variant_mask >> parameters.carrier_variant_ix) & 1u) == 0 || !ch.downmix.has_value() ||
        !ch.downmix.value.secondary_gain.has_value() || static_cast<uint32_t>(ch.id) >= VIMO_CHANNEL_ID_COUNT)
      continue;
    // The configuration holds centibels and the unit wants decibels: -30 cB becomes -3 dB.
    const vimo_Gain_t db = zu::gain_to_db(ch.downmix.value.secondary_gain.value);
    secondary_gains.gains[ch.id] = {db.is_mute, db.value_in_dB};
    secondary_gains_set = true;
  }
  if (secondary_gains_set) out.secondary_downmix_gains = {1, secondary_gains};
  instructions.reserve(payload.instructions.size());
  for (const Entry& entry : payload.instructions)
    if (!take_entry(out, instructions, entry)) return false;
  // The pointer is taken only after the last entry, because a growing vector may move its storage.
  out.carrier_instruction_count = instructions.size();
  out.carrier_instructions = instructions.empty() ? nullptr : instructions.data();
  // This also bounds the fixed order array filled below.
  if (payload.elements.size() != static_cast<uint64_t>(std::popcount(carrier & 0x7FFFFFFFu)) ||
      payload.elements.size() > kMaxElements)
    return false;
  // Entries arrive in carrier order; the unit lists its groups by channel id.
  std::array<std::pair<uint32_t, uint32_t>, kMaxElements> order{};
  const uint64_t n = payload.elements.size();
  // Each pair is (channel, payload position), so sorting by channel keeps the way back to the
  // element. Channels 2, 0, 1 sort to (0,1), (1,2), (2,0), and group 0 is then built from element
  // 1.
  for (uint64_t i = 0; i < n; ++i) order[i] = {payload.elements[i].channel, static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
  out.group_count = n;
  for (uint64_t i = 0; i < n; ++i) {
    const Element& e = payload.elements[order[i].second];
    vimo_codec_v3_metadata_Group_t& g = out.groups[i];
    g.carrier_channel = static_cast<int32_t>(e.channel);
    g.quantization_bit_depth = e.precision;
    g.group_size = static_cast<int32_t>(e.kind);
    g.limit_present = static_cast<int32_t>(e.has_code);
    g.limit_code = e.code;
    if (e.kind == 1) {
      g.channels[0] = group_channel_of(e.channel_code);
    } else if (e.kind == 2) {
      for (int k = 0; k < 2; ++k) g.channels[k] = group_channel_of(e.pair.channels[k]);
      g.parameters[0] = e.pair.coefficients[0];
      g.parameters[1] = e.pair.coefficients[1];
      g.codebook_value_bits = e.pair.row_bits;
      g.codebook_count = e.pair.rows.size();
      // The record's pointers are not const, hence the cast; the memory still belongs to the
      // payload, so changing its rows or samples afterwards can leave the group dangling.
      g.codebook = const_cast<int32_t*>(e.pair.rows.data());
      g.rice_parameter = e.pair.rice_k;
      g.index_count = e.pair.samples.size();
      // Signed and unsigned forms of one integer type may alias, so the samples are viewed in
      // place, undoing the cast made in copy().
      g.indices = reinterpret_cast<int32_t*>(const_cast<uint32_t*>(e.pair.samples.data()));
    } else if (e.kind == 3) {
      for (int k = 0; k < 3; ++k) g.channels[k] = group_channel_of(e.triple.channels[k]);
      std::copy(e.triple.coefficients.begin(), e.triple.coefficients.end(), g.parameters);
      g.codebook_value_bits = e.triple.row_bits;
      g.codebook_count = e.triple.rows.size();
      // std::array<int32_t, 2> has no padding: the pairs lie end to end.
      static_assert(sizeof(std::array<int32_t, 2>) == 2 * sizeof(int32_t));
      // front() on an empty vector is undefined, so no rows must give a null pointer explicitly.
      g.codebook = e.triple.rows.empty() ? nullptr : const_cast<int32_t*>(e.triple.rows.front().data());
      g.rice_parameter = e.triple.rice_k;
      g.index_count = e.triple.samples.size();
      g.indices = reinterpret_cast<int32_t*>(const_cast<uint32_t*>(e.triple.samples.data()));
    }
  }
  return true;
}

// The record is zeroed before the manager is replaced, so it never points at arrays whose manager
// has been let go.
void Composer::reset() {
  unit_ = {};
  pool_.assign_from(manager_);
}

}  // namespace payload
}  // namespace vimo::zu::vcc
