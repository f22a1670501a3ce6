/*
 * Writes one audio stream group to a sink: the 3-bit type, the header that type selects and, for
 * types below sasc, a size code and the payload. The SizeContext carries the running stream
 * position from group to group; coded types must start at it and move it on, while sasc only
 * checks against it. Groups therefore have to be written in stream order with one context. A false
 * return can come after bits were written or the position moved, and nothing here rolls either
 * back.
 */
#include "comp/zu/schema/audio_stream_group.h"

#include <bit>
#include <type_traits>

#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/element_streams.h"

namespace vimo::zu::schema {

template <typename Sink>
bool write_three_value(Sink& w, uint32_t v) {
  switch (v) {
    case 0:
      return w.write_bit(false);
    case 1:
      // write_uint puts the low bit first, so 1 in two bits appears in the stream as 1, 0.
      return w.write_uint(1, 2);
    case 2:
      return w.write_uint(3, 2);
    default:
      return false;
  }
}

template <typename Sink>
bool write_factor(Sink& w, uint32_t factor) {
  // Without this test the trailing-zero count would accept other factors: 3 has none and would be
  // coded as 1, and 6 has one and would be coded as 2.
  if (factor != 1 && factor != 2 && factor != 4) return false;
  return write_three_value(w, static_cast<uint32_t>(std::countr_zero(factor)));
}

template <typename Sink>
bool write_payload_size(Sink& w, uint64_t s) {
  if (s == 0) return false;
  const uint64_t d = s - 1;
  const uint64_t q = (d >> 8) + 1;
  // For s = 513, d is 512, q is 3 and n is 1, so the value is 0 + (3 - 2) * 256 = 256 in 9 bits.
  // As q - 2^n is below 2^n, the value fits n + 8 bits.
  const uint32_t n = static_cast<uint32_t>(std::bit_width(q)) - 1;
  // The largest s, 2^64 - 1, gives q = 2^56 and n = 56, which makes the value field exactly 64
  // bits wide.
  if (n + 8 > 64) return false;
  const uint64_t value = (d & 0xFF) | ((q - (uint64_t{1} << n)) << 8);
  return w.write_unary(n) && w.write_uint(value, n + 8);
}

uint64_t payload_size_code_bits(uint64_t s) {
  if (s == 0) return 0;
  const uint64_t q = ((s - 1) >> 8) + 1;
  // n one-bits, the closing zero and n + 8 value bits add up to 2n + 9; s = 257 has n = 1 and
  // takes 11. Must stay in step with write_payload_size.
  return 2 * (static_cast<uint64_t>(std::bit_width(q)) - 1) + 9;
}

bool ext_delta_width(const int32_t* values, uint64_t count, uint32_t& width) {
  int64_t largest = 0, smallest = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Computed in 64 bits because the difference of two 32-bit values can leave the 32-bit range.
    // write_ext repeats this formula, and the two must agree or a delta may not fit the width
    // found here.
    const int64_t delta = i == 0 ? values[0] : int64_t{values[i]} - values[i - 1] - 1;
    if (delta > INT32_MAX || delta < INT32_MIN) return false;
    largest = std::max(largest, delta);
    smallest = std::min(smallest, delta);
  }
  if (largest == 0 && smallest == 0) {
    width = 0;
    return true;
  }
  // One bit more than the magnitude needs, for the sign. Deltas 5, 0, 1 need 3 bits and give width
  // 4.
  uint32_t w = bits_for(static_cast<uint32_t>(largest));
  // A negative delta d fits w bits plus sign when -d - 1 fits w bits: -2 counts as 1, and -1 as 0,
  // so a lone -1 gives width 1.
  if (smallest < 0) w = std::max(w, bits_for(static_cast<uint32_t>(-smallest - 1)));
  width = w + 1;
  return true;
}

namespace {

// The stream count of the coded types: the range must start at the running
// position and hold at least one stream.
template <typename Sink>
bool write_stream_count(Sink& w, const vimo_zu_schema_pdu_AudioStreamIndexRange_t& range, SizeContext& ctx) {
  // groups_not_cut uses the configuration without testing it, so the poc case depends on this
  // check having run first.
  if (ctx.config == nullptr || ctx.header == nullptr) return false;
  if (range.first != ctx.stream_position || range.last <= range.first) return false;
  // Stores the count less one, as an empty range was refused above: range 0 to 4 is written as 3.
  if (!w.write_offset(range.last - range.first - 1, FieldSpec{ctx.header->audio_stream_idx_bw, 0})) return false;
  ctx.stream_position = range.last;
  return true;
}

template <typename Sink>
bool write_variant(Sink& w, uint32_t v) {
  // The variant must fit the two bits written for it.
  return v <= 3 && w.write_uint(v, 2);
}

// pcc and vcc: the streams are the bed's channels of the original variant
// that the carrier variant lacks.
bool advance_over_bed(const vimo_zu_schema_pdu_AudioStreamIndexRange_t& range, uint32_t bed_idx, uint32_t original,
                      uint32_t carrier, SizeContext& ctx) {
  // Variants above 3 are refused before they serve as shift counts on the channel masks.
  if (ctx.config == nullptr || range.first != ctx.stream_position || original > 3 || carrier > 3) return false;
  const Composer composer(ctx.config);
  const auto* bed = composer.channel_bed_at(bed_idx);
  if (bed == nullptr || !readable(bed->channels)) return false;
  uint64_t streams = 0;
  // With masks 11, 10, 01, 10, original variant 1 and carrier 0, the second and fourth channels
  // count, giving 2 streams.
  for (const auto& ch : bed->channels)
    if (((ch.variant_mask >> original) & 1) != 0 && ((ch.variant_mask >> carrier) & 1) == 0) ++streams;
  // The stream count is not coded for these types; it follows from the bed and the two variants,
  // so the range given must end exactly there. The position has already moved when that comparison
  // fails.
  ctx.stream_position += streams;
  return range.last == ctx.stream_position;
}

// poc: every object group lies wholly inside or wholly outside the range.
bool groups_not_cut(const vimo_zu_schema_pdu_AudioStreamIndexRange_t& range, const SizeContext& ctx) {
  if (!ctx.stream_index_map) return false;
  const Composer composer(ctx.config);
  for (const auto& group : composer.object_groups()) {
    if (!readable(group.objects)) return false;
    uint64_t inside = 0;
    for (const auto& object : group.objects) {
      // The range is in stream positions while objects hold stream indices, so each index goes
      // through the map first.
      const uint64_t position = ctx.stream_index_map(object.audio_stream_idx);
      if (position >= range.first && position < range.last) ++inside;
    }
    // For a group at positions 4 and 5, range 3 to 5 holds one of two objects and is refused. An
    // empty group passes.
    if (inside != 0 && inside != group.objects.count) return false;
  }
  return true;
}

template <typename Sink>
bool write_sasc(Sink& w, const vimo_zu_schema_pdu_sasc_Header_t& h, SizeContext& ctx) {
  const auto& range = h.audio_stream_idx_range;
  // This type brings no streams of its own: its range must be empty and sit at the running
  // position, which stays unmoved.
  if (range.first != ctx.stream_position || range.last != ctx.stream_position) return false;
  if (!w.write_uint(h.element.tag, 2)) return false;
  switch (h.element.tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      if (!w.write_offset(h.element.object_group.schema_idx, ctx.object_group_idx_bw)) return false;
      break;
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed: {
      const auto& bed = h.element.channel_bed;
      // The operands run left to right, so their order is the bit order of the fields; the linked
      // list is checked as readable before its count is written and its entries are read.
      if (!w.write_offset(bed.schema_idx, ctx.bed_idx_bw) || !write_variant(w, bed.variant) ||
          !w.write_bool(bed.skip_lfe) || !readable(bed.linked_object_group_idxs) ||
          !w.write_offset(bed.linked_object_group_idxs.count, ctx.object_group_count_bw))
        return false;
      for (uint32_t group : bed.linked_object_group_idxs)
        if (!w.write_offset(group, ctx.object_group_idx_bw)) return false;
      break;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      if (!w.write_offset(h.element.ambisonics_bed.schema_idx, ctx.bed_idx_bw)) return false;
      break;
    default:
      return false;
  }
  if (!write_factor(w, h.downsample_factor)) return false;
  // The flag is written for channel beds only. For other elements a set flag could not be
  // expressed in the stream, so it is refused rather than dropped.
  if (h.element.tag == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed) {
    if (!w.write_bool(h.process_scg)) return false;
  } else if (h.process_scg != 0) {
    return false;
  }
  if (ctx.config == nullptr) return false;
  const uint64_t levels = h.upsample_info.count;
  // The limit is tested on the 64-bit count before the cast, which would otherwise turn 2^32 into
  // 0.
  if (levels > 2 || !write_three_value(w, static_cast<uint32_t>(levels))) return false;

  const auto element_streams =
      element_stream_count(h.element, Composer(ctx.config), std::nullopt, memory::Manager::heap());
  if (!element_streams.has_value()) return false;
  const uint64_t c = *element_streams;
  // The present slots name the streams just before the running position,
  // in order.
  uint64_t present = 0;
  for (uint64_t l = 0; l < levels; ++l) {
    const auto& streams = h.upsample_info.data[l].streams;
    if (!readable(streams)) return false;
    for (const auto& slot : streams) present += slot.has_value() ? 1 : 0;
  }
  // More present slots than streams written so far would make the subtraction below wrap. The map
  // is needed only when some slot is present.
  if (present > ctx.stream_position || (present > 0 && !ctx.stream_index_map)) return false;
  // At position 6 with two present slots, they must name positions 4 and 5. The sequence runs on
  // from level 0 into level 1, and absent slots do not advance it.
  uint64_t expected = ctx.stream_position - present;
  for (uint64_t l = 0; l < levels; ++l)
    for (const auto& slot : h.upsample_info.data[l].streams)
      if (slot.has_value() && ctx.stream_index_map(slot.value) != expected++) return false;
  for (uint64_t l = 0; l < levels; ++l) {
    const auto& level = h.upsample_info.data[l];
    // The level factors, 2 then 4, are implied by their place and never written, so other values
    // are refused. Each level needs one slot per stream of the element.
    if (level.factor != (2u << l) || level.streams.count != c) return false;
    // A single 1 bit says that all slots are present; otherwise a 0 is followed by one presence
    // bit per slot.
    bool all = true;
    for (const auto& slot : level.streams) all = all && slot.has_value();
    if (!w.write_bit(all)) return false;
    if (!all)
      for (const auto& slot : level.streams)
        if (!w.write_bit(slot.has_value())) return false;
  }
  return true;
}

template <typename Sink>
bool write_ext(Sink& w, const vimo_zu_schema_pdu_ext_Header_t& h, SizeContext& ctx) {
  const auto& range = h.audio_stream_idx_range;
  // last < first is tested before the subtraction, which would wrap. There must be one value per
  // stream.
  if (!readable(h.values) || range.last < range.first || h.values.count != range.last - range.first) return false;
  // Also refuses an empty range, so there is at least one value from here on.
  if (!write_stream_count(w, range, ctx)) return false;
  uint32_t width = 0;
  if (!ext_delta_width(h.values.data, h.values.count, width)) return false;
  if (!w.write_varint(h.track_id, 2) || !w.write_varint(width, 2)) return false;
  for (uint64_t i = 0; i < h.values.count; ++i) {
    const int64_t delta = i == 0 ? h.values.data[0] : int64_t{h.values.data[i]} - h.values.data[i - 1] - 1;
    // Width 0 means that every delta is 0, so no delta bits follow.
    if (width == 0) continue;
    // The mask keeps the low bits of the two's-complement delta: -2 at width 3 becomes 6. For 64
    // bits or more it is all ones, since that shift would be undefined.
    if (!w.write_uint(static_cast<uint64_t>(delta) & ((width >= 64 ? 0 : uint64_t{1} << width) - 1), width))
      return false;
  }
  return true;
}

}  // namespace

template <typename Sink>
bool write_asg_header(Sink& w, const vimo_zu_schema_pdu_AudioStreamGroup_t& group, SizeContext& ctx) {
  const auto& header = group.header;
  switch (group.asg_type) {
    case VIMO_ZU_SCHEMA_PDU_ASG_awc:
      return write_stream_count(w, header.awc.audio_stream_idx_range, ctx) && w.write_bool(header.awc.is_lossless) &&
             write_factor(w, header.awc.resample_factor);
    case VIMO_ZU_SCHEMA_PDU_ASG_pwc:
      return write_stream_count(w, header.pwc.audio_stream_idx_range, ctx);
    case VIMO_ZU_SCHEMA_PDU_ASG_lfe: {
      const auto& h = header.lfe;
      if (!write_stream_count(w, h.audio_stream_idx_range, ctx) || !w.write_bool(h.non_default_resample_factor))
        return false;
      // With the flag clear, resample_factor is neither written nor checked.
      if (h.non_default_resample_factor == 0) return true;
      // The bound equals the number of entries in kLfeResampleFactors; 160 is found at index 2.
      for (uint32_t i = 0; i < 5; ++i)
        if (kLfeResampleFactors[i] == h.resample_factor) return w.write_uint(i, 3);
      return false;
    }
    case VIMO_ZU_SCHEMA_PDU_ASG_pcc: {
      const auto& h = header.pcc;
      // advance_over_bed comes last because it writes nothing: it only checks the range and moves
      // the position.
      return w.write_offset(h.bed_idx, ctx.bed_idx_bw) && write_variant(w, h.original_variant) &&
             write_variant(w, h.carrier_variant) &&
             advance_over_bed(h.audio_stream_idx_range, h.bed_idx, h.original_variant, h.carrier_variant, ctx);
    }
    case VIMO_ZU_SCHEMA_PDU_ASG_poc: {
      const auto& h = header.poc;
      return write_stream_count(w, h.audio_stream_idx_range, ctx) && w.write_offset(h.bed_idx, ctx.bed_idx_bw) &&
             write_variant(w, h.variant) && groups_not_cut(h.audio_stream_idx_range, ctx);
    }
    case VIMO_ZU_SCHEMA_PDU_ASG_vcc: {
      const auto& h = header.vcc;
      return w.write_offset(h.bed_idx, ctx.bed_idx_bw) && write_variant(w, h.original_variant) &&
             write_variant(w, h.carrier_variant) && write_factor(w, h.resample_factor) &&
             advance_over_bed(h.audio_stream_idx_range, h.bed_idx, h.original_variant, h.carrier_variant, ctx);
    }
    case VIMO_ZU_SCHEMA_PDU_ASG_sasc:
      return write_sasc(w, header.sasc, ctx);
    case VIMO_ZU_SCHEMA_PDU_ASG_ext:
      return write_ext(w, header.ext, ctx);
    default:
      return false;
  }
}

template <typename Sink>
bool write_audio_stream_group(Sink& w, const vimo_zu_schema_pdu_AudioStreamGroup_t& group, SizeContext& ctx) {
  if (group.asg_type > 7 || !w.write_uint(group.asg_type, 3) || !write_asg_header(w, group, ctx)) return false;
  // sasc and ext groups end with their header, so a non-zero payload size is refused.
  if (group.asg_type >= VIMO_ZU_SCHEMA_PDU_ASG_sasc) return group.payload_size == 0;
  const uint64_t size = group.payload_size;
  if (!write_payload_size(w, size)) return false;
  if constexpr (std::is_same_v<Sink, BitCounter>) {
    uint64_t left = size;
    while (left > 0) {
      // put is handed at most 64 bits at a time; a size of 100 is counted as 64 and then 36.
      const uint32_t n = left >= 64 ? 64 : static_cast<uint32_t>(left);
      if (!w.put(0, n)) return false;
      left -= n;
    }
    return true;
  } else {
    // The size is in bits and the stored bytes must match it rounded up: 9 bits need exactly 2
    // bytes.
    const auto& bytes = group.payload.bytes;
    if (group.payload.tag != VIMO_ZU_SCHEMA_PDU_PAYLOAD_Bytes || bytes.data == nullptr || bytes.count != (size + 7) / 8)
      return false;
    for (uint64_t i = 0; i + 1 < bytes.count; ++i)
      if (!w.write_uint(bytes.data[i], 8)) return false;
    // Between 1 and 8 bits remain for the last byte: 1 for size 9, 8 for size 16. They are its low
    // bits, and the mask clears the rest. The size code has refused size 0, so a last byte exists.
    const uint32_t last_bits = static_cast<uint32_t>(size - 8 * (bytes.count - 1));
    return w.write_uint(bytes.data[bytes.count - 1] & ((1u << last_bits) - 1), last_bits);
  }
}

// The template bodies are visible only in this source, so each sink used elsewhere needs an
// instantiation here to match the extern declarations in the header.
#define VIMO_ZU_SCHEMA_INSTANTIATE_ASG(Sink)                                                               \
  template bool write_three_value<Sink>(Sink&, uint32_t);                                                  \
  template bool write_factor<Sink>(Sink&, uint32_t);                                                       \
  template bool write_payload_size<Sink>(Sink&, uint64_t);                                                 \
  template bool write_asg_header<Sink>(Sink&, const vimo_zu_schema_pdu_AudioStreamGroup_t&, SizeContext&); \
  template bool write_audio_stream_group<Sink>(Sink&, const vimo_zu_schema_pdu_AudioStreamGroup_t&, SizeContext&);
VIMO_ZU_SCHEMA_INSTANTIATE_ASG(BitWriter)
VIMO_ZU_SCHEMA_INSTANTIATE_ASG(BitCounter)
#undef VIMO_ZU_SCHEMA_INSTANTIATE_ASG
template bool write_three_value<ChunkSink>(ChunkSink&, uint32_t);
// ChunkSink gets just the two small codings; the group writers are not instantiated for it.
template bool write_factor<ChunkSink>(ChunkSink&, uint32_t);

}  // namespace vimo::zu::schema
