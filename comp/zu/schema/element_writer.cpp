/*
 * Encodes the elements of a configuration, such as programs, beds, object groups and extensions,
 * as a sequence of bit fields. Each writer is a template over its sink, instantiated for BitWriter
 * and BitCounter, so one body both produces the bits and measures them. A writer returns false at
 * the first value the format cannot hold; bits already sent to the sink are not taken back here.
 * SizeContext carries the header, the coding state and the field widths downwards, and parents set
 * its current channel or object before calling the child that reads it. The order of the write
 * calls is the bit layout, so moving one changes the format.
 */
#include "comp/zu/schema/element_writer.h"

#include <cmath>

#include "comp/base/channel_mask.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/downmix_channels.h"

namespace vimo::zu::schema {

namespace {

using namespace downmix;

// The largest count the 6-bit channel count field can hold.
constexpr uint32_t kMaxBedChannels = 63;
// Matches the 2-bit index of the binauralized variant, which reaches 0 to 3.
constexpr uint32_t kMaxVariants = 4;

// Nearest integer, halves away from zero.
int64_t nearest(double v) { return static_cast<int64_t>(std::round(v)); }

// Codes a level in steps of 0.1 as a signed 11-bit number: -23.0 becomes -230. The range test is
// written as a negation so that NaN fails too. The result stays within -1023 to 1023; -1024, which
// the field could hold, is not produced.
template <typename Sink>
bool write_level11(Sink& w, float v) {
  if (!(v >= -102.3f && v <= 102.3f)) return false;
  int64_t q = nearest(static_cast<double>(v) * 1023.0 / 102.3);
  q = q < -1023 ? -1023 : (q > 1023 ? 1023 : q);
  return w.write_signed(static_cast<int32_t>(q), 11);
}

// Codes -82.3 to 20.0 in steps of 0.1 as an unsigned 10-bit number offset by 823: -82.3 gives 0,
// -23.0 gives -230 + 823 = 593, and 20.0 gives 1023. NaN fails the negated range test.
template <typename Sink>
bool write_level10(Sink& w, float v) {
  if (!(v >= -82.3f && v <= 20.0f)) return false;
  int64_t q = nearest(10.0 * static_cast<double>(v) + 823.0);
  q = q < 0 ? 0 : (q > 1023 ? 1023 : q);
  return w.write_uint(static_cast<uint64_t>(q), 10);
}

// A presence bit per level, followed by the value where there is one, so a level that is missing
// costs one bit.
template <typename Sink>
bool write_data_set(Sink& w, const vimo_zu_user_LoudnessDataSet_t& set) {
  for (const auto& level : set.levels) {
    if (!w.write_bit(level.has_value())) return false;
    if (level.has_value() && !write_level11(w, level.value)) return false;
  }
  return true;
}

// Levels 1, 2, 3 and 7 have no place in a downmix data set.
bool downmix_set_ok(const vimo::Optional<vimo_zu_user_LoudnessDataSet_t>& set) {
  if (!set.has_value()) return true;
  // The downmix writers code levels 0, 4, 8, 5 and 6. A value in one of these four would be lost
  // without a trace, so it is refused.
  for (int i : {1, 2, 3, 7})
    if (set.value.levels[i].has_value()) return false;
  return true;
}

// An absent set writes three zero bits, the same as a set without any of these levels. That keeps
// the layout fixed when just one of the two downmix sets exists.
template <typename Sink>
bool write_downmix_levels(Sink& w, const vimo::Optional<vimo_zu_user_LoudnessDataSet_t>& set) {
  for (int i : {0, 4, 8}) {
    const bool present = set.has_value() && set.value.levels[i].has_value();
    if (!w.write_bit(present)) return false;
    if (present && !write_level11(w, set.value.levels[i].value)) return false;
  }
  return true;
}

// One value for both downmix sets: the secondary set's when it has one.
template <typename Sink>
bool write_shared_level(Sink& w, const vimo_zu_user_Loudness_t& l, int i) {
  const auto& primary = l.primary_downmix_data_set;
  const auto& secondary = l.secondary_downmix_data_set;
  const bool in_secondary = secondary.has_value() && secondary.value.levels[i].has_value();
  const bool in_primary = primary.has_value() && primary.value.levels[i].has_value();
  if (!w.write_bit(in_secondary || in_primary)) return false;
  if (!in_secondary && !in_primary) return true;
  // Says which set the value came from. A level found in the primary set alone gives the bits 1, 0
  // and then the 10-bit value; one found in both is taken from the secondary.
  if (!w.write_bit(in_secondary)) return false;
  return write_level10(w, in_secondary ? secondary.value.levels[i].value : primary.value.levels[i].value);
}

// floor(|bound| * scale + 0.001), which must not exceed `largest`.
template <typename Sink>
bool write_bound(Sink& w, float magnitude, double scale, uint32_t largest, uint32_t n) {
  // Rounding down keeps the coded range from growing: a bound of 4.9 at scale 1 gives floor(4.901)
  // = 4. The 0.001 rescues a product that floating point leaves just under a whole number.
  const double q = std::floor(static_cast<double>(magnitude) * scale + 0.001);
  // `largest` may be smaller than the field allows, such as 30 in 5 bits. The negated form also
  // turns away NaN.
  if (!(q >= 0 && q <= largest)) return false;
  return w.write_uint(static_cast<uint64_t>(q), n);
}

// Codes a reference as interactivity flag, gain and index. The first two are written only when the
// coding state says the configuration uses them; otherwise a non-default value is an error, since
// dropping it would change what a reader gets back.
template <typename Sink, typename Ref>
bool write_reference(Sink& w, const Ref& ref, const SizeContext& ctx, FieldSpec width, uint64_t count) {
  const ConfigCodingState* state = ctx.coding_state;
  if (state == nullptr) return false;
  if (state->has_interactivity != 0) {
    if (!w.write_bool(ref.allow_interactivity)) return false;
  } else if (ref.allow_interactivity != 0) {
    return false;
  }
  if (state->has_gains != 0) {
    if (!write_gain_code(w, ref.gain)) return false;
  } else if (!is_unity(ref.gain)) {
    return false;
  }
  return write_element_index(w, ref.ref_idx, width, count);
}

// The count goes first, then the references. `element_count` is the number of elements in the
// configuration, against which each index is written, not the length of this list.
template <typename Sink, typename Ref>
bool write_reference_list(Sink& w, const vimo::Vector<Ref>& refs, const SizeContext& ctx, FieldSpec count_width,
                          FieldSpec index_width, uint64_t element_count) {
  if (!readable(refs) || !write_offset_field64(w, refs.count, count_width)) return false;
  for (const Ref& ref : refs)
    if (!write_reference(w, ref, ctx, index_width, element_count)) return false;
  return true;
}

// Reads ctx.header without a check, so callers must have ruled out a null header, as write_Program
// and write_SwitchGroupElement do. The same holds for write_group_references.
template <typename Sink>
bool write_bed_references(Sink& w, const vimo::Vector<vimo_zu_schema_BedReference_t>& refs, const SizeContext& ctx) {
  return write_reference_list(w, refs, ctx, ctx.bed_count_bw, ctx.bed_idx_bw, ctx.header->nr_beds);
}

template <typename Sink>
bool write_group_references(Sink& w, const vimo::Vector<vimo_zu_schema_ObjectGroupReference_t>& refs,
                            const SizeContext& ctx) {
  return write_reference_list(w, refs, ctx, ctx.object_group_count_bw, ctx.object_group_idx_bw,
                              ctx.header->nr_object_groups);
}

template <typename Sink>
bool write_optional_language(Sink& w, const vimo::Optional<char[3]>& language) {
  if (!w.write_bit(language.has_value())) return false;
  return !language.has_value() || w.write_language(language.value);
}

// An interactivity record: coded only in configurations that use it.
template <typename Sink, typename T, typename F>
bool write_interactivity(Sink& w, const vimo::Optional<T>& value, const SizeContext& ctx, F&& write_value) {
  // Without interactivity no presence bit is spent, and a value that is there makes the write fail
  // rather than vanish. The coding state is dereferenced here, so callers test it for null first.
  if (ctx.coding_state->has_interactivity == 0) return !value.has_value();
  if (!w.write_bit(value.has_value())) return false;
  return !value.has_value() || write_value(value.value);
}

// The second flag is coded only under the first: one bit when `allow` is zero, two otherwise.
template <typename Sink>
bool write_binaural(Sink& w, vimo_bool_t allow, vimo_bool_t compensate) {
  if (!w.write_bool(allow)) return false;
  return allow == 0 || w.write_bool(compensate);
}

// The gains of a top-channel downmix alternative; none for a tag the
// alternative's union does not have.
struct TopGains {
  // Points into the downmix passed to top_gains, so it is valid only as long as that object. The
  // order of the entries is the order in which the gains are written.
  const vimo_IntegralGain_t* gains[4];
  int count;  // -1: no such alternative
};

// Corners has four gains, Trio three and Front one. Mid belongs to the stereo form alone, so here
// it ends in the default case.
TopGains top_gains(const vimo_zu_schema_MonoTopDownmix_t& v) {
  switch (v.tag) {
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
      return {{&v.corners.ch_L, &v.corners.ch_R, &v.corners.ch_Ls, &v.corners.ch_Rs}, 4};
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio:
      return {{&v.trio.ch_C, &v.trio.ch_Ls, &v.trio.ch_Rs}, 3};
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
      return {{&v.front.ch_C}, 1};
    default:
      return {{}, -1};
  }
}

// The stereo form has Corners with two gains, and Front and Mid with one each. Trio is not among
// its alternatives and yields -1.
TopGains top_gains(const vimo_zu_schema_StereoTopDownmix_t& v) {
  switch (v.tag) {
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
      return {{&v.corners.ch_X, &v.corners.ch_Xs}, 2};
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
      return {{&v.front.ch_X}, 1};
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid:
      return {{&v.mid.ch_T}, 1};
    default:
      return {{}, -1};
  }
}

// Presence, then the 2-bit tag and the alternative's short gain codes; an
// unknown alternative fails after its tag.
template <typename Sink, typename T>
bool write_top_downmix(Sink& w, const vimo::Optional<T>& dm) {
  if (!w.write_bit(dm.has_value())) return false;
  if (!dm.has_value()) return true;
  if (!w.write_uint(dm.value.tag, 2)) return false;
  // The tag fixes the number of gains, so no count is written: a mono Trio is one presence bit,
  // two tag bits and three short codes.
  const TopGains g = top_gains(dm.value);
  if (g.count < 0) return false;
  for (int i = 0; i < g.count; ++i)
    if (!write_gain_code_short(w, *g.gains[i])) return false;
  return true;
}

template <typename Sink>
bool write_optional_short_gain(Sink& w, const vimo::Optional<vimo_IntegralGain_t>& gain) {
  if (!w.write_bit(gain.has_value())) return false;
  return !gain.has_value() || write_gain_code_short(w, gain.value);
}

// Writes the variant count, the binauralized variant and the channels, then checks the variant
// masks against what was written. While the channels are written the context holds the variant
// count and the current channel, which write_Channel and write_ChannelDownmix need; both are
// cleared again before returning.
template <typename Sink>
bool write_channel_bed(Sink& w, const vimo_zu_schema_BedConfigChannels_t& bed, SizeContext& ctx) {
  const uint64_t variants = bed.variants.count;
  if (variants > kMaxVariants || !readable(bed.channels)) return false;
  // The count is coded less one, so 0 and 1 variants both give 0 and four variants give 3.
  if (!write_unary64(w, variants == 0 ? 0 : variants - 1)) return false;
  if (!w.write_bit(bed.binauralized_variant.has_value())) return false;
  if (bed.binauralized_variant.has_value()) {
    const uint32_t v = bed.binauralized_variant.value;
    // The index must name an existing variant, with a bed of no variants treated as having one.
    // With a single variant the index can only be 0 and takes no bits; with two to four it takes
    // two.
    if (v >= (variants == 0 ? 1 : variants)) return false;
    if (variants > 1 && !w.write_uint(v, 2)) return false;
  }
  if (bed.channels.count > kMaxBedChannels || !w.write_uint(bed.channels.count, 6)) return false;
  ctx.bed_variant_count = static_cast<uint32_t>(variants);
  bool ok = true;
  for (const auto& channel : bed.channels) {
    // write_ChannelDownmix picks its layout from this channel's id. The pointer refers to an entry
    // of the bed's own list.
    ctx.current_channel = &channel;
    ok = write_Channel(w, channel, ctx);
    if (!ok) break;
  }
  // Reached on failure as well, which is why the loop breaks instead of returning: a later writer
  // must not find a stale channel or variant count in the context.
  ctx.current_channel = nullptr;
  ctx.bed_variant_count.reset();
  if (!ok) return false;
  // The masks are not written: a reader rebuilds them from the channels.
  for (uint64_t i = 0; i < variants; ++i) {
    // Rebuilds the mask as a reader would: channels with ids 0, 1, 2 and 3 that all have bit 0 in
    // variant_mask give 0xF for variant 0. A stored mask that differs could not be recovered, so
    // it fails. This runs after write_Channel has checked each id used in the shift.
    uint32_t mask = 0;
    for (const auto& channel : bed.channels)
      if ((channel.variant_mask >> i) & 1u) mask |= 1u << channel.id;
    if (bed.variants.data[i] != mask) return false;
  }
  return true;
}

// Takes the set of components from the first variant mask, writes it as a 2-bit code, then writes
// the component order and one id and stream index per component.
template <typename Sink>
bool write_ambisonics_bed(Sink& w, const vimo_zu_schema_BedConfigAmbisonics_t& bed, const SizeContext& ctx) {
  // Only full sets can be coded. An ambisonic order n has (n + 1)^2 components, so 4, 9 and 16
  // mask bits are orders 1, 2 and 3, and the value written is one less.
  const uint32_t mask = bed.variants[0];
  uint32_t order = 0;
  if (mask == 0x000F) {
    order = 0;
  } else if (mask == 0x01FF) {
    order = 1;
  } else if (mask == 0xFFFF) {
    order = 2;
  } else {
    return false;
  }
  if (!w.write_uint(order, 2)) return false;
  // The field has two bits, but only 0 and 1 are accepted.
  if (bed.channel_order > 1 || !w.write_uint(bed.channel_order, 2)) return false;
  if (!readable(bed.channels) || bed.channels.count != static_cast<uint64_t>(channel_mask_count(mask))) return false;
  // The count already equals the number of mask bits, so covering the whole mask rules out
  // duplicates: ids 0, 1, 2, 2 give 0x7 instead of 0xF and fail.
  uint32_t seen = 0;
  for (const auto& component : bed.channels) {
    if (!w.write_uint(component.id, 4) || !write_stream_index(w, component.audio_stream_idx, ctx)) return false;
    seen |= 1u << component.id;
  }
  return seen == mask;  // every component once
}

// A per-subblock list: exactly nr_subblocks entries, the first present; the
// first value without a presence bit, later ones after one.
template <typename Sink, typename V, typename First, typename Next>
bool write_list(Sink& w, const Property<V>& property, const SizeContext& ctx, First&& write_first, Next&& write_next) {
  // One bit tells a default property from a listed one. A default ends here, with no values.
  if (property.kind > kPropertyDefault || !w.write_uint(property.kind, 1)) return false;
  if (property.kind == kPropertyDefault) return true;
  // A reader takes the length from the header, so it is not written and has to match exactly. The
  // first entry must be present because it has no presence bit of its own and later values may be
  // coded against it.
  const auto& list = property.list;
  if (ctx.header == nullptr || !readable(list) || list.count != ctx.header->nr_subblocks || list.count == 0 ||
      list.data[0].present == 0)
    return false;
  if (!write_first(list.data[0].value)) return false;
  // The last value that was present, not the last entry. In a list of 5, absent, 8 the bits are
  // the code for 5, then 0, then 1 and the 8 coded relative to 5. A reader can only build on
  // values it has received.
  const V* previous = &list.data[0].value;
  for (uint64_t i = 1; i < list.count; ++i) {
    const bool present = list.data[i].present != 0;
    if (!w.write_bit(present)) return false;
    if (!present) continue;
    if (!write_next(*previous, list.data[i].value)) return false;
    previous = &list.data[i].value;
  }
  return true;
}

// Exactly one side carries a property; the object's is written here.
template <typename V>
bool carried_once(const Property<V>& group, const Property<V>& object) {
  // False both when neither side has the property and when both do, so an object never lacks a
  // value or has two competing ones.
  return (group.present != 0) != (object.present != 0);
}

template <typename Sink>
bool write_headphones(Sink& w, const vimo_zu_user_ExtensionVimoHeadphones_t& hp) {
  // Nearest step of an N-step grid over lo..hi; values outside fail.
  const auto q = [&w](float v, double lo, double hi, uint32_t bits) {
    if (!(v >= lo && v <= hi)) return false;
    // The top code, so both ends of the range are reachable. With 6 bits over -51 to 12, n is 63
    // and a step is 1 dB: -20 gives -20 + 51 = 31. With 7 bits over 0 to 1, a value of 0.5 gives
    // 63.5, which rounds to 64.
    const double n = static_cast<double>((1u << bits) - 1);
    int64_t s = nearest(static_cast<double>(v) * n / (hi - lo) - lo * n / (hi - lo));
    s = s < 0 ? 0 : (s > static_cast<int64_t>(n) ? static_cast<int64_t>(n) : s);
    return w.write_uint(static_cast<uint64_t>(s), bits);
  };
  return q(hp.room_size, 0, 1, 7) && q(hp.speaker_distance, 0, 1, 6) && q(hp.lfe_level_dB, -51, 12, 6) &&
         q(hp.er_level_dB, -51, 12, 6) && q(hp.lr_level_dB, -51, 12, 6) && q(hp.damping, 0, 1, 6);
}

// The payload of an extension of a known tag.
template <typename Sink>
bool write_extension_payload(Sink& w, const vimo_zu_user_Extension_t& e) {
  // write_Extension runs this twice, first on a counter and then on the real sink. The bits must
  // depend on the extension alone, or the length written in front would not match the payload.
  switch (e.tag) {
    case VIMO_ZU_USER_EXTENSION_VimoMatic:
      return w.write_uint(e.vimo_matic.preset, 4) && w.write_uint(e.vimo_matic.strength, 4);
    case VIMO_ZU_USER_EXTENSION_VimoHeadphones:
      return write_headphones(w, e.vimo_headphones);
    case VIMO_ZU_USER_EXTENSION_VimoEncoderVersion: {
      const auto& v = e.vimo_encoder_version;
      return w.write_varint(v.major, 3) && w.write_varint(v.minor, 3) && w.write_varint(v.patch, 7) &&
             w.write_uint(v.git_hash, 16);
    }
    case VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime:
      return w.write_varint(e.vimo_encoding_date_time.minutes_since_2023, 7);
    default:
      return false;
  }
}

}  // namespace

// The header is tested first because its bed count is read as an argument of the second call.
template <typename Sink>
bool write_BedReference(Sink& w, const vimo_zu_schema_BedReference_t& ref, const SizeContext& ctx) {
  return ctx.header != nullptr && write_reference(w, ref, ctx, ctx.bed_idx_bw, ctx.header->nr_beds);
}

template <typename Sink>
bool write_ObjectGroupReference(Sink& w, const vimo_zu_schema_ObjectGroupReference_t& ref, const SizeContext& ctx) {
  return ctx.header != nullptr && write_reference(w, ref, ctx, ctx.object_group_idx_bw, ctx.header->nr_object_groups);
}

// Writes three small codes, the programme and album sets, and then one block shared by both
// downmix sets. The data sets use 11-bit levels, while the two shared levels, 5 and 6, use 10
// bits.
template <typename Sink>
bool write_Loudness(Sink& w, const vimo_zu_user_Loudness_t& l) {
  if (!w.write_uint(l.standard, 3) || !w.write_uint(l.method, 2) || !w.write_uint(l.normalization, 2)) return false;
  for (const auto* set : {&l.programme_data_set, &l.album_data_set}) {
    if (!w.write_bit(set->has_value())) return false;
    if (set->has_value() && !write_data_set(w, set->value)) return false;
  }
  // Checked before the downmix presence bit, since the writers below pass over the levels this
  // refuses.
  if (!downmix_set_ok(l.primary_downmix_data_set) || !downmix_set_ok(l.secondary_downmix_data_set)) return false;
  // One bit stands for both sets. If a single set exists but holds no levels, the block is still
  // written in full: 3 + 3 level bits, two bits for the shared levels and a closing zero.
  const bool downmix = l.primary_downmix_data_set.has_value() || l.secondary_downmix_data_set.has_value();
  if (!w.write_bit(downmix)) return false;
  if (!downmix) return true;
  return write_downmix_levels(w, l.primary_downmix_data_set) && write_downmix_levels(w, l.secondary_downmix_data_set) &&
         write_shared_level(w, l, 5) && write_shared_level(w, l, 6) && w.write_bit(false);
}

// Writes a program's own fields and its references to beds, object groups and switch groups by
// index. Null header and coding state are refused at the start because the reference writers read
// them directly.
template <typename Sink>
bool write_Program(Sink& w, const vimo_zu_schema_Program_t& p, const SizeContext& ctx) {
  if (ctx.header == nullptr || ctx.coding_state == nullptr) return false;
  if (!w.write_bit(p.profile.has_value())) return false;
  if (p.profile.has_value() && !write_unary(w, p.profile.value)) return false;
  if (!write_names(w, p.names, ctx)) return false;
  if (!w.write_bit(p.kind.has_value())) return false;
  // The 4-bit field could carry more values than the enum check admits, so the check has to come
  // first.
  if (p.kind.has_value() && !(is_valid_enum12(p.kind.value) && w.write_uint(p.kind.value, 4))) return false;
  if (!w.write_bool(p.is_native_content)) return false;
  if (!write_bed_references(w, p.beds, ctx) || !write_group_references(w, p.object_groups, ctx)) return false;
  // Switch groups are plain indices with neither interactivity nor gain, so they do not go through
  // write_reference_list.
  if (!readable(p.switch_group_idxs) || !write_offset_field64(w, p.switch_group_idxs.count, ctx.switch_group_count_bw))
    return false;
  for (uint32_t ix : p.switch_group_idxs)
    if (!write_element_index(w, ix, ctx.switch_group_idx_bw, ctx.header->nr_switch_groups)) return false;
  if (!w.write_bit(p.loudness.has_value())) return false;
  if (p.loudness.has_value() && !write_Loudness(w, p.loudness.value)) return false;
  if (!w.write_bit(p.dynamic_range_control.has_value())) return false;
  if (p.dynamic_range_control.has_value()) {
    // Opaque bytes, copied unchanged after their length. The length is in bytes, not bits.
    const auto& payload = p.dynamic_range_control.value.payload;
    if (!readable(payload) || !w.write_varint(payload.count, 7)) return false;
    for (uint8_t byte : payload)
      if (!w.write_uint(byte, 8)) return false;
  }
  if (!w.write_bit(p.downmix_mode.has_value())) return false;
  if (p.downmix_mode.has_value()) {
    const auto& mode = p.downmix_mode.value;
    // The 2-bit stereo field could hold 3, which is refused here along with a surround mode above
    // 1.
    if (mode.surround > 1 || mode.stereo > 2 || !w.write_uint(mode.surround, 1) || !w.write_uint(mode.stereo, 2))
      return false;
  }
  if (!w.write_bit(p.fallback_bed_idx.has_value())) return false;
  return !p.fallback_bed_idx.has_value() ||
         write_element_index(w, p.fallback_bed_idx.value, ctx.bed_idx_bw, ctx.header->nr_beds);
}

// The range is stored as two magnitudes, so the minimum must not be positive nor the maximum
// negative; NaN fails both tests. Bounds are rounded down to whole units, up to 31 below and 15
// above: -12.5 to 6 is written as 12 and 6.
template <typename Sink>
bool write_GainInteractivity(Sink& w, const vimo_zu_user_GainInteractivity_t& g) {
  if (!w.write_bool(g.allow_mute)) return false;
  if (!(g.relative_range.min <= 0) || !(g.relative_range.max >= 0)) return false;
  return write_bound(w, -g.relative_range.min, 1.0, 31, 5) && write_bound(w, g.relative_range.max, 1.0, 15, 4);
}

// Per axis, the magnitudes of minimum and maximum in steps of 1/15. The limit of 2 gives 2 * 15 =
// 30, and -0.5 gives 7.5, floored to 7. The three axes take 6 * 5 = 30 bits.
template <typename Sink>
bool write_PositionInteractivity(Sink& w, const vimo_zu_user_PositionInteractivity_t& p) {
  for (const auto* r : {&p.relative_x, &p.relative_y, &p.relative_z}) {
    if (!(r->min >= -2 && r->min <= 0) || !(r->max >= 0 && r->max <= 2)) return false;
    if (!write_bound(w, -r->min, 15.0, 30, 5) || !write_bound(w, r->max, 15.0, 30, 5)) return false;
  }
  return true;
}

// The coding state is tested up front because write_interactivity reads it without a check. The
// context is not const, since writing the channels changes it for a while.
template <typename Sink>
bool write_Bed(Sink& w, const vimo_zu_schema_Bed_t& bed, SizeContext& ctx) {
  if (ctx.coding_state == nullptr || !write_names(w, bed.names, ctx)) return false;
  if (!write_interactivity(w, bed.gain_interactivity, ctx,
                           [&w](const vimo_zu_user_GainInteractivity_t& g) { return write_GainInteractivity(w, g); }))
    return false;
  return write_binaural(w, bed.allow_binaural_rendering, bed.compensate_head_movement) &&
         write_BedConfig(w, bed.config, ctx);
}

template <typename Sink>
bool write_BedConfig(Sink& w, const vimo_zu_schema_BedConfig_t& config, SizeContext& ctx) {
  // A tag beyond the two known kinds fails before anything is written, so the choice below needs
  // no third case.
  if (config.tag > VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics || !w.write_uint(config.tag, 1)) return false;
  return config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels ? write_channel_bed(w, config.channels, ctx)
                                                          : write_ambisonics_bed(w, config.ambisonics, ctx);
}

// Writes one channel: id, stream, variant mask, gain, screen flag and an optional downmix. The
// context supplies the bed's variant count and, when there is a downmix, the current channel.
template <typename Sink>
bool write_Channel(Sink& w, const vimo_zu_schema_Channel_t& c, SizeContext& ctx) {
  // A Rice code with parameter 2 keeps small ids short: id 5 splits into quotient 1 and a 2-bit
  // remainder of 1.
  if (ctx.coding_state == nullptr || !is_valid_channel_id(c.id) || !w.write_rice(c.id, 2)) return false;
  if (!write_stream_index(w, c.audio_stream_idx, ctx)) return false;
  // Outside a bed the count is unset and one variant is assumed. A bed that declared zero variants
  // cannot hold a channel, so 0 fails.
  const uint32_t n = ctx.bed_variant_count.value_or(1);
  if (n == 0) return false;
  // With one variant the mask can only be 1, so it is checked and not written. With more, it takes
  // a bit per variant: among three variants, 5 means variants 0 and 2. A channel in no variant is
  // refused.
  if (n == 1) {
    if (c.variant_mask != 1) return false;
  } else if (c.variant_mask == 0 || !w.write_uint(c.variant_mask, n)) {
    return false;
  }
  if (ctx.coding_state->has_gains != 0) {
    if (!write_gain_code(w, c.gain)) return false;
  } else if (!is_unity(c.gain)) {
    return false;
  }
  if (!w.write_bool(c.is_on_screen) || !w.write_bit(c.downmix.has_value())) return false;
  return !c.downmix.has_value() || write_ChannelDownmix(w, c.downmix.value, ctx);
}

// The channel id decides which fields exist, and the downmix itself does not repeat it, so the
// current channel must be set in the context. A reader has to know the id already, which is why
// the downmix follows it in write_Channel.
template <typename Sink>
bool write_ChannelDownmix(Sink& w, const vimo_zu_schema_ChannelDownmix_t& d, const SizeContext& ctx) {
  if (ctx.current_channel == nullptr) return false;
  const uint32_t id = ctx.current_channel->id;
  if (id == kMonoTop) return write_top_downmix(w, d.mono_top_to_height) && write_top_downmix(w, d.mono_top_to_lower);
  if (id == kTopLeft || id == kTopRight)
    return write_top_downmix(w, d.stereo_top_to_height) && write_top_downmix(w, d.stereo_top_to_lower);
  // The bound of 31 comes first to keep the shift in range. Channels outside the layer set have no
  // downmix fields, so this succeeds with nothing written.
  if (id > 31 || (kLayerChannels & bit(id)) == 0) return true;
  if (!write_optional_short_gain(w, d.primary_gain)) return false;
  if ((kSecondaryGain & bit(id)) != 0 && !write_optional_short_gain(w, d.secondary_gain)) return false;
  // The number of gains follows from the id and is not coded. Channels with none get no presence
  // bit either.
  const uint64_t intra = intra_layer_gain_count(id);
  if (intra == 0) return true;
  const auto& gains = d.intra_layer_gains;
  if (!w.write_bit(gains.has_value())) return false;
  if (!gains.has_value()) return true;
  // With no count in the stream, a list of another length would throw off every field after it.
  if (gains.value.count != intra) return false;
  for (uint64_t i = 0; i < intra; ++i)
    if (!write_gain_code_short(w, gains.value.data[i])) return false;
  return true;
}

// The first gain is a full code. Later ones get a selector bit, then either a 6-bit signed step
// from the previous present gain or a full code again.
template <typename Sink>
bool write_gains_property(Sink& w, const Property<vimo_IntegralGain_t>& property, const SizeContext& ctx) {
  return write_list(
      w, property, ctx, [&w](const vimo_IntegralGain_t& g) { return write_gain_code(w, g); },
      [&w](const vimo_IntegralGain_t& previous, const vimo_IntegralGain_t& g) {
        // Widened to 64 bits before subtracting, so that two distant gains cannot overflow.
        const int64_t step = int64_t{g.value_in_cB} - previous.value_in_cB;
        // Unity and muted gains are sent as full codes. Otherwise the step must fit 6 signed bits:
        // from -30 to -50 cB is -20 and is sent as a step, while from -10 to -50 cB is -40 and
        // needs the full code.
        const bool difference = !is_unity(g) && g.is_mute == 0 && previous.is_mute == 0 && fits_signed6(step);
        if (!w.write_bit(difference)) return false;
        return difference ? w.write_signed(static_cast<int32_t>(step), 6) : write_gain_code(w, g);
      });
}

template <typename Sink>
bool write_positions_property(Sink& w, const Property<QuantizedPosition>& property, const SizeContext& ctx) {
  return write_list(
      w, property, ctx, [&](const QuantizedPosition& p) { return write_position(w, p, ctx); },
      [&](const QuantizedPosition& previous, const QuantizedPosition& p) {
        const int64_t dx = int64_t{p.x} - previous.x;
        const int64_t dy = int64_t{p.y} - previous.y;
        const int64_t dz = int64_t{p.z} - previous.z;
        // One selector bit covers all three axes, so a single large move forces a full position.
        // From (10, 10, 3) to (12, 7, 3) the steps 2, -3 and 0 fit, for 1 + 12 bits; a step of 9
        // on one axis would not.
        const bool difference = fits_signed4(dx) && fits_signed4(dy) && fits_signed4(dz);
        if (!w.write_bit(difference)) return false;
        if (!difference) return write_position(w, p, ctx);
        return w.write_signed(static_cast<int32_t>(dx), 4) && w.write_signed(static_cast<int32_t>(dy), 4) &&
               w.write_signed(static_cast<int32_t>(dz), 4);
      });
}

// Spreads have no difference form: each present value takes 3 * 8 = 24 bits, so the previous value
// is ignored.
template <typename Sink>
bool write_spreads_property(Sink& w, const Property<QuantizedSpread>& property, const SizeContext& ctx) {
  const auto spread = [&w](const QuantizedSpread& s) {
    return w.write_uint(s.x, 8) && w.write_uint(s.y, 8) && w.write_uint(s.z, 8);
  };
  return write_list(w, property, ctx, spread,
                    [&spread](const QuantizedSpread&, const QuantizedSpread& s) { return spread(s); });
}

// Writes the group's fields, then its objects. The caller must have set current_group_coding,
// which holds the quantized gains, positions and spreads for the group and for each of its
// objects; the group itself supplies the rest.
template <typename Sink>
bool write_ObjectGroup(Sink& w, const vimo_zu_schema_ObjectGroup_t& group, SizeContext& ctx) {
  const ConfigCodingState* state = ctx.coding_state;
  const ObjectGroupCoding* g = ctx.current_group_coding;
  if (state == nullptr || g == nullptr || !readable(group.objects) || !readable(g->objects)) return false;
  if (!write_names(w, group.names, ctx) || !write_optional_language(w, group.language)) return false;
  if (!write_interactivity(w, group.gain_interactivity, ctx,
                           [&w](const vimo_zu_user_GainInteractivity_t& v) { return write_GainInteractivity(w, v); }))
    return false;
  if (state->has_gains != 0) {
    // A one means the property is written here for the whole group, and a zero that each object
    // writes its own. Objects carry no such bit, so this one also tells a reader how to parse
    // them.
    if (!w.write_bit(g->gains.present != 0)) return false;
    if (g->gains.present != 0 && !write_gains_property(w, g->gains, ctx)) return false;
  }
  if (!write_interactivity(w, group.position_interactivity, ctx, [&w](const vimo_zu_user_PositionInteractivity_t& v) {
        return write_PositionInteractivity(w, v);
      }))
    return false;
  if (!w.write_bit(g->positions.present != 0)) return false;
  if (g->positions.present != 0 && !write_positions_property(w, g->positions, ctx)) return false;
  if (!w.write_bit(g->spreads.present != 0)) return false;
  if (g->spreads.present != 0 && !write_spreads_property(w, g->spreads, ctx)) return false;
  if (!write_binaural(w, group.allow_binaural_rendering, group.compensate_head_movement)) return false;
  if (!w.write_varint(group.objects.count, 2)) return false;
  bool ok = true;
  for (uint64_t i = 0; ok && i < group.objects.count; ++i) {
    // Objects and their codings are matched by position, so an object without a coding entry
    // cannot be written.
    if (i >= g->objects.count) {
      ok = false;
      break;
    }
    ctx.current_object_coding = &g->objects.data[i];
    ok = write_Object(w, group.objects.data[i], ctx);
  }
  // Cleared on failure too, which is why the loop records the result in `ok` instead of returning.
  ctx.current_object_coding = nullptr;
  return ok;
}

// Relies on write_ObjectGroup for the current object coding and on the group's presence bits,
// which have to be in the stream before the first object.
template <typename Sink>
bool write_Object(Sink& w, const vimo_zu_schema_Object_t& object, const SizeContext& ctx) {
  const ConfigCodingState* state = ctx.coding_state;
  const ObjectGroupCoding* g = ctx.current_group_coding;
  const ObjectCoding* o = ctx.current_object_coding;
  if (state == nullptr || g == nullptr || o == nullptr) return false;
  if (!w.write_bit(object.daw_info.has_value())) return false;
  if (object.daw_info.has_value()) {
    const auto& info = object.daw_info.value;
    if (!w.write_varint(info.uid, 7) || !is_valid_enum9(info.kind) || !w.write_uint(info.kind, 4)) return false;
  }
  if (!write_stream_index(w, object.audio_stream_idx, ctx)) return false;
  if (!w.write_bool(object.is_snapped_to_nearest_speaker) || !w.write_bool(object.is_on_screen)) return false;
  // Unlike the gains below, this one is coded even in configurations without gains.
  if (!write_gain_code(w, object.lfe_gain)) return false;
  if (state->has_gains != 0) {
    // No presence bit is needed, as the group's own bit already says who carries the gains. A
    // mismatch between the two sides has to fail, or a reader would misplace the bits that follow.
    if (!carried_once(g->gains, o->gains)) return false;
    if (o->gains.present != 0 && !write_gains_property(w, o->gains, ctx)) return false;
  }
  if (!carried_once(g->positions, o->positions)) return false;
  if (o->positions.present != 0 && !write_positions_property(w, o->positions, ctx)) return false;
  if (!carried_once(g->spreads, o->spreads)) return false;
  if (o->spreads.present != 0 && !write_spreads_property(w, o->spreads, ctx)) return false;
  if (!w.write_bit(object.zone_exclusion.has_value())) return false;
  if (!object.zone_exclusion.has_value()) return true;
  // The number of zones is fixed by the type, so each zone has a presence bit and no count is
  // written.
  for (const auto& zone : object.zone_exclusion.value)
    if (!write_optional_short_gain(w, zone)) return false;
  return true;
}

// Object groups come before beds here, the reverse of write_Program.
template <typename Sink>
bool write_SwitchGroupElement(Sink& w, const vimo_zu_schema_SwitchGroupElement_t& e, const SizeContext& ctx) {
  if (ctx.header == nullptr || ctx.coding_state == nullptr) return false;
  return write_names(w, e.names, ctx) && write_optional_language(w, e.language) &&
         write_group_references(w, e.object_groups, ctx) && write_bed_references(w, e.beds, ctx);
}

template <typename Sink>
bool write_Extension(Sink& w, const vimo_zu_user_Extension_t& e, const SizeContext& /*ctx*/) {
  // An extension of unknown kind keeps its vendor numbers and raw payload bytes, whose length is
  // known without measuring.
  if (e.tag == VIMO_ZU_USER_EXTENSION_Unknown) {
    const auto& u = e.unknown;
    if (!readable(u.payload) || !w.write_varint(u.vendor, 3) || !w.write_varint(u.vendor_category, 3) ||
        !w.write_varint(u.payload.count, 7))
      return false;
    for (uint8_t byte : u.payload)
      if (!w.write_uint(byte, 8)) return false;
    return true;
  }
  if (e.tag > VIMO_ZU_USER_EXTENSION_Unknown) return false;
  // The payload's length comes first: measure it, then write it padded with
  // zero bits to whole bytes.
  BitCounter payload;
  if (!write_extension_payload(payload, e)) return false;
  // Rounded up to whole bytes: the headphones payload has 7 + 5 * 6 = 37 bits, so 5 bytes are
  // announced.
  const uint64_t bytes = (payload.bit_size() + 7) / 8;
  // The zero takes the place of the vendor number written for unknown extensions, and the tag that
  // of the vendor category.
  if (!w.write_varint(0, 3) || !w.write_varint(e.tag, 3) || !w.write_varint(bytes, 7)) return false;
  if (!write_extension_payload(w, e)) return false;
  // Fills the last byte with 0 to 7 zero bits, so that the payload is as long as announced: 40 -
  // 37 = 3 for headphones, and none for the 8 bits of VimoMatic.
  return w.write_uint(0, static_cast<uint32_t>(bytes * 8 - payload.bit_size()));
}

// The template bodies are in a source file, so other files can link only to the versions
// instantiated here. A new public writer needs a line in this list, and a new sink type another
// use of the macro below.
#define VIMO_ZU_SCHEMA_INSTANTIATE_ELEMENTS(Sink)                                                                      \
  template bool write_Program<Sink>(Sink&, const vimo_zu_schema_Program_t&, const SizeContext&);                       \
  template bool write_BedReference<Sink>(Sink&, const vimo_zu_schema_BedReference_t&, const SizeContext&);             \
  template bool write_ObjectGroupReference<Sink>(Sink&, const vimo_zu_schema_ObjectGroupReference_t&,                  \
                                                 const SizeContext&);                                                  \
  template bool write_Loudness<Sink>(Sink&, const vimo_zu_user_Loudness_t&);                                           \
  template bool write_Bed<Sink>(Sink&, const vimo_zu_schema_Bed_t&, SizeContext&);                                     \
  template bool write_BedConfig<Sink>(Sink&, const vimo_zu_schema_BedConfig_t&, SizeContext&);                         \
  template bool write_Channel<Sink>(Sink&, const vimo_zu_schema_Channel_t&, SizeContext&);                             \
  template bool write_ChannelDownmix<Sink>(Sink&, const vimo_zu_schema_ChannelDownmix_t&, const SizeContext&);         \
  template bool write_ObjectGroup<Sink>(Sink&, const vimo_zu_schema_ObjectGroup_t&, SizeContext&);                     \
  template bool write_Object<Sink>(Sink&, const vimo_zu_schema_Object_t&, const SizeContext&);                         \
  template bool write_SwitchGroupElement<Sink>(Sink&, const vimo_zu_schema_SwitchGroupElement_t&, const SizeContext&); \
  template bool write_Extension<Sink>(Sink&, const vimo_zu_user_Extension_t&, const SizeContext&);                     \
  template bool write_GainInteractivity<Sink>(Sink&, const vimo_zu_user_GainInteractivity_t&);                         \
  template bool write_PositionInteractivity<Sink>(Sink&, const vimo_zu_user_PositionInteractivity_t&);                 \
  template bool write_gains_property<Sink>(Sink&, const Property<vimo_IntegralGain_t>&, const SizeContext&);           \
  template bool write_positions_property<Sink>(Sink&, const Property<QuantizedPosition>&, const SizeContext&);         \
  template bool write_spreads_property<Sink>(Sink&, const Property<QuantizedSpread>&, const SizeContext&);
VIMO_ZU_SCHEMA_INSTANTIATE_ELEMENTS(BitWriter)
VIMO_ZU_SCHEMA_INSTANTIATE_ELEMENTS(BitCounter)
#undef VIMO_ZU_SCHEMA_INSTANTIATE_ELEMENTS

}  // namespace vimo::zu::schema
