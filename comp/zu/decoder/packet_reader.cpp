/*
 * Turns configuration and audio packets into lists of units, keeping the decoded header and the
 * payload position of each while stepping over the payload bits. Both packet parsers check the
 * version pair and then hand one bit reader to the unit list reader, which picks a header reader
 * by unit type. All header readers share the running stream number in the context: a range starts
 * where the previous one ended, so units must be read in packet order and none may be left out.
 * The configuration parser also keeps the last configuration it may share, so that a repeated one
 * is skipped instead of read again.
 */
#include "comp/zu/decoder/packet_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "comp/zu/schema/audio_stream_group.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/element_streams.h"

namespace vimo::zu::decoder {

namespace {

using bitstream::Reader;
using schema::FieldSpec;

constexpr uint32_t kTypeSasc = VIMO_ZU_SCHEMA_PDU_ASG_sasc;
constexpr uint32_t kMaxIndexWidth = 63;
// The least bits one unit takes: its type.
constexpr uint64_t kMinUnitBits = 3;

// A width of 0 takes no bits and yields 0, so a field with only one possible value costs nothing.
// Widths above 64 fail.
bool read_width(Reader& r, uint32_t n, uint64_t& out) {
  out = 0;
  return n == 0 || (n <= 64 && r.read_guarded(n, out));
}

// The coded value plus the field's offset must lie below count, so a count of 0 refuses every
// index. With offset 1 and count 4, a coded 2 gives index 3 and a coded 3 is refused.
bool read_packet_index(Reader& r, FieldSpec width, uint64_t count, uint32_t& out) {
  uint64_t v = 0;
  if (!read_width(r, width.bits, v)) return false;
  v += width.offset;
  if (v >= count) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Ranges are half open and coded as the count less one, so they hold at least one stream. With
// next_stream at 10, a coded 3 gives first 10 and last 14, and the next unit starts at 14.
bool read_stream_range(Reader& r, ReadContext& ctx, vimo_zu_schema_pdu_AudioStreamIndexRange_t& range) {
  uint64_t count_ix = 0;
  if (!read_width(r, ctx.config->header.audio_stream_idx_bw, count_ix) || count_ix == UINT64_MAX) return false;
  range.first = ctx.next_stream;
  // Compared by subtraction because the sum itself could wrap. On failure next_stream has not
  // moved.
  if (count_ix + 1 > UINT64_MAX - ctx.next_stream) return false;
  ctx.next_stream += count_ix + 1;
  range.last = ctx.next_stream;
  return true;
}

// pcc and vcc: the streams are the channels of the bed in variant a but not b.
bool read_bed_variants(Reader& r, ReadContext& ctx, uint32_t& bed_idx, uint32_t& a, uint32_t& b,
                       vimo_zu_schema_pdu_AudioStreamIndexRange_t& range) {
  const auto& h = ctx.config->header;
  if (!read_packet_index(r, ctx.widths.bed_idx_bw, h.nr_beds, bed_idx) || !r.read_guarded(2, a) ||
      !r.read_guarded(2, b))
    return false;
  const auto* bed = schema::Composer(ctx.config).channel_bed_at(bed_idx);
  if (bed == nullptr) return false;
  uint64_t streams = 0;
  // The packet does not code this count; it follows from the channel masks. For a = 2 and b = 0,
  // masks 0b101, 0b100 and 0b110 give two streams, as the first channel is in both variants. Equal
  // variants give an empty range.
  for (const auto& ch : bed->channels)
    if (((ch.variant_mask >> a) & 1u) != 0 && ((ch.variant_mask >> b) & 1u) == 0) ++streams;
  range.first = ctx.next_stream;
  ctx.next_stream += streams;
  range.last = ctx.next_stream;
  return true;
}

// poc: every object group lies wholly inside or wholly outside the range.
bool groups_not_cut(const vimo_zu_schema_Config_t& config, const vimo_zu_schema_pdu_AudioStreamIndexRange_t& range) {
  // For the range 4 to 8 (end excluded), a group on streams 6, 7 and 8 has two of its three
  // objects inside and is refused. A group without objects passes.
  for (const auto& group : schema::Composer(&config).object_groups()) {
    uint64_t inside = 0;
    for (const auto& object : group.objects)
      if (object.audio_stream_idx >= range.first && object.audio_stream_idx < range.last) ++inside;
    if (inside != 0 && inside != group.objects.count) return false;
  }
  return true;
}

// The element's stream count, from the counts kept for the configuration
// where they hold it.
std::optional<uint64_t> stream_count(const vimo_zu_schema_pdu_sasc_ElementDescription_t& e, const ReadContext& ctx,
                                     const memory::Manager& m) {
  ElementStreamCounts* kept = ctx.stream_counts;
  if (kept == nullptr) return element_stream_count(e, schema::Composer(ctx.config), std::nullopt, m);
  // An entry matches only if each part of the key agrees, including the linked groups in the same
  // sequence; otherwise the count is worked out again.
  const StreamElement key = StreamElement::of(e);
  for (const ElementStreamCounts::Entry& entry : kept->entries) {
    if (entry.kind == key.kind && entry.index == key.index && entry.variant == key.variant &&
        entry.drop_lfe == key.drop_lfe &&
        std::equal(entry.groups.begin(), entry.groups.end(), key.groups.begin(), key.groups.end()))
      return entry.count;
  }
  const auto count = element_stream_count(e, schema::Composer(ctx.config), std::nullopt, m);
  // Failures are not kept. Once the table is full nothing is evicted: further elements are simply
  // counted each time they occur.
  if (count.has_value() && kept->entries.size() < ElementStreamCounts::kMostEntries) {
    kept->entries.push_back(
        {key.kind, key.index, key.variant, key.drop_lfe, {key.groups.begin(), key.groups.end()}, *count});
  }
  return count;
}

// Reads an element, its rate factor and, per upsampling level, which of the element's streams are
// present. It claims no new streams but refers back to those that earlier units have claimed,
// which is why it needs next_stream to be up to date.
bool read_sasc(Reader& r, ReadContext& ctx, const memory::Manager& m, vimo_zu_schema_pdu_sasc_Header_t& h) {
  const auto& header = ctx.config->header;
  auto& e = h.element;
  if (!r.read_guarded(2, e.tag)) return false;
  switch (e.tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      if (!read_packet_index(r, ctx.widths.object_group_idx_bw, header.nr_object_groups, e.object_group.schema_idx))
        return false;
      break;
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed: {
      auto& bed = e.channel_bed;
      uint32_t skip = 0;
      uint64_t count = 0;
      if (!read_packet_index(r, ctx.widths.bed_idx_bw, header.nr_beds, bed.schema_idx) ||
          !r.read_guarded(2, bed.variant) || !r.read_guarded(1, skip) ||
          !read_width(r, ctx.widths.object_group_count_bw.bits, count))
        return false;
      bed.skip_lfe = static_cast<vimo_bool_t>(skip);
      // Bounds the list by the number of groups in the configuration before memory is requested
      // for it.
      if (count > header.nr_object_groups) return false;
      bed.linked_object_group_idxs = {0, nullptr};
      if (count > 0) {
        auto* idxs = static_cast<uint32_t*>(m.allocate(count * sizeof(uint32_t), 4));
        if (idxs == nullptr) return false;
        bed.linked_object_group_idxs = {count, idxs};
        for (uint64_t i = 0; i < count; ++i)
          if (!read_packet_index(r, ctx.widths.object_group_idx_bw, header.nr_object_groups, idxs[i])) return false;
      }
      break;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      if (!read_packet_index(r, ctx.widths.bed_idx_bw, header.nr_beds, e.ambisonics_bed.schema_idx)) return false;
      break;
    default:
      return false;
  }
  if (!r.read_rate_factor(h.downsample_factor)) return false;
  h.process_scg = 0;
  // The flag is in the bits only for a channel bed. Reading it for another element would shift all
  // the fields after it.
  if (e.tag == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed) {
    uint32_t scg = 0;
    if (!r.read_guarded(1, scg)) return false;
    h.process_scg = static_cast<vimo_bool_t>(scg);
  }
  uint32_t levels = 0;
  if (!r.read_ternary(levels)) return false;
  // The number of presence slots per level is not coded; it is derived from the element, so a
  // wrong count here would misplace the rest of the packet.
  const auto slots = stream_count(e, ctx, m);
  if (!slots.has_value()) return false;
  const uint64_t c = *slots;
  h.upsample_info.count = levels;
  uint64_t present = 0;
  for (uint32_t l = 0; l < levels; ++l) {
    auto& level = h.upsample_info.data[l];
    // The factors double per level: 2 for level 0, 4 for level 1.
    level.factor = 2u << l;
    level.streams = {0, nullptr};
    // Every level opens with its all-present bit, also over an element
    // without streams.
    uint32_t all = 0;
    if (!r.read_guarded(1, all)) return false;
    if (c == 0) continue;
    // Without the all-present bit each slot costs one bit, so a count above the bits left is
    // refused before allocating.
    if (all == 0 && (r.bits_left < 0 || c > static_cast<uint64_t>(r.bits_left))) return false;
    auto* streams = static_cast<vimo::Optional<uint64_t>*>(m.allocate(c * sizeof(vimo::Optional<uint64_t>), 8));
    if (streams == nullptr) return false;
    std::memset(streams, 0, c * sizeof(vimo::Optional<uint64_t>));
    level.streams = {c, streams};
    for (uint64_t i = 0; i < c; ++i) {
      // Stays 1 when the all-present bit is set, which marks every slot without reading further
      // bits.
      uint32_t bit = 1;
      if (all == 0 && !r.read_guarded(1, bit)) return false;
      streams[i].valid = bit;
      present += bit;
    }
  }
  // The present slots name the streams just before the running position.
  if (present > ctx.next_stream) return false;
  // The first number depends on the total over all levels, so numbering needs a second pass. With
  // next_stream 12, a full level of three slots and a second level with bits 1, 0, 1, present is
  // 5: the first level gets 7, 8, 9 and the second 10, none, 11.
  uint64_t next = ctx.next_stream - present;
  for (uint32_t l = 0; l < levels; ++l)
    for (auto& slot : h.upsample_info.data[l].streams)
      if (slot.has_value()) slot.value = next++;
  // An empty range at the running position: the streams named above were already counted by
  // earlier units.
  h.audio_stream_idx_range = {ctx.next_stream, ctx.next_stream};
  return true;
}

// Reads a stream range, a track id and one signed value per stream, each of the same width and
// coded relative to the one before.
bool read_ext(Reader& r, ReadContext& ctx, const memory::Manager& m, vimo_zu_schema_pdu_ext_Header_t& h) {
  uint64_t track = 0;
  uint64_t width = 0;
  if (!read_stream_range(r, ctx, h.audio_stream_idx_range) || !r.read_group_number(2, track) ||
      !r.read_group_number(2, width) || track > UINT32_MAX || width > 32)
    return false;
  h.track_id = static_cast<uint32_t>(track);
  const uint64_t count = h.audio_stream_idx_range.last - h.audio_stream_idx_range.first;
  // The cap on count is needed besides the bit check: at width 0 the values take no bits, so the
  // product bounds nothing. It also catches counts so large that the product wraps.
  if (r.bits_left < 0 || count * width > static_cast<uint64_t>(r.bits_left) || count > (uint64_t{1} << 28))
    return false;
  auto* values = static_cast<int32_t*>(m.allocate(count * sizeof(int32_t), 4));
  if (values == nullptr) return false;
  h.values = {count, values};
  int64_t previous = -1;
  for (uint64_t i = 0; i < count; ++i) {
    int32_t d = 0;
    if (width > 0 && !r.read_signed(static_cast<uint32_t>(width), d)) return false;
    // The first value is coded as it is, later ones as the step less one: 5, 0, 2 decode to 5, 6,
    // 9. At width 0 the values are 0, 1, 2 and so on. The sum is formed in 64 bits so that the
    // range check sees it before it is narrowed.
    const int64_t v = i == 0 ? d : previous + d + 1;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    values[i] = static_cast<int32_t>(v);
    previous = v;
  }
  return true;
}

// Fills the header member that belongs to unit.type, which must be set beforehand. The type has
// three bits, so the default case is type 7. Every case but sasc moves ctx.next_stream past the
// streams it claims.
bool read_header(Reader& r, ReadContext& ctx, const memory::Manager& m, Unit& unit) {
  auto& h = unit.header;
  const auto& header = ctx.config->header;
  switch (unit.type) {
    case VIMO_ZU_SCHEMA_PDU_ASG_awc: {
      uint32_t lossless = 0;
      if (!read_stream_range(r, ctx, h.awc.audio_stream_idx_range) || !r.read_guarded(1, lossless)) return false;
      h.awc.is_lossless = static_cast<vimo_bool_t>(lossless);
      return r.read_rate_factor(h.awc.resample_factor);
    }
    case VIMO_ZU_SCHEMA_PDU_ASG_pwc:
      return read_stream_range(r, ctx, h.pwc.audio_stream_idx_range);
    case VIMO_ZU_SCHEMA_PDU_ASG_lfe: {
      uint32_t flag = 0;
      if (!read_stream_range(r, ctx, h.lfe.audio_stream_idx_range) || !r.read_guarded(1, flag)) return false;
      h.lfe.non_default_resample_factor = static_cast<vimo_bool_t>(flag);
      h.lfe.resample_factor = 0;
      // Without the flag no index follows, and the factor stays 0.
      if (flag == 0) return true;
      uint32_t ix = 0;
      if (!r.read_guarded(3, ix) || ix >= std::size(schema::kLfeResampleFactors)) return false;
      h.lfe.resample_factor = schema::kLfeResampleFactors[ix];
      return true;
    }
    case VIMO_ZU_SCHEMA_PDU_ASG_pcc:
      return read_bed_variants(r, ctx, h.pcc.bed_idx, h.pcc.original_variant, h.pcc.carrier_variant,
                               h.pcc.audio_stream_idx_range);
    case VIMO_ZU_SCHEMA_PDU_ASG_poc:
      // The operands are evaluated left to right, which is the order of the fields in the packet.
      // The group check comes last because it needs the finished range.
      return read_stream_range(r, ctx, h.poc.audio_stream_idx_range) &&
             read_packet_index(r, ctx.widths.bed_idx_bw, header.nr_beds, h.poc.bed_idx) &&
             r.read_guarded(2, h.poc.variant) && groups_not_cut(*ctx.config, h.poc.audio_stream_idx_range);
    case VIMO_ZU_SCHEMA_PDU_ASG_vcc:
      return read_bed_variants(r, ctx, h.vcc.bed_idx, h.vcc.original_variant, h.vcc.carrier_variant,
                               h.vcc.audio_stream_idx_range) &&
             r.read_rate_factor(h.vcc.resample_factor);
    case VIMO_ZU_SCHEMA_PDU_ASG_sasc:
      return read_sasc(r, ctx, m, h.sasc);
    default:
      return read_ext(r, ctx, m, h.ext);
  }
}

}  // namespace

// Works on a reader of its own, so the callers' readers still stand before the pair and have to
// pass it themselves.
std::optional<Version> read_version(const bitstream::Span& payload) {
  Reader r;
  if (!r.open(payload)) return std::nullopt;
  uint32_t major = 0;
  Version v;
  if (!r.read_unary_guarded(major) || major > UINT16_MAX || !r.read_unary_guarded(v.profile)) return std::nullopt;
  v.major = static_cast<uint16_t>(major);
  return v;
}

bool read_unit(Reader& r, const vimo_zu_schema_Config_t& config, ReadContext& ctx, const memory::Manager& m,
               Unit& unit) {
  unit = Unit{};
  // ReadContext holds a non-const pointer, hence the cast. The context is pointed at this
  // configuration and its header for every unit, so that index limits and field widths come from
  // the same place.
  ctx.config = const_cast<vimo_zu_schema_Config_t*>(&config);
  ctx.widths.header = &config.header;
  if (!r.read_guarded(3, unit.type) || !read_header(r, ctx, m, unit)) return false;
  // Only types below sasc code a payload length. For sasc and the external track payload_bits
  // stays 0, and the skip below moves nothing.
  if (unit.type < kTypeSasc) {
    uint64_t bits = 0;
    // The length is coded less one, so 99 means 100 bits and a coded payload is never empty. The
    // largest value is refused because adding one would wrap to 0.
    if (!r.read_exp_golomb(8, bits) || bits == UINT64_MAX) return false;
    unit.payload_bits = bits + 1;
  }
  // Must be taken before the skip, while the reader stands on the first payload bit.
  unit.payload_position = r.bit_position();
  if (!r.skip_guarded(unit.payload_bits)) return false;
  unit.present = 1;
  return true;
}

bool read_unit_list(Reader& r, const vimo_zu_schema_Config_t& config, ReadContext& ctx, const memory::Manager& m,
                    UnitList& list) {
  list = UnitList{};
  const uint32_t w = config.header.audio_stream_idx_bw;
  uint64_t count = 0;
  if (w > kMaxIndexWidth || !r.read_rice(w, count)) return false;
  // Every unit takes bits: a count the rest of the packet cannot hold is
  // refused before anything is allocated.
  if (r.bits_left < 0 || count > static_cast<uint64_t>(r.bits_left) / kMinUnitBits) return false;
  if (count == 0) return true;
  auto* units = static_cast<Unit*>(m.allocate(count * sizeof(Unit), 8));
  if (units == nullptr) return false;
  list = {count, units};
  for (uint64_t i = 0; i < count; ++i) {
    // The allocated memory holds no objects yet, so each Unit is constructed in place before
    // read_unit assigns to it.
    new (&units[i]) Unit{};
    if (!read_unit(r, config, ctx, m, units[i])) return false;
  }
  return true;
}

vimo_ReturnCode_t ConfigParser::parse(ConfigEntry& entry, const bitstream::Span& payload,
                                      const memory::Manager& manager, Version& version) {
  entry.payload = payload;
  const auto v = read_version(payload);
  if (!v) return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
  version = *v;
  if (v->major != 1) return VIMO_ZU_V1_DECODER_RC_CODEC_VERSION_INVALID;
  if (v->profile > supported_profile_) return VIMO_ZU_V1_DECODER_RC_ENCODED_PROFILE_NOT_SUPPORTED;
  // A fresh reader starts at the packet's first bit again, so the bit counts and positions kept in
  // last_ include the version pair.
  Reader r;
  ReadContext ctx;
  if (!r.open(payload)) return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
  if (repeats_last(payload)) {
    entry.config = last_.config;
    uint64_t skipped = 0;
    if (last_.switch_at.has_value()) {
      uint32_t value = 0;
      // The switch value is the one part of the configuration that may differ, so it is read from
      // this packet. With 1000 configuration bits and the value at bit 200, the reader skips 200,
      // reads 16 and skips the remaining 784.
      if (!r.skip_guarded(*last_.switch_at) || !r.read_guarded(16, value))
        return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
      entry.config.header.stream_switch.value = static_cast<uint16_t>(value);
      skipped = *last_.switch_at + 16;
    }
    if (!r.skip_guarded(last_.bits - skipped)) return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
    // This is the context as it stood right after the configuration was read, so stream numbering
    // starts as it did then. Its pointers must be turned to this entry, whose header carries the
    // new switch value.
    ctx = last_.context;
    ctx.config = &entry.config;
    ctx.stream_counts = &last_.stream_counts;
    ctx.widths.header = &entry.config.header;
    entry.records = last_.records;
    entry.config_id = last_.id;
  } else {
    // Cleared before reading, so that a failed read, or a configuration with object groups, leaves
    // id 0 and nothing for the next packet to match.
    last_ = Last{};
    if (!read_config(r, entry.config, manager, ctx)) return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
    entry.records = manager;
    if (entry.config.data.object_groups.count == 0) {
      // Process-wide ids: a parser made afresh never repeats one that a
      // decoder may still hold from its predecessor.
      static std::atomic<uint64_t> next_id{0};
      last_.bits = r.bit_position();
      last_.bytes.assign(payload.data, payload.data + (last_.bits + 7) / 8);
      // Keeps only the low bits that belong to the configuration; the rest of the last byte
      // already belongs to the units. For 1003 bits there are 126 bytes, and the last one keeps
      // its low 3 bits.
      if ((last_.bits & 7) != 0) last_.bytes.back() &= static_cast<uint8_t>((1u << (last_.bits & 7)) - 1);
      last_.switch_at = ctx.stream_switch_at;
      last_.compared.assign(last_.bytes.size(), 0xFF);
      if ((last_.bits & 7) != 0) last_.compared.back() = static_cast<uint8_t>((1u << (last_.bits & 7)) - 1);
      // Cleared bit by bit because the value need not start on a byte boundary: at bit 13 it
      // covers bits 13 to 28, which touch bytes 1, 2 and 3.
      if (last_.switch_at.has_value())
        for (uint64_t b = *last_.switch_at; b < *last_.switch_at + 16 && b < last_.bits; ++b)
          last_.compared[b >> 3] &= static_cast<uint8_t>(~(1u << (b & 7)));
      last_.config = entry.config;
      // Saved before the units are read, since they advance next_stream and a repeat has to start
      // from the value before them.
      last_.context = ctx;
      last_.records = manager;
      ctx.stream_counts = &last_.stream_counts;
      // fetch_add returns the old value, so ids start at 1 and 0 stays free for "none". Relaxed
      // order is enough, as only uniqueness matters.
      last_.id = next_id.fetch_add(1, std::memory_order_relaxed) + 1;
      entry.config_id = last_.id;
    }
  }
  // Both branches leave the reader just past the configuration. The units are read in either case,
  // because a repeated configuration says nothing about what follows it.
  if (!read_unit_list(r, entry.config, ctx, manager, entry.units)) return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
  return object_states_.update(entry.config);
}

bool ConfigParser::repeats_last(const bitstream::Span& payload) const {
  if (last_.id == 0) return false;
  const uint64_t n = last_.bytes.size();
  // A shorter payload cannot contain the kept bits, and refusing it keeps the reads below within
  // the payload. A longer one is fine, since units follow.
  if (payload.size < n) return false;
  // Eight bytes at a time, each XOR masked by the bits that must match.
  const uint8_t* a = payload.data;
  const uint8_t* b = last_.bytes.data();
  const uint8_t* m = last_.compared.data();
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    uint64_t y;
    uint64_t k;
    // Copied with memcpy because the addresses need not be aligned. Byte order does not matter, as
    // all three words are loaded alike and only tested for zero. For 21 bytes, two words cover
    // bytes 0 to 15 and the loop after this one takes the last five.
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    std::memcpy(&k, m + i, 8);
    if (((x ^ y) & k) != 0) return false;
  }
  for (; i < n; ++i)
    if (((a[i] ^ b[i]) & m[i]) != 0) return false;
  return true;
}

vimo_ReturnCode_t AudioPacket::parse(AudioRecord& out, const bitstream::Span& payload, const ConfigEntry& entry,
                                     const memory::Manager& manager) {
  const auto v = read_version(payload);
  if (!v) return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
  const auto& codec = entry.config.header.codec;
  if (v->major != codec.version) return VIMO_ZU_V1_DECODER_RC_CODEC_VERSION_INVALID;
  if (v->profile > codec.profile) return VIMO_ZU_V1_DECODER_RC_ENCODED_PROFILE_NOT_SUPPORTED;
  Reader r;
  uint32_t skip = 0;
  // Passes over the version pair, whose values were checked above; only the reader's position
  // matters here.
  if (!r.open(payload) || !r.read_unary_guarded(skip) || !r.read_unary_guarded(skip))
    return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
  const uint32_t w = entry.config.header.audio_stream_idx_bw;
  ReadContext ctx;
  ctx.config = const_cast<vimo_zu_schema_Config_t*>(&entry.config);
  ctx.widths.header = &entry.config.header;
  // No configuration is read here to set up the context, so the field widths are derived from the
  // entry's header before any unit needs them.
  ctx.widths.update_widths();
  uint64_t first = 0;
  if (w > kMaxIndexWidth || !r.read_group_number(2, out.index) || !read_width(r, w, first))
    return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
  // Stream numbers in an audio packet start at the index it codes itself; the units then count on
  // from there.
  ctx.next_stream = first;
  out.first_stream = first;
  // The units hold bit positions counted from the start of this payload, so the two have to stay
  // together.
  out.payload = payload;
  if (!read_unit_list(r, entry.config, ctx, manager, out.units)) return VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder
