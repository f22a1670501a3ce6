/*
 * Reads a stream configuration from a bit reader into the schema structs. The header comes first:
 * it gives the counts of programmes, beds, groups and extensions, and from these the bit widths
 * that the data part needs for its indices. The data part then allocates its lists from the
 * caller's memory manager and fills them strictly in stream order. The ReadContext carries what
 * both parts share: the widths, the gain and several-programmes flags and the default position. A
 * failed read or a value out of range returns false, which is passed up unchanged and ends the
 * whole read.
 */
#include "comp/zu/decoder/config_reader.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "comp/base/zu/block_size.h"
#include "comp/zu/schema/coding_state.h"
#include "comp/zu/schema/downmix_channels.h"

namespace vimo::zu::decoder {

namespace {

using bitstream::Reader;

// The position in this list is the 3-bit code in the stream, so the order is part of the format:
// code 2 is 48000.
constexpr uint32_t kListedRates[7] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr uint32_t kExplicitRateCode = 7;
constexpr uint32_t kCustomBlockSizeId = 31;
// Ids from 0 to 22 have sizes of their own and 31 carries an explicit size; the ids from 23 to 30
// are refused.
constexpr uint32_t kLargestSizedId = 22;

bool is_listed_rate(uint32_t rate) {
  for (uint32_t listed : kListedRates)
    if (listed == rate) return true;
  return false;
}

// A width of 0 is normal here: an index into a list of one entry needs no bits, and its value is
// then 0.
bool read_bits(Reader& r, uint32_t n, uint32_t& out) {
  if (n == 0) {
    out = 0;
    return true;
  }
  return r.read_guarded(n, out);
}

// A value of `f.bits` bits plus the field's offset; no bits read nothing.
bool read_offset_field(Reader& r, schema::FieldSpec f, uint32_t& out) {
  // Widths can come from the stream itself, such as the unary-coded stream index width, so one
  // above 32 is refused before it reaches the reader.
  if (f.bits > 32 || !read_bits(r, f.bits, out)) return false;
  out += f.offset;
  return true;
}

// Codes 0 to 6 pick a listed rate; code 7 is followed by the rate itself in 20 bits.
bool read_sample_rate(Reader& r, vimo_zu_schema_ConfigHeader_t& h) {
  uint32_t code = 0;
  if (!r.read_guarded(3, code)) return false;
  if (code != kExplicitRateCode) {
    h.sample_rate = kListedRates[code];
    h.is_supplemental_abr_block = 0;
    return true;
  }
  // A supplemental ABR block is the one that codes a listed rate explicitly.
  if (!r.read_guarded(20, h.sample_rate)) return false;
  // An explicit 48000 therefore marks a supplemental block, while an explicit 50000 is just a rate
  // outside the list.
  h.is_supplemental_abr_block = is_listed_rate(h.sample_rate) ? 1 : 0;
  return true;
}

// Sizes are stored less one, so 12 bits cover 1 to 4096 and a size of 0 cannot be expressed.
bool read_minus_one12(Reader& r, uint16_t& out) {
  uint32_t v = 0;
  if (!r.read_guarded(12, v)) return false;
  out = static_cast<uint16_t>(v + 1);
  return true;
}

bool read_block_size(Reader& r, vimo_zu_schema_ConfigHeader_t& h) {
  uint32_t id = 0;
  if (!r.read_guarded(5, id)) return false;
  if (id != kCustomBlockSizeId && id > kLargestSizedId) return false;
  h.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(id);
  if (id == kCustomBlockSizeId) return read_minus_one12(r, h.block_size);
  // On the call count is the room in sizes, and on return the number of sizes the id stands for.
  // The choice bit is in the stream only when there are two; reading it for a single size would
  // shift everything after it.
  uint32_t sizes[2];
  uint32_t count = 2;
  if (!schema::block_size_pair(sizes, count, id) || count == 0) return false;
  uint32_t choice = 0;
  if (count > 1 && !r.read_guarded(1, choice)) return false;
  h.block_size = static_cast<uint16_t>(sizes[choice]);
  return true;
}

bool read_position(Reader& r, const vimo_zu_schema_ConfigHeader_t& h, schema::QuantizedPosition& p) {
  const uint32_t n = h.position_high_resolution != 0 ? 16 : 8;
  return r.read_signed(n, p.x) && r.read_signed(n, p.y) && r.read_signed(n, p.z);
}

bool read_flag(Reader& r, vimo_bool_t& out) {
  uint32_t v = 0;
  if (!r.read_guarded(1, v)) return false;
  out = static_cast<vimo_bool_t>(v);
  return true;
}

}  // namespace

// Fills h and the parts of ctx that read_config_data needs. ctx keeps a pointer to h for the
// widths, so h must stay in place as long as ctx is used.
bool read_config_header(Reader& r, vimo_zu_schema_ConfigHeader_t& h, ReadContext& ctx) {
  uint32_t version = 0;
  // The version is coded in unary with no upper bound of its own, so it is checked before being
  // narrowed to 16 bits.
  if (!r.read_unary_guarded(version) || version > UINT16_MAX) return false;
  h.codec.version = static_cast<uint16_t>(version);
  if (!r.read_unary_guarded(h.codec.profile)) return false;
  if (!read_sample_rate(r, h)) return false;
  uint32_t depth = 0;
  if (!r.read_guarded(1, depth)) return false;
  h.bit_depth = depth != 0 ? 24 : 16;
  if (!read_block_size(r, h)) return false;
  uint32_t subblocks = 0;
  if (!r.read_guarded(3, subblocks)) return false;
  // The three bits are an exponent, so the count is a power of two from 1 to 128 and never 0; a
  // code of 3 gives 8 subblocks.
  h.nr_subblocks = static_cast<uint8_t>(1u << subblocks);

  vimo_bool_t present = 0;
  if (!read_flag(r, present)) return false;
  h.truncated_block_size.valid = present;
  if (present != 0) {
    if (!read_minus_one12(r, h.truncated_block_size.value)) return false;
    // A truncated block may be as long as the full block but not longer. This needs the block
    // size, which was read above.
    if (h.truncated_block_size.value > h.block_size) return false;
  }
  if (!r.read_unary_guarded(h.audio_stream_idx_bw) || !r.read_unary_guarded(h.txt_size_bw)) return false;
  if (!read_flag(r, present)) return false;
  h.stream_switch.valid = present;
  // Cleared first because ctx may have served an earlier configuration, whose position would
  // otherwise remain when this one has no switch value.
  ctx.stream_switch_at.reset();
  if (present != 0) {
    // Taken after the presence bit and before the value, so it marks the first of the 16 bits.
    ctx.stream_switch_at = r.bit_position();
    uint32_t s = 0;
    if (!r.read_guarded(16, s)) return false;
    h.stream_switch.value = static_cast<uint16_t>(s);
  }
  if (!read_flag(r, h.is_transport_mode)) return false;

  // In transport mode the flags and counts are not in the stream. These resets give them their
  // values for that case: no gains, a single set of rules and empty lists.
  ctx.has_gains = false;
  ctx.several_programs = false;
  h.nr_programs = h.nr_beds = h.nr_object_groups = h.nr_switch_groups = 0;
  if (h.is_transport_mode == 0) {
    uint32_t gains = 0;
    uint32_t several = 0;
    if (!r.read_guarded(1, gains) || !r.read_guarded(1, several)) return false;
    ctx.has_gains = gains != 0;
    ctx.several_programs = several != 0;
    // Without the several-programmes flag there is exactly one programme, and no switch group
    // count is sent.
    h.nr_programs = 1;
    if (ctx.several_programs) {
      // The count is stored less one, so a coded 2 means 3 programmes. The largest value is
      // refused because the increment would wrap to 0.
      if (!r.read_unary_guarded(h.nr_programs) || h.nr_programs == UINT32_MAX) return false;
      ++h.nr_programs;
    }
    if (!r.read_unary_guarded(h.nr_beds) || !r.read_unary_guarded(h.nr_object_groups)) return false;
    if (ctx.several_programs && !r.read_unary_guarded(h.nr_switch_groups)) return false;
  }

  ctx.widths.header = &h;
  // The widths follow from the counts in h, so this has to come after the counts and before the
  // programme indices, the first fields that use them.
  ctx.widths.update_widths();
  // Without programmes (transport mode) the indices take no bits and are 0.
  const uint64_t programs = h.nr_programs == 0 ? 1 : h.nr_programs;
  if (!read_offset_field(r, ctx.widths.program_idx_bw, h.default_program_idx) ||
      !read_offset_field(r, ctx.widths.program_idx_bw, h.default_binaural_program_idx))
    return false;
  // A width can often express more than the count allows: with 3 programmes, an index in two bits
  // could be 3, which is refused here. In transport mode the limit is 1, which leaves just index
  // 0.
  if (h.default_program_idx >= programs || h.default_binaural_program_idx >= programs) return false;

  // Reset for the same reason as the switch position. The resolution flag and default position are
  // sent only when there are object groups, and the flag must be read first because it sets the
  // size of the position.
  ctx.default_position.reset();
  h.position_high_resolution = 0;
  if (h.nr_object_groups > 0) {
    if (!read_flag(r, h.position_high_resolution) || !read_flag(r, present)) return false;
    if (present != 0) {
      schema::QuantizedPosition p{};
      if (!read_position(r, h, p)) return false;
      ctx.default_position = p;
    }
  }
  return r.read_unary_guarded(h.nr_extensions);
}

}  // namespace vimo::zu::decoder

namespace vimo::zu::decoder {

namespace {

using bitstream::Reader;
using schema::FieldSpec;
using schema::Property;
using schema::QuantizedPosition;
using schema::QuantizedSpread;

// Element and object gains use the long form; downmix and zone gains use the short one.
constexpr uint32_t kGainBits = 10;
constexpr uint32_t kShortGainBits = 8;
constexpr uint32_t kMaxVariants = 4;

// Lists are allocated zeroed; a count the remaining bits cannot hold (each
// entry takes at least `min_bits`) is refused before anything is allocated,
// so a damaged count cannot ask for gigabytes.
template <typename T>
bool allocate(const memory::Manager& m, const Reader& r, uint64_t count, uint64_t min_bits, vimo::Vector<T>& out) {
  // The list is emptied first, so a refused count leaves nothing behind that a caller could walk.
  out = {0, nullptr};
  if (count == 0) return true;
  // bits_left is signed and is tested for a negative value before the cast, which would turn it
  // into a huge number. As an example, 100 bytes at 8 bits each are refused when fewer than 800
  // bits are left.
  if (r.bits_left < 0 || count * min_bits > static_cast<uint64_t>(r.bits_left)) return false;
  // Limits a single list to 4 GiB, which also keeps the multiplication by the entry size below
  // from wrapping.
  if (count > (uint64_t{1} << 32) / sizeof(T)) return false;
  void* p = m.allocate(count * sizeof(T), alignof(T) < 4 ? 4 : alignof(T));
  if (p == nullptr) return false;
  // The readers rely on zeroed entries: an optional value that is absent, or a subblock that sends
  // nothing, is left untouched and so reads as not present.
  std::memset(p, 0, count * sizeof(T));
  out = {count, static_cast<T*>(p)};
  return true;
}

bool read_bit(Reader& r, uint32_t& out) { return r.read_guarded(1, out); }

// The presence bit of an optional value.
template <typename T>
bool read_presence(Reader& r, vimo::Optional<T>& out) {
  uint32_t present = 0;
  if (!read_bit(r, present)) return false;
  out.valid = present;
  return true;
}

bool read_bool(Reader& r, vimo_bool_t& out) {
  uint32_t v = 0;
  if (!r.read_guarded(1, v)) return false;
  out = static_cast<vimo_bool_t>(v);
  return true;
}

bool read_wide(Reader& r, uint32_t n, uint64_t& out) {
  if (n == 0) {
    out = 0;
    return true;
  }
  return n <= 64 && r.read_guarded(n, out);
}

// An element index below `count` in its width.
bool read_index(Reader& r, FieldSpec width, uint64_t count, uint32_t& out) {
  return read_offset_field(r, width, out) && out < count;
}

bool read_language(Reader& r, char (&out)[3]) {
  if (!r.read_letters3(out)) return false;
  // Letter codes reach past the end of the alphabet, so characters beyond z are refused.
  for (char c : out)
    if (c > 'z') return false;
  return true;
}

bool read_optional_language(Reader& r, vimo::Optional<char[3]>& out) {
  return read_presence(r, out) && (!out.has_value() || read_language(r, out.value));
}

bool read_gain(Reader& r, vimo_IntegralGain_t& out) { return r.read_gain(kGainBits, out); }

bool read_optional_short_gain(Reader& r, vimo::Optional<vimo_IntegralGain_t>& out) {
  return read_presence(r, out) && (!out.has_value() || r.read_gain(kShortGainBits, out.value));
}

bool read_bytes(Reader& r, const memory::Manager& m, uint64_t count, vimo::Vector<uint8_t>& out) {
  if (!allocate(m, r, count, 8, out)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t byte = 0;
    if (!r.read_guarded(8, byte)) return false;
    out.data[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

// Text may be split into parts. A part that is not the last has no length of its own and is full,
// at 2^width - 1 bytes; the last one carries its length in width bits. With a width of 4, an inner
// part is 15 bytes and the last part 0 to 15. The result is a count and a pointer, with no
// terminating zero.
bool read_text(Reader& r, const memory::Manager& m, uint32_t width, vimo_zu_schema_Txt_t& txt) {
  // The limit of 63 keeps the shift below within 64 bits.
  if (width > 63 || !read_bool(r, txt.is_first_part) || !read_bool(r, txt.is_last_part)) return false;
  uint64_t length = (uint64_t{1} << width) - 1;
  if (txt.is_last_part != 0 && !read_wide(r, width, length)) return false;
  vimo::Vector<uint8_t> bytes{};
  if (!read_bytes(r, m, length, bytes)) return false;
  txt.part = {bytes.count, reinterpret_cast<char*>(bytes.data)};
  return true;
}

bool read_names(Reader& r, const memory::Manager& m, const ReadContext& ctx, vimo::Vector<vimo_zu_schema_Name_t>& out) {
  out = {0, nullptr};
  const uint32_t width = ctx.widths.header->txt_size_bw;
  // A text width of 0 means the stream has no names at all, so not even the presence bit is there
  // to read.
  if (width == 0) return true;
  uint32_t present = 0;
  if (!read_bit(r, present)) return false;
  if (present == 0) return true;
  uint64_t count = 0;
  // The count is stored less one, because an empty list is already expressed by the presence bit.
  // The largest value is refused since adding one would wrap to 0.
  if (!r.read_group_number(2, count) || count == UINT64_MAX) return false;
  if (!allocate(m, r, count + 1, 17, out)) return false;
  for (auto& name : out)
    if (!read_language(r, name.lang) || !read_text(r, m, width, name.value)) return false;
  return true;
}

// Reads the references a programme or switch group element makes to beds or object groups. The
// flag and gain of an entry are in the stream only if the header announced them; otherwise they
// keep their zeroes. The index is checked against the number of elements, so a stored reference
// always points at an existing one.
template <typename Ref>
bool read_reference_list(Reader& r, const memory::Manager& m, const ReadContext& ctx, FieldSpec count_width,
                         FieldSpec index_width, uint64_t element_count, vimo::Vector<Ref>& out) {
  uint64_t count = 0;
  if (count_width.bits > 32 || !read_wide(r, count_width.bits, count)) return false;
  count += count_width.offset;
  if (!allocate(m, r, count, 0, out)) return false;
  for (Ref& ref : out) {
    if (ctx.several_programs && !read_bool(r, ref.allow_interactivity)) return false;
    if (ctx.has_gains && !read_gain(r, ref.gain)) return false;
    if (!read_index(r, index_width, element_count, ref.ref_idx)) return false;
  }
  return true;
}

bool read_bed_references(Reader& r, const memory::Manager& m, const ReadContext& ctx,
                         vimo::Vector<vimo_zu_schema_BedReference_t>& out) {
  return read_reference_list(r, m, ctx, ctx.widths.bed_count_bw, ctx.widths.bed_idx_bw, ctx.widths.header->nr_beds,
                             out);
}

bool read_group_references(Reader& r, const memory::Manager& m, const ReadContext& ctx,
                           vimo::Vector<vimo_zu_schema_ObjectGroupReference_t>& out) {
  return read_reference_list(r, m, ctx, ctx.widths.object_group_count_bw, ctx.widths.object_group_idx_bw,
                             ctx.widths.header->nr_object_groups, out);
}

bool read_level11(Reader& r, vimo::Optional<float>& out) {
  if (!read_presence(r, out)) return false;
  if (!out.has_value()) return true;
  int32_t q = 0;
  if (!r.read_signed(11, q)) return false;
  // The factor 102.3 / 1023 makes one step a tenth, so a coded -230 becomes -23.0 and the largest
  // magnitude is 102.3.
  out.value = static_cast<float>(static_cast<double>(q) * 102.3 / 1023.0);
  return true;
}

// Reads the two full data sets, then the compact form of the two downmix sets. The compact form
// sends levels 0, 4 and 8 for each set and shares the bits for levels 5 and 6.
bool read_loudness(Reader& r, vimo_zu_user_Loudness_t& l) {
  uint32_t standard = 0;
  uint32_t method = 0;
  uint32_t normalization = 0;
  if (!r.read_guarded(3, standard) || !r.read_guarded(2, method) || !r.read_guarded(2, normalization)) return false;
  l.standard = static_cast<vimo_zu_user_LoudnessStandard_t>(standard);
  l.method = static_cast<vimo_zu_user_LoudnessMethod_t>(method);
  l.normalization = static_cast<vimo_zu_user_LoudnessNormalization_t>(normalization);
  for (auto* set : {&l.programme_data_set, &l.album_data_set}) {
    uint32_t present = 0;
    if (!read_bit(r, present)) return false;
    set->valid = present;
    if (present == 0) continue;
    for (auto& level : set->value.levels)
      if (!read_level11(r, level)) return false;
  }
  uint32_t downmix = 0;
  if (!read_bit(r, downmix)) return false;
  // The downmix sets keep their zeroed state here and so count as absent.
  if (downmix == 0) return true;
  for (auto* set : {&l.primary_downmix_data_set, &l.secondary_downmix_data_set})
    for (int i : {0, 4, 8})
      if (!read_level11(r, set->value.levels[i])) return false;
  // Levels 5 and 6 are sent once, for the set that had them (the secondary
  // one when both did).
  for (int i : {5, 6}) {
    uint32_t present = 0;
    uint32_t secondary = 0;
    uint32_t q = 0;
    if (!read_bit(r, present)) return false;
    if (present == 0) continue;
    if (!read_bit(r, secondary) || !r.read_guarded(10, q)) return false;
    auto& set = secondary != 0 ? l.secondary_downmix_data_set : l.primary_downmix_data_set;
    // The ten bits are an offset value in tenths: 823 is 0.0, 0 is -82.3 and 1023 is 20.0.
    set.value.levels[i] = {1, static_cast<float>((static_cast<double>(q) - 823.0) / 10.0)};
  }
  uint32_t reserved = 0;
  // The value is not used, but the bit must be consumed to keep the following fields aligned.
  if (!read_bit(r, reserved)) return false;
  // The stream has no presence bit for these sets, so a set is marked present when at least one of
  // its levels is.
  for (auto* set : {&l.primary_downmix_data_set, &l.secondary_downmix_data_set}) {
    set->valid = 0;
    for (const auto& level : set->value.levels) set->valid |= level.valid;
  }
  return true;
}

// Reads one programme in stream order. Its references are indices into the beds and groups, whose
// contents are read later, so they can be checked against the header's counts but not followed
// yet.
bool read_program(Reader& r, const memory::Manager& m, const ReadContext& ctx, vimo_zu_schema_Program_t& p) {
  const auto& h = *ctx.widths.header;
  uint32_t present = 0;
  if (!read_bit(r, present)) return false;
  p.profile.valid = present;
  if (present != 0 && !r.read_unary_guarded(p.profile.value)) return false;
  if (!read_names(r, m, ctx, p.names)) return false;
  if (!read_bit(r, present)) return false;
  p.kind.valid = present;
  if (present != 0) {
    uint32_t kind = 0;
    // Four bits could hold 15, but kinds above 11 are refused so that the cast gives a known kind.
    if (!r.read_guarded(4, kind) || kind > 11) return false;
    p.kind.value = static_cast<vimo_zu_user_ProgramKind_t>(kind);
  }
  if (!read_bool(r, p.is_native_content)) return false;
  if (!read_bed_references(r, m, ctx, p.beds) || !read_group_references(r, m, ctx, p.object_groups)) return false;
  uint64_t count = 0;
  if (!read_wide(r, ctx.widths.switch_group_count_bw.bits, count)) return false;
  if (!allocate(m, r, count, 0, p.switch_group_idxs)) return false;
  for (uint32_t& ix : p.switch_group_idxs)
    if (!read_index(r, ctx.widths.switch_group_idx_bw, h.nr_switch_groups, ix)) return false;
  if (!read_bit(r, present)) return false;
  p.loudness.valid = present;
  if (present != 0 && !read_loudness(r, p.loudness.value)) return false;
  if (!read_bit(r, present)) return false;
  p.dynamic_range_control.valid = present;
  if (present != 0) {
    // The payload is kept as raw bytes and not interpreted here.
    if (!r.read_group_number(7, count) || !read_bytes(r, m, count, p.dynamic_range_control.value.payload)) return false;
  }
  if (!read_bit(r, present)) return false;
  p.downmix_mode.valid = present;
  if (present != 0) {
    uint32_t surround = 0;
    uint32_t stereo = 0;
    // The fourth value of the two stereo bits has no mode and is refused.
    if (!r.read_guarded(1, surround) || !r.read_guarded(2, stereo) || stereo > 2) return false;
    p.downmix_mode.value = {static_cast<vimo_zu_schema_SurroundDownmixMode_t>(surround),
                            static_cast<vimo_zu_schema_StereoDownmixMode_t>(stereo)};
  }
  if (!read_bit(r, present)) return false;
  p.fallback_bed_idx.valid = present;
  // With no beds in the header a fallback index cannot pass the range check, so a presence bit set
  // in that case refuses the configuration.
  return present == 0 || read_index(r, ctx.widths.bed_idx_bw, h.nr_beds, p.fallback_bed_idx.value);
}

// floor(|bound| * scale) back to the bound.
bool read_bound(Reader& r, uint32_t n, uint32_t largest, double scale, float& out) {
  uint32_t q = 0;
  if (!r.read_guarded(n, q) || q > largest) return false;
  out = static_cast<float>(q / scale);
  return true;
}

bool read_gain_interactivity(Reader& r, const ReadContext& ctx, vimo::Optional<vimo_zu_user_GainInteractivity_t>& out) {
  // Interactivity is coded only when there are several programmes.
  out.valid = 0;
  if (!ctx.several_programs) return true;
  if (!read_presence(r, out)) return false;
  if (!out.has_value()) return true;
  auto& g = out.value;
  if (!read_bool(r, g.allow_mute) || !read_bound(r, 5, 31, 1.0, g.relative_range.min) ||
      !read_bound(r, 4, 15, 1.0, g.relative_range.max))
    return false;
  // The lower bound is sent as a magnitude and negated here, so the range runs from at most 0 down
  // to -31, and the upper bound from 0 to 15.
  g.relative_range.min = -g.relative_range.min;
  return true;
}

bool read_position_interactivity(Reader& r, const ReadContext& ctx,
                                 vimo::Optional<vimo_zu_user_PositionInteractivity_t>& out) {
  // Interactivity is coded only when there are several programmes.
  out.valid = 0;
  if (!ctx.several_programs) return true;
  if (!read_presence(r, out)) return false;
  if (!out.has_value()) return true;
  for (auto* range : {&out.value.relative_x, &out.value.relative_y, &out.value.relative_z}) {
    // Each bound is a number of fifteenths up to 30, so it reaches 2.0; a coded 15 gives 1.0, and
    // 31 is refused. The lower bound is again sent without its sign.
    if (!read_bound(r, 5, 30, 15.0, range->min) || !read_bound(r, 5, 30, 15.0, range->max)) return false;
    range->min = -range->min;
  }
  return true;
}

bool read_binaural(Reader& r, vimo_bool_t& allow, vimo_bool_t& compensate) {
  // The second flag is in the stream only when binaural rendering is allowed, so it is cleared
  // first for the case where it is not sent.
  compensate = 0;
  if (!read_bool(r, allow)) return false;
  return allow == 0 || read_bool(r, compensate);
}

// The index is not compared with a number of streams, because the configuration does not have one
// at this point. A reference to a stream that no element carries is refused when the unit is
// decoded.
bool read_stream_index(Reader& r, ReadContext& ctx, uint64_t& out) {
  uint32_t v = 0;
  if (!read_offset_field(r, FieldSpec{ctx.widths.header->audio_stream_idx_bw, 0}, v)) return false;
  out = v;
  return true;
}

// Reads a tag and then one short gain for each target channel of that variant. The pointers are
// gathered first, in stream order, so the order of the assignments is part of the format.
template <typename Top>
bool read_top_downmix(Reader& r, vimo::Optional<Top>& out) {
  if (!read_presence(r, out)) return false;
  if (!out.has_value()) return true;
  uint32_t tag = 0;
  if (!r.read_guarded(2, tag)) return false;
  out.value.tag = tag;
  vimo_IntegralGain_t* gains[4] = {};
  int count = 0;
  if constexpr (std::is_same_v<Top, vimo_zu_schema_MonoTopDownmix_t>) {
    auto& v = out.value;
    if (tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners) {
      gains[0] = &v.corners.ch_L, gains[1] = &v.corners.ch_R, gains[2] = &v.corners.ch_Ls, gains[3] = &v.corners.ch_Rs;
      count = 4;
    } else if (tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio) {
      gains[0] = &v.trio.ch_C, gains[1] = &v.trio.ch_Ls, gains[2] = &v.trio.ch_Rs;
      count = 3;
    } else if (tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front) {
      gains[0] = &v.front.ch_C;
      count = 1;
    }
  } else {
    auto& v = out.value;
    if (tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners) {
      gains[0] = &v.corners.ch_X, gains[1] = &v.corners.ch_Xs;
      count = 2;
    } else if (tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front) {
      gains[0] = &v.front.ch_X;
      count = 1;
    } else if (tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid) {
      gains[0] = &v.mid.ch_T;
      count = 1;
    }
  }
  // A tag that the type does not support leaves count at 0, so this refuses it: Trio is accepted
  // for the mono top channel only, and Mid for the stereo pair only.
  if (count == 0) return false;
  for (int i = 0; i < count; ++i)
    if (!r.read_gain(kShortGainBits, *gains[i])) return false;
  return true;
}

// What is coded depends on the channel: top channels have their own two blocks, layer channels
// have gains, and the rest have nothing beyond the presence bit already read.
bool read_channel_downmix(Reader& r, uint32_t id, vimo_zu_schema_ChannelDownmix_t& d) {
  using namespace schema::downmix;
  if (id == kMonoTop) return read_top_downmix(r, d.mono_top_to_height) && read_top_downmix(r, d.mono_top_to_lower);
  if (id == kTopLeft || id == kTopRight)
    return read_top_downmix(r, d.stereo_top_to_height) && read_top_downmix(r, d.stereo_top_to_lower);
  if (id > 31 || (kLayerChannels & bit(id)) == 0) return true;
  if (!read_optional_short_gain(r, d.primary_gain)) return false;
  if ((kSecondaryGain & bit(id)) != 0 && !read_optional_short_gain(r, d.secondary_gain)) return false;
  // The number of these gains is fixed by the channel id and is not sent, so a channel for which
  // it is 0 has no presence bit either.
  const uint64_t intra = intra_layer_gain_count(id);
  if (intra == 0) return true;
  uint32_t present = 0;
  if (!read_bit(r, present)) return false;
  d.intra_layer_gains.valid = present;
  if (present == 0) return true;
  d.intra_layer_gains.value.count = intra;
  for (uint64_t i = 0; i < intra; ++i)
    if (!r.read_gain(kShortGainBits, d.intra_layer_gains.value.data[i])) return false;
  return true;
}

bool read_channel(Reader& r, ReadContext& ctx, uint32_t variants, vimo_zu_schema_Channel_t& c) {
  uint64_t id = 0;
  // Ids stop at 30, which keeps the shifts that build channel masks within 32 bits.
  if (!r.read_rice(2, id) || id > 30) return false;
  c.id = static_cast<vimo_channel_Id_t>(id);
  if (!read_stream_index(r, ctx, c.audio_stream_idx)) return false;
  uint32_t mask = 1;
  // The mask has one bit per variant and is sent only when there is a choice. A channel that
  // belongs to no variant is refused; with a single variant the mask is 1.
  if (variants > 1 && (!r.read_guarded(variants, mask) || mask == 0)) return false;
  c.variant_mask = static_cast<uint8_t>(mask);
  c.gain = {0, 0};
  if (ctx.has_gains && !read_gain(r, c.gain)) return false;
  uint32_t present = 0;
  if (!read_bool(r, c.is_on_screen) || !read_bit(r, present)) return false;
  c.downmix.valid = present;
  return present == 0 || read_channel_downmix(r, c.id, c.downmix.value);
}

bool read_bed_channels(Reader& r, const memory::Manager& m, ReadContext& ctx, vimo_zu_schema_BedConfigChannels_t& bed) {
  uint32_t extra = 0;
  // The count is stored less one in unary, which gives 1 to 4 variants.
  if (!r.read_unary_guarded(extra) || extra >= kMaxVariants) return false;
  const uint32_t variants = extra + 1;
  uint32_t present = 0;
  if (!read_bit(r, present)) return false;
  bed.binauralized_variant.valid = present;
  if (present != 0) {
    uint32_t v = 0;
    // The index always takes two bits when there are several variants, so with 3 of them the value
    // 3 can occur and is refused. With one variant no bits are sent and it is 0.
    if (variants > 1 && (!r.read_guarded(2, v) || v >= variants)) return false;
    bed.binauralized_variant.value = static_cast<vimo_zu_schema_VariantId_t>(v);
  }
  uint32_t count = 0;
  if (!r.read_guarded(6, count) || !allocate(m, r, count, 5, bed.channels)) return false;
  for (auto& channel : bed.channels)
    if (!read_channel(r, ctx, variants, channel)) return false;
  // The variants' channel masks are rebuilt from the channels; a bed without
  // channels keeps no variants.
  bed.variants.count = count == 0 ? 0 : variants;
  // Turns the variant mask of each channel into a channel mask for each variant. With two
  // variants, channel 0 with mask 3 and channel 2 with mask 1 give 0b101 for variant 0 and 0b001
  // for variant 1.
  for (uint64_t i = 0; i < bed.variants.count; ++i) {
    uint32_t mask = 0;
    for (const auto& channel : bed.channels)
      if ((channel.variant_mask >> i) & 1u) mask |= 1u << channel.id;
    bed.variants.data[i] = mask;
  }
  return true;
}

bool read_bed_ambisonics(Reader& r, const memory::Manager& m, ReadContext& ctx,
                         vimo_zu_schema_BedConfigAmbisonics_t& bed) {
  // The channels of the three orders, 4, 9 and 16 of them. The number of set bits doubles as the
  // length of the list, so no count is sent.
  static constexpr uint32_t kMasks[3] = {0x000F, 0x01FF, 0xFFFF};
  uint32_t order = 0;
  uint32_t channel_order = 0;
  if (!r.read_guarded(2, order) || order > 2 || !r.read_guarded(2, channel_order) || channel_order > 1) return false;
  const uint32_t mask = kMasks[order];
  bed.variants[0] = mask;
  bed.channel_order = static_cast<vimo_zu_user_ChannelOrder_t>(channel_order);
  if (!allocate(m, r, static_cast<uint64_t>(std::popcount(mask)), 4, bed.channels)) return false;
  uint32_t seen = 0;
  for (auto& component : bed.channels) {
    uint32_t id = 0;
    if (!r.read_guarded(4, id) || !read_stream_index(r, ctx, component.audio_stream_idx)) return false;
    component.id = static_cast<vimo_ambisonics_channel_Id_t>(id);
    // A component given twice is refused at once.
    if ((seen >> id) & 1u) return false;
    seen |= 1u << id;
  }
  // The components may come in any sequence but must be exactly those of the order. For the
  // smallest, the ids 0, 1, 2 and 5 are distinct but give 0x27 and not 0x0F, so they are refused.
  return seen == mask;
}

bool read_bed(Reader& r, const memory::Manager& m, ReadContext& ctx, vimo_zu_schema_Bed_t& bed) {
  if (!read_names(r, m, ctx, bed.names) || !read_gain_interactivity(r, ctx, bed.gain_interactivity)) return false;
  if (!read_binaural(r, bed.allow_binaural_rendering, bed.compensate_head_movement)) return false;
  uint32_t tag = 0;
  if (!r.read_guarded(1, tag)) return false;
  bed.config.tag = tag;
  return tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels ? read_bed_channels(r, m, ctx, bed.config.channels)
                                                   : read_bed_ambisonics(r, m, ctx, bed.config.ambisonics);
}

// The counterpart of the header's read_position, taking the resolution from the context; both must
// read the same layout.
bool read_position(Reader& r, const ReadContext& ctx, QuantizedPosition& p) {
  const uint32_t n = ctx.widths.header->position_high_resolution != 0 ? 16 : 8;
  return r.read_signed(n, p.x) && r.read_signed(n, p.y) && r.read_signed(n, p.z);
}

bool read_spread(Reader& r, QuantizedSpread& s) {
  return r.read_guarded(8, s.x) && r.read_guarded(8, s.y) && r.read_guarded(8, s.z);
}

// A per-subblock list: its kind, then (when coded) the first value and, per
// later subblock, a presence bit and a value relative to the last one sent.
template <typename V, typename First, typename Next>
bool read_property(Reader& r, const memory::Manager& m, const ReadContext& ctx, Property<V>& p, First&& first,
                   Next&& next) {
  p.present = 1;
  if (!r.read_guarded(1, p.kind)) return false;
  // The default kind has no list in the stream; the values are filled in later, when
  // expand_object_values combines the object, its group and the coding state.
  if (p.kind == schema::kPropertyDefault) return true;
  const uint64_t n = ctx.widths.header->nr_subblocks;
  if (!allocate(m, r, n, 1, p.list) || n == 0) return false;
  p.list.data[0].present = 1;
  if (!first(p.list.data[0].value)) return false;
  // Points at the last value actually sent, not at the previous subblock. If subblock 1 sends
  // nothing, subblock 2 is relative to subblock 0.
  const V* previous = &p.list.data[0].value;
  for (uint64_t i = 1; i < n; ++i) {
    // An absent entry stays zeroed and marked as not present, and previous is left alone.
    if (!r.read_guarded(1, p.list.data[i].present)) return false;
    if (p.list.data[i].present == 0) continue;
    if (!next(*previous, p.list.data[i].value)) return false;
    previous = &p.list.data[i].value;
  }
  return true;
}

// Later gains start with a bit that chooses between a full gain and a 6-bit signed step in
// centibels: after -60, a step of 5 gives -55.
bool read_gains_property(Reader& r, const memory::Manager& m, const ReadContext& ctx,
                         Property<vimo_IntegralGain_t>& p) {
  return read_property(
      r, m, ctx, p, [&r](vimo_IntegralGain_t& g) { return read_gain(r, g); },
      [&r](const vimo_IntegralGain_t& previous, vimo_IntegralGain_t& g) {
        uint32_t difference = 0;
        if (!read_bit(r, difference)) return false;
        if (difference == 0) return read_gain(r, g);
        int32_t step = 0;
        if (!r.read_signed(6, step)) return false;
        // A mute entry stays mute whatever the step.
        g = previous.is_mute != 0 ? previous : vimo_IntegralGain_t{0, previous.value_in_cB + step};
        return true;
      });
}

// Later positions are either sent in full or as three signed 4-bit steps added to the quantized
// coordinates, so 12 bits replace the 24 or 48 of a full position.
bool read_positions_property(Reader& r, const memory::Manager& m, const ReadContext& ctx,
                             Property<QuantizedPosition>& p) {
  return read_property(
      r, m, ctx, p, [&](QuantizedPosition& q) { return read_position(r, ctx, q); },
      [&](const QuantizedPosition& previous, QuantizedPosition& q) {
        uint32_t difference = 0;
        if (!read_bit(r, difference)) return false;
        if (difference == 0) return read_position(r, ctx, q);
        int32_t d[3] = {};
        for (int32_t& v : d)
          if (!r.read_signed(4, v)) return false;
        q = {previous.x + d[0], previous.y + d[1], previous.z + d[2]};
        return true;
      });
}

// Spreads have no difference form. A later one is sent in full without a choice bit, so the
// previous value is not used.
bool read_spreads_property(Reader& r, const memory::Manager& m, const ReadContext& ctx, Property<QuantizedSpread>& p) {
  return read_property(
      r, m, ctx, p, [&r](QuantizedSpread& s) { return read_spread(r, s); },
      [&r](const QuantizedSpread&, QuantizedSpread& s) { return read_spread(r, s); });
}

bool read_object(Reader& r, const memory::Manager& m, ReadContext& ctx, const schema::ConfigCodingState& state,
                 const schema::ObjectGroupCoding& group, vimo_zu_schema_Object_t& object) {
  uint32_t present = 0;
  if (!read_bit(r, present)) return false;
  object.daw_info.valid = present;
  if (present != 0) {
    uint32_t kind = 0;
    // Kinds above 8 are refused, although the four bits can hold more.
    if (!r.read_group_number(7, object.daw_info.value.uid) || !r.read_guarded(4, kind) || kind > 8) return false;
    object.daw_info.value.kind = static_cast<vimo_zu_schema_ObjectKind_t>(kind);
  }
  if (!read_stream_index(r, ctx, object.audio_stream_idx)) return false;
  if (!read_bool(r, object.is_snapped_to_nearest_speaker) || !read_bool(r, object.is_on_screen)) return false;
  if (!read_gain(r, object.lfe_gain)) return false;
  // Each kind of value is carried by the group or by every one of its objects.
  schema::ObjectCoding coding{};
  // The object's bits depend on what its group carried: a kind of value present in the group is
  // not in the object at all. Reading it anyway would shift the rest of the configuration. Gains
  // also need the header's flag.
  if (ctx.has_gains && group.gains.present == 0 && !read_gains_property(r, m, ctx, coding.gains)) return false;
  if (group.positions.present == 0 && !read_positions_property(r, m, ctx, coding.positions)) return false;
  if (group.spreads.present == 0 && !read_spreads_property(r, m, ctx, coding.spreads)) return false;
  if (!read_bit(r, present)) return false;
  object.zone_exclusion.valid = present;
  if (present != 0)
    for (auto& zone : object.zone_exclusion.value)
      if (!read_optional_short_gain(r, zone)) return false;
  schema::ObjectValues values{};
  // Merges the object's own coding with its group's and with the default position in state. The
  // lists it yields are what the object keeps; coding and values are temporaries of this call.
  if (!schema::expand_object_values(m, *ctx.widths.header, state, coding, group, values)) return false;
  object.gains = values.gains;
  object.positions = values.positions;
  object.spreads = values.spreads;
  return true;
}

bool read_object_group(Reader& r, const memory::Manager& m, ReadContext& ctx, const schema::ConfigCodingState& state,
                       vimo_zu_schema_ObjectGroup_t& group) {
  if (!read_names(r, m, ctx, group.names) || !read_optional_language(r, group.language)) return false;
  if (!read_gain_interactivity(r, ctx, group.gain_interactivity)) return false;
  // Holds what the group codes on behalf of its objects, and must be complete before the first
  // object is read.
  schema::ObjectGroupCoding coding{};
  uint32_t present = 0;
  if (ctx.has_gains) {
    if (!read_bit(r, present)) return false;
    if (present != 0 && !read_gains_property(r, m, ctx, coding.gains)) return false;
  }
  // This sits between the group's gains and positions in the stream, so it cannot be moved next to
  // the gain interactivity above.
  if (!read_position_interactivity(r, ctx, group.position_interactivity)) return false;
  if (!read_bit(r, present)) return false;
  if (present != 0 && !read_positions_property(r, m, ctx, coding.positions)) return false;
  if (!read_bit(r, present)) return false;
  if (present != 0 && !read_spreads_property(r, m, ctx, coding.spreads)) return false;
  if (!read_binaural(r, group.allow_binaural_rendering, group.compensate_head_movement)) return false;
  uint64_t count = 0;
  if (!r.read_group_number(2, count) || !allocate(m, r, count, 6, group.objects)) return false;
  for (auto& object : group.objects)
    if (!read_object(r, m, ctx, state, coding, object)) return false;
  return true;
}

bool read_switch_group(Reader& r, const memory::Manager& m, ReadContext& ctx, vimo_zu_schema_SwitchGroup_t& group) {
  uint64_t count = 0;
  if (!read_names(r, m, ctx, group.names) || !r.read_group_number(2, count)) return false;
  if (!allocate(m, r, count, 2, group.elements)) return false;
  for (auto& e : group.elements) {
    // An element lists its object groups before its beds, whereas a programme has its beds first.
    if (!read_names(r, m, ctx, e.names) || !read_optional_language(r, e.language) ||
        !read_group_references(r, m, ctx, e.object_groups) || !read_bed_references(r, m, ctx, e.beds))
      return false;
  }
  return true;
}

// Maps an unsigned code linearly onto a range with both ends included. For the levels, 6 bits give
// 63 steps across -51 to 12, so one step is 1 and a coded 51 is 0; for the room size 127 is 1.
bool read_headphones(Reader& r, vimo_zu_user_ExtensionVimoHeadphones_t& hp) {
  const auto q = [&r](float& out, double lo, double hi, uint32_t bits) {
    uint32_t s = 0;
    if (!r.read_guarded(bits, s)) return false;
    const double n = static_cast<double>((1u << bits) - 1);
    out = static_cast<float>(lo + static_cast<double>(s) * (hi - lo) / n);
    return true;
  };
  return q(hp.room_size, 0, 1, 7) && q(hp.speaker_distance, 0, 1, 6) && q(hp.lfe_level_dB, -51, 12, 6) &&
         q(hp.er_level_dB, -51, 12, 6) && q(hp.lr_level_dB, -51, 12, 6) && q(hp.damping, 0, 1, 6);
}

bool read_extension_payload(Reader& r, vimo_zu_user_Extension_t& e) {
  switch (e.tag) {
    case VIMO_ZU_USER_EXTENSION_VimoMatic: {
      uint32_t preset = 0;
      uint32_t strength = 0;
      if (!r.read_guarded(4, preset) || !r.read_guarded(4, strength)) return false;
      e.vimo_matic = {static_cast<uint8_t>(preset), static_cast<uint8_t>(strength)};
      return true;
    }
    case VIMO_ZU_USER_EXTENSION_VimoHeadphones:
      return read_headphones(r, e.vimo_headphones);
    case VIMO_ZU_USER_EXTENSION_VimoEncoderVersion: {
      uint64_t major = 0;
      uint64_t minor = 0;
      uint64_t patch = 0;
      uint32_t hash = 0;
      // The numbers are coded with variable length, so each is checked before it is narrowed to a
      // byte.
      if (!r.read_group_number(3, major) || !r.read_group_number(3, minor) || !r.read_group_number(7, patch) ||
          !r.read_guarded(16, hash) || major > 255 || minor > 255 || patch > 255)
        return false;
      e.vimo_encoder_version = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<uint8_t>(patch),
                                static_cast<uint16_t>(hash)};
      return true;
    }
    // Reached for the one known tag without a case of its own. read_extension sends unknown kinds
    // elsewhere, so a new tag needs its own case here, or it would be read as a date.
    default: {
      uint64_t minutes = 0;
      if (!r.read_group_number(7, minutes) || minutes > UINT32_MAX) return false;
      e.vimo_encoding_date_time.minutes_since_2023 = static_cast<uint32_t>(minutes);
      return true;
    }
  }
}

// Reads the vendor, category and byte length, then either a known payload or raw bytes. Thanks to
// the length, a payload longer than this reader expects can still be stepped over.
bool read_extension(Reader& r, const memory::Manager& m, vimo_zu_user_Extension_t& e) {
  uint64_t a = 0;
  uint64_t b = 0;
  uint64_t length = 0;
  if (!r.read_group_number(3, a) || !r.read_group_number(3, b) || !r.read_group_number(7, length)) return false;
  if (a != 0 || b >= VIMO_ZU_USER_EXTENSION_Unknown) {
    // A kind this reader does not know: kept as raw bytes.
    if (a > UINT32_MAX || b > UINT32_MAX) return false;
    e.tag = VIMO_ZU_USER_EXTENSION_Unknown;
    e.unknown.vendor = static_cast<uint32_t>(a);
    e.unknown.vendor_category = static_cast<uint32_t>(b);
    return read_bytes(r, m, length, e.unknown.payload);
  }
  e.tag = static_cast<uint32_t>(b);
  // Dividing the remaining bits by 8, and not multiplying the length, avoids an overflow with a
  // huge length; the products with 8 below then fit.
  if (r.bits_left < 0 || length > static_cast<uint64_t>(r.bits_left) / 8) return false;
  const uint64_t start = r.bit_position();
  if (!read_extension_payload(r, e)) return false;
  // The declared length must cover what was parsed; reading goes on after it.
  const uint64_t used = r.bit_position() - start;
  if (used > length * 8) return false;
  // Skips what the declared length covers beyond the parsed fields. A VimoMatic payload uses 8
  // bits, so with a length of 3 the remaining 16 are skipped, and with a length of 1 nothing is.
  return r.skip_guarded(length * 8 - used);
}

}  // namespace

// Needs a context that read_config_header has filled for the same configuration, because the
// widths are used here but not worked out again. The lists come from m and are not released here,
// also when a later read fails.
bool read_config_data(Reader& r, const memory::Manager& m, ReadContext& ctx) {
  if (ctx.config == nullptr) return false;
  const auto& h = ctx.config->header;
  auto& d = ctx.config->data;
  ctx.widths.header = &h;
  if (!allocate(m, r, h.nr_programs, 0, d.programs) || !allocate(m, r, h.nr_beds, 0, d.beds) ||
      !allocate(m, r, h.nr_object_groups, 0, d.object_groups) ||
      !allocate(m, r, h.nr_switch_groups, 0, d.switch_groups) || !allocate(m, r, h.nr_extensions, 0, d.extensions))
    return false;
  for (auto& program : d.programs)
    if (!read_program(r, m, ctx, program)) return false;
  for (auto& bed : d.beds)
    if (!read_bed(r, m, ctx, bed)) return false;
  // The coding state gathers the header's flags and default position in the form that
  // expand_object_values takes. Object groups are the one section that uses it.
  schema::ConfigCodingState state{};
  state.has_gains = ctx.has_gains ? 1 : 0;
  state.has_interactivity = ctx.several_programs ? 1 : 0;
  if (ctx.default_position) state.default_position = {1, *ctx.default_position};
  state.valid = 1;
  for (auto& group : d.object_groups)
    if (!read_object_group(r, m, ctx, state, group)) return false;
  for (auto& group : d.switch_groups)
    if (!read_switch_group(r, m, ctx, group)) return false;
  for (auto& extension : d.extensions)
    if (!read_extension(r, m, extension)) return false;
  return true;
}

// The entry point for a whole configuration. Afterwards ctx still points into config, so ctx must
// not be used once config is gone.
bool read_config(Reader& r, vimo_zu_schema_Config_t& config, const memory::Manager& m, ReadContext& ctx) {
  // Absent optional values are left untouched by the readers, so they depend on this zeroing. It
  // also drops the list pointers of an earlier read without releasing them.
  std::memset(&config, 0, sizeof config);
  ctx.config = &config;
  return read_config_header(r, config.header, ctx) && read_config_data(r, m, ctx);
}

}  // namespace vimo::zu::decoder
