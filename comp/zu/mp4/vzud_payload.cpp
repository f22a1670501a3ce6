/*
 * Converts a VzudBox to and from the big-endian bit-packed payload of a vzud box. One set of
 * templates describes the layout for writing and runs against two sinks: CountSink measures and
 * checks values, SpanSink stores bytes, so size and content cannot drift apart. Reading mirrors
 * that layout by hand in the read functions, with a room check before bytes are taken and arrays
 * and texts placed in the caller's memory manager. A change to a field therefore has to be made in
 * both the writer template and its reader.
 */
#include "comp/zu/mp4/vzud_payload.h"

#include <cmath>
#include <cstring>

#include "comp/base/zu/block_size.h"
#include "comp/zu/user/record_copy.h"

namespace vimo::zu::mp4 {
namespace {

constexpr uint32_t kCustomId = VIMO_ZU_USER_BS_Custom;

// Counts the bytes and checks the values without writing.
struct CountSink {
  // Grows even after a failed check, so vzud_payload_size gives a number for a box whose values do
  // not fit.
  uint64_t bytes = 0;
  bool ok = true;
  void put(uint64_t, uint32_t width) { bytes += width; }
  void text(const char*, uint64_t n) { bytes += n; }
  void require(bool condition) { ok = ok && condition; }
};

// Writes through the guarded puts; stops at the first shortage.
struct SpanSink {
  // A reference, so each put moves the caller's span forward.
  ByteSpan& span;
  bool ok = true;
  void put(uint64_t value, uint32_t width) {
    if (ok) ok = writer::write_be(span, value, width);
  }
  void text(const char* s, uint64_t n) {
    if (ok) ok = writer::write_text(span, s, n);
  }
  // A failed condition also stops all later puts, since they test the same `ok`.
  void require(bool condition) { ok = ok && condition; }
};

// Checks a 0 or 1 field and returns it masked, so a bad value fails the box without spilling into
// the neighbouring bits of the packed byte.
template <typename Sink>
uint32_t flag(Sink& out, uint32_t value) {
  out.require(value <= 1);
  return value & 1;
}

// List lengths take one byte, so a list of 256 or more entries makes the box unwritable.
template <typename Sink>
void count(Sink& out, uint64_t n) {
  out.require(n <= 255);
  out.put(n & 0xFF, 1);
}

template <typename Sink>
void byte_value(Sink& out, uint64_t v) {
  out.require(v <= 255);
  out.put(v & 0xFF, 1);
}

// Packs three letters into 15 bits, five each, with 'a' as 0. "eng" is 4, 13, 6 and gives 4 << 10
// | 13 << 5 | 6 = 4518. A capital or a zero byte wraps to more than 31 after the subtraction and
// fails the check, so an unset language code is refused.
template <typename Sink>
uint32_t letters(Sink& out, const char* lang) {
  uint32_t code = 0;
  for (int i = 0; i < 3; ++i) {
    const uint32_t letter = static_cast<uint8_t>(lang[i] - 'a');
    out.require(letter <= 31);
    code = code << 5 | (letter & 31);
  }
  return code;
}

template <typename Sink>
void names(Sink& out, const vimo::Vector<vimo_zu_user_Name_t>& list) {
  count(out, list.count);
  for (uint64_t i = 0; i < list.count; ++i) {
    const vimo_zu_user_Name_t& name = list.data[i];
    // The 15-bit code sits in the upper bits and the lowest bit stays 0; read_names shifts it away
    // again.
    out.put(letters(out, name.lang) << 1, 2);
    // A null text is stored like an empty one and reads back as an empty string, not as null.
    const char* value = name.value != nullptr ? name.value : "";
    out.text(value, std::strlen(value));
    out.put(0, 1);
  }
}

// The top bit marks presence and the code fills the other 15. An absent language still takes its
// two bytes, all zero. Each branch checks `valid`, so a value other than 0 or 1 fails.
template <typename Sink>
void language(Sink& out, const vimo::Optional<char[3]>& lang) {
  if (!lang.has_value()) {
    out.require(lang.valid == 0);
    out.put(0, 2);
    return;
  }
  out.require(lang.valid == 1);
  out.put(0x8000 | letters(out, lang.value), 2);
}

// Two bytes for each entry: the index, then the interactivity flag in the top bit. The number of
// entries is not written here; the caller has already put it further ahead.
template <typename Sink, typename Ref>
void references(Sink& out, const vimo::Vector<Ref>& list) {
  for (uint64_t i = 0; i < list.count; ++i) {
    byte_value(out, list.data[i].ref_idx);
    out.put(flag(out, list.data[i].allow_interactivity) << 7, 1);
  }
}

// Four flags in the upper half and the level in the lower. Only lossy set with level 3 gives 0x13.
template <typename Sink>
void quality(Sink& out, const vimo_zu_user_Quality_t& q) {
  out.require(q.quality_level <= 15);
  out.put(flag(out, q.lossless) << 7 | flag(out, q.vimo_codec) << 6 | flag(out, q.transparent) << 5 |
              flag(out, q.lossy) << 4 | (q.quality_level & 15),
          1);
}

// Packs mute into 1 bit, the lowered range into 5 and the raised range into 4, leaving six zero
// bits. Mute allowed with a range of -12 to 6 gives 1 << 15 | 12 << 10 | 6 << 6 = 0xB180.
// Fractions are cut off, so a minimum of -3.7 reads back as -3.
template <typename Sink>
void gain(Sink& out, const vimo_zu_user_GainInteractivity_t& g) {
  const float low = -g.relative_range.min;
  const float high = g.relative_range.max;
  // Converting a float outside the target's range is undefined in C++, so the range is tested
  // before the casts. Values between -1 and 0 are let through because they truncate to 0.
  const bool fits = low > -1.0f && low < 32.0f && high > -1.0f && high < 16.0f;  // false for NaN
  out.require(fits);
  const uint32_t lo = fits ? static_cast<uint32_t>(low) : 0;
  const uint32_t hi = fits ? static_cast<uint32_t>(high) : 0;
  out.put(flag(out, g.allow_mute) << 15 | lo << 10 | hi << 6, 2);
}

// Stores a distance in steps of 1/15: 1.0 becomes 15 and 2.0 becomes 30. The small addition keeps
// a value that rounding left just under a step from falling to the one below. A negative result,
// one above 30 or NaN becomes 30, so positions do not fail the box.
uint32_t position_field(float v) {
  const float q = std::floor(v * 15.0f + 0.001f);
  return q >= 0.0f && q <= 30.0f ? static_cast<uint32_t>(q) : 30u;
}

// Ten bits for each axis, x first, with the negated minimum before the maximum. The final shift by
// 2 puts x's minimum at bits 31 to 27, where read_position looks for it.
template <typename Sink>
void position(Sink& out, const vimo_zu_user_PositionInteractivity_t& p) {
  const vimo_zu_user_Range_t* axes[3] = {&p.relative_x, &p.relative_y, &p.relative_z};
  uint32_t word = 0;
  for (const vimo_zu_user_Range_t* axis : axes)
    word = word << 10 | position_field(-axis->min) << 5 | position_field(axis->max);
  out.put(word << 2, 4);
}

// A level is a signed 16-bit count of tenths: -23.0 becomes -230, stored as 0xFF1A. Values that
// round outside -3276.8 to 3276.7 are refused.
template <typename Sink>
void level(Sink& out, float value) {
  const float scaled = std::round(value * 10.0f);
  const bool fits = scaled >= -32768.0f && scaled <= 32767.0f;  // false for NaN
  out.require(fits);
  out.put(static_cast<uint16_t>(fits ? static_cast<int16_t>(scaled) : 0), 2);
}

// Indexes into `levels` that the payload carries. Their order fixes both the presence bits and the
// order of the values, for writer and reader alike. Levels at other indexes are dropped without an
// error.
constexpr int kSetLevels[6] = {0, 1, 5, 6, 7, 8};
constexpr int kDownmixLevels[3] = {0, 7, 8};

template <typename Sink, int N>
void data_set(Sink& out, const vimo_zu_user_LoudnessDataSet_t& set, const int (&carried)[N]) {
  for (int i = 0; i < N; ++i)
    if (set.levels[carried[i]].has_value()) level(out, set.levels[carried[i]].value);
}

// One bit for each carried level, the first in the highest place. With only levels 0 and 5 set,
// the six bits are 101000, and the caller's shift by 2 makes the byte 0xA0. An absent set gives
// zeros.
template <typename Sink, int N>
uint32_t present_bits(Sink& out, const vimo::Optional<vimo_zu_user_LoudnessDataSet_t>& set, const int (&carried)[N]) {
  uint32_t bits = 0;
  for (int i = 0; i < N; ++i) bits = bits << 1 | (set.has_value() ? flag(out, set.value.levels[carried[i]].valid) : 0);
  return bits;
}

// A 16-bit word announces what follows: the three enumerations, then a presence bit each for the
// programme and album sets and one shared by both downmix sets. Each announced programme or album
// set brings its own byte of level bits and then its values.
template <typename Sink>
void loudness(Sink& out, const vimo_zu_user_Loudness_t& l) {
  out.require(l.standard <= 7 && l.method <= 3 && l.normalization <= 3);
  const bool downmix = l.primary_downmix_data_set.has_value() || l.secondary_downmix_data_set.has_value();
  out.put((l.standard & 7) << 13 | (l.method & 3) << 11 | (l.normalization & 3) << 9 |
              flag(out, l.programme_data_set.valid) << 8 | flag(out, l.album_data_set.valid) << 7 |
              uint32_t{downmix} << 6,
          2);
  for (const auto* set : {&l.programme_data_set, &l.album_data_set}) {
    if (!set->has_value()) continue;
    out.put(present_bits(out, *set, kSetLevels) << 2, 1);
    data_set(out, set->value, kSetLevels);
  }
  if (!downmix) return;
  out.require(l.primary_downmix_data_set.valid <= 1 && l.secondary_downmix_data_set.valid <= 1);
  // Both downmix sets share one byte, three bits each, and no bit says that a set itself is
  // present. A set that is present but has no carried level therefore reads back as absent.
  out.put((present_bits(out, l.primary_downmix_data_set, kDownmixLevels) << 3 |
           present_bits(out, l.secondary_downmix_data_set, kDownmixLevels))
              << 2,
          1);
  for (const auto* set : {&l.primary_downmix_data_set, &l.secondary_downmix_data_set})
    if (set->has_value()) data_set(out, set->value, kDownmixLevels);
}

// The fixed part is five bytes: profile, flags and three list lengths. The lengths come before the
// names, so read_program must keep them until it reaches the lists.
template <typename Sink>
void program(Sink& out, const vimo_zu_synchro_Program_t& p) {
  byte_value(out, p.profile);
  out.require(p.kind.valid <= 1 && p.loudness.valid <= 1 && (!p.kind.has_value() || p.kind.value <= 15));
  const uint32_t kind = p.kind.has_value() ? (p.kind.value & 15) : 0;
  // Bit 1 announces the quality byte. It is constant here because the quality is written for each
  // program, while the reader also accepts payloads without it.
  out.put(flag(out, p.is_native_content) << 7 | (p.kind.valid & 1) << 6 | kind << 2 | 1u << 1 | (p.loudness.valid & 1),
          1);
  count(out, p.beds.count);
  count(out, p.object_groups.count);
  count(out, p.switch_group_idxs.count);
  names(out, p.names);
  references(out, p.beds);
  references(out, p.object_groups);
  for (uint64_t i = 0; i < p.switch_group_idxs.count; ++i) byte_value(out, p.switch_group_idxs.data[i]);
  quality(out, p.quality);
  if (p.loudness.has_value()) loudness(out, p.loudness.value);
}

// A flag byte and a 4-byte layout, then names, optional gain and quality. The bed type in bit 7
// decides the meaning of the layout and which detail bit is used: bit 2 for the ambisonic channel
// order, bit 3 for the presence of a binauralized layout.
template <typename Sink>
void bed(Sink& out, const vimo_zu_user_Bed_t& b) {
  const bool ambisonics = b.config.tag == VIMO_ZU_USER_BED_CONFIG_Ambisonics;
  out.require(b.config.tag <= 1 && b.gain_interactivity.valid <= 1);
  uint32_t bits = uint32_t{ambisonics} << 7 | flag(out, b.allow_binaural_rendering) << 6 |
                  flag(out, b.compensate_head_movement) << 5 | (b.gain_interactivity.valid & 1) << 4 | 1u << 1;
  if (ambisonics) {
    bits |= flag(out, b.config.ambisonics.channel_order) << 2;
  } else {
    bits |= flag(out, b.config.channels.binauralized_layout.valid) << 3;
  }
  out.put(bits, 1);
  out.put(ambisonics ? b.config.ambisonics.layout : b.config.channels.primary_layout, 4);
  names(out, b.names);
  if (b.gain_interactivity.has_value()) gain(out, b.gain_interactivity.value);
  quality(out, b.quality);
}

// Flag bits 5 and 4 announce the gain and position ranges, which follow the names in that order;
// bit 3 announces the quality and is constant here.
template <typename Sink>
void object_group(Sink& out, const vimo_zu_user_ObjectGroup_t& g) {
  out.require(g.gain_interactivity.valid <= 1 && g.position_interactivity.valid <= 1);
  out.put(flag(out, g.allow_binaural_rendering) << 7 | flag(out, g.compensate_head_movement) << 6 |
              (g.gain_interactivity.valid & 1) << 5 | (g.position_interactivity.valid & 1) << 4 | 1u << 3,
          1);
  language(out, g.content_language);
  byte_value(out, g.nr_objects);
  names(out, g.names);
  if (g.gain_interactivity.has_value()) gain(out, g.gain_interactivity.value);
  if (g.position_interactivity.has_value()) position(out, g.position_interactivity.value);
  quality(out, g.quality);
}

// The element count comes before the group's names. Inside each element the two reference counts,
// the language and the names all precede the references themselves.
template <typename Sink>
void switch_group(Sink& out, const vimo_zu_user_SwitchGroup_t& s) {
  count(out, s.elements.count);
  names(out, s.names);
  for (uint64_t i = 0; i < s.elements.count; ++i) {
    const vimo_zu_user_SwitchGroupElement_t& e = s.elements.data[i];
    count(out, e.beds.count);
    count(out, e.object_groups.count);
    language(out, e.language);
    names(out, e.names);
    references(out, e.beds);
    references(out, e.object_groups);
  }
}

// The id takes the upper five bits of a byte. The lower three belong to the caller: for the
// current stream, bit 2 says that a description of the maximum stream follows.
template <typename Sink>
void block_size_id(Sink& out, const vimo_zu_synchro_StreamInfo_t& info, uint32_t low_bits) {
  out.require(info.block_size_id <= 31);
  out.put((info.block_size_id & 31) << 3 | low_bits, 1);
}

// Only the custom id is followed by an explicit 2-byte size. For other ids the number is left out
// and the reader derives it from the id where it can.
template <typename Sink>
void custom_size(Sink& out, const vimo_zu_synchro_StreamInfo_t& info) {
  if (info.block_size_id != kCustomId) return;
  out.require(info.block_size <= 0xFFFF);
  out.put(info.block_size & 0xFFFF, 2);
}

// The order of the calls is the byte layout. A box with empty lists and no custom block size takes
// 34 bytes: 21 up to the four list lengths and 13 for the maximum stream. The current stream's
// target bitrate and the maximum's average bitrate are not stored.
template <typename Sink>
void payload(Sink& out, const VzudBox& box) {
  const vimo_zu_synchro_StreamInfo_t& current = box.current_stream_info;
  const vimo_zu_synchro_StreamInfo_t& maximum = box.maximum_stream_info;
  const vimo_zu_synchro_Block_t& block = box.block;
  out.put(current.peak_bitrate_bps, 4);
  out.put(current.average_bitrate_bps, 4);
  byte_value(out, block.codec.version);
  byte_value(out, block.codec.profile);
  block_size_id(out, current, 1u << 2);
  out.put(current.sample_rate, 4);
  byte_value(out, block.default_program_idx);
  byte_value(out, block.default_binaural_program_idx);
  count(out, block.programs.count);
  count(out, block.beds.count);
  count(out, block.object_groups.count);
  count(out, block.switch_groups.count);
  // The current stream's custom size comes after the list lengths, well behind its id, and
  // read_vzud_payload has to follow the same order.
  custom_size(out, current);
  out.put(maximum.peak_bitrate_bps, 4);
  out.put(maximum.target_bitrate_bps, 4);
  out.put(maximum.sample_rate, 4);
  block_size_id(out, maximum, 0);
  custom_size(out, maximum);
  for (uint64_t i = 0; i < block.programs.count; ++i) program(out, block.programs.data[i]);
  for (uint64_t i = 0; i < block.beds.count; ++i) bed(out, block.beds.data[i]);
  for (uint64_t i = 0; i < block.object_groups.count; ++i) object_group(out, block.object_groups.data[i]);
  for (uint64_t i = 0; i < block.switch_groups.count; ++i) switch_group(out, block.switch_groups.data[i]);
}

// ---- reading ---------------------------------------------------------------

struct Source {
  ConstByteSpan& span;
  bool has(uint64_t n) const { return span.size() >= n; }
  // Callers check the room first.
  uint64_t take(uint32_t width) {
    // Big-endian: each further byte moves the earlier ones up by eight bits.
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = v << 8 | span.begin[i];
    span.begin += width;
    return v;
  }
};

// The inverse of `letters`: 4518 gives back 4, 13, 6, which is "eng". It fills exactly three
// characters and adds no terminator.
void set_letters(char* lang, uint32_t code) {
  for (int i = 0; i < 3; ++i) lang[i] = static_cast<char>('a' + ((code >> (5 * (2 - i))) & 31));
}

bool read_names(Source& in, vimo::Vector<vimo_zu_user_Name_t>& list, const memory::Manager& manager) {
  if (!in.has(1)) return false;
  const uint64_t n = in.take(1);
  // The array has to be in place before the loop fills it by index.
  if (!vpm::v1::request_records(list, n, manager, 8, false)) return false;
  for (uint64_t i = 0; i < n; ++i) {
    vimo_zu_user_Name_t& name = list.data[i];
    if (!in.has(2)) return false;
    set_letters(name.lang, static_cast<uint32_t>(in.take(2)) >> 1);
    // The search is confined to the bytes that are left, so a text without its ending zero is
    // refused rather than followed past the box.
    const void* zero = std::memchr(in.span.begin, 0, in.span.size());
    if (zero == nullptr) return false;
    const uint64_t length = static_cast<const uint8_t*>(zero) - in.span.begin;
    void* text = manager.allocate(length + 1, 1);
    if (text == nullptr) return false;
    // The copy includes the zero byte and makes the name independent of the input buffer's
    // lifetime.
    std::memcpy(text, in.span.begin, length + 1);
    name.value = static_cast<const char*>(text);
    in.span.begin += length + 1;
  }
  return true;
}

// The letters are decoded even when the top bit is clear, so an absent language holds "aaa" with
// `valid` 0.
bool read_language(Source& in, vimo::Optional<char[3]>& lang) {
  if (!in.has(2)) return false;
  const uint32_t code = static_cast<uint32_t>(in.take(2));
  lang.valid = code >> 15;
  set_letters(lang.value, code & 0x7FFF);
  return true;
}

template <typename Ref>
bool read_references(Source& in, vimo::Vector<Ref>& list, uint64_t n, const memory::Manager& manager) {
  if (!vpm::v1::request_records(list, n, manager, 4, false)) return false;
  for (uint64_t i = 0; i < n; ++i) {
    if (!in.has(2)) return false;
    list.data[i].ref_idx = static_cast<uint32_t>(in.take(1));
    // Only the top bit counts; the seven below it are ignored.
    list.data[i].allow_interactivity = static_cast<uint32_t>(in.take(1)) >> 7;
  }
  return true;
}

bool read_quality(Source& in, vimo_zu_user_Quality_t& q) {
  if (!in.has(1)) return false;
  const uint32_t b = static_cast<uint32_t>(in.take(1));
  q.lossless = b >> 7 & 1;
  q.vimo_codec = b >> 6 & 1;
  q.transparent = b >> 5 & 1;
  q.lossy = b >> 4 & 1;
  q.quality_level = static_cast<vimo_zu_user_QualityLevel_t>(b & 15);
  return true;
}

bool read_gain(Source& in, vimo_zu_user_GainInteractivity_t& g) {
  if (!in.has(2)) return false;
  const uint32_t w = static_cast<uint32_t>(in.take(2));
  g.allow_mute = w >> 15;
  // Bits 14 to 10 hold the size of the downward range, so 12 becomes a minimum of -12.
  g.relative_range.min = -static_cast<float>(w >> 10 & 31);
  g.relative_range.max = static_cast<float>(w >> 6 & 15);
  return true;
}

// Turns steps of 1/15 back into a distance. The cap keeps step 30 from landing slightly above 2
// through rounding and also takes step 31, which the writer does not produce, down to 2.
float position_value(uint32_t q) {
  const float v = static_cast<float>(q) * 0.06666667f;
  return v < 2.0f ? v : 2.0f;
}

bool read_position(Source& in, vimo_zu_user_PositionInteractivity_t& p) {
  if (!in.has(4)) return false;
  const uint32_t w = static_cast<uint32_t>(in.take(4));
  vimo_zu_user_Range_t* axes[3] = {&p.relative_x, &p.relative_y, &p.relative_z};
  for (int i = 0; i < 3; ++i) {
    // The shifts are 27, 17 and 7 for the minima, and 22, 12 and 2 for the maxima.
    axes[i]->min = -position_value(w >> (27 - 10 * i) & 31);
    axes[i]->max = position_value(w >> (22 - 10 * i) & 31);
  }
  return true;
}

bool read_level(Source& in, vimo::Optional<float>& level) {
  if (!in.has(2)) return false;
  // The cast to a signed 16-bit value restores the sign before the division: 0xFF1A is -230 and
  // gives -23.0.
  level = {1, static_cast<float>(static_cast<int16_t>(in.take(2))) / 10.0f};
  return true;
}

template <int N>
bool read_levels(Source& in, vimo_zu_user_LoudnessDataSet_t& set, uint32_t bits, const int (&carried)[N]) {
  for (int i = 0; i < N; ++i)
    if ((bits >> (N - 1 - i) & 1) && !read_level(in, set.levels[carried[i]])) return false;
  return true;
}

bool read_loudness(Source& in, vimo_zu_user_Loudness_t& l) {
  if (!in.has(2)) return false;
  const uint32_t w = static_cast<uint32_t>(in.take(2));
  // Clearing everything first makes each set and level that the payload does not announce read as
  // absent.
  l = {};
  l.standard = static_cast<vimo_zu_user_LoudnessStandard_t>(w >> 13 & 7);
  l.method = static_cast<vimo_zu_user_LoudnessMethod_t>(w >> 11 & 3);
  l.normalization = static_cast<vimo_zu_user_LoudnessNormalization_t>(w >> 9 & 3);
  vimo::Optional<vimo_zu_user_LoudnessDataSet_t>* sets[2] = {&l.programme_data_set, &l.album_data_set};
  for (int s = 0; s < 2; ++s) {
    // Bit 8 stands for the programme set and bit 7 for the album set.
    if (!(w >> (8 - s) & 1)) continue;
    if (!in.has(1)) return false;
    sets[s]->valid = 1;
    // The byte of level bits is consumed while the arguments are evaluated, so read_levels starts
    // at the first value.
    if (!read_levels(in, sets[s]->value, static_cast<uint32_t>(in.take(1)) >> 2, kSetLevels)) return false;
  }
  if (!(w >> 6 & 1)) return true;
  if (!in.has(1)) return false;
  const uint32_t bits = static_cast<uint32_t>(in.take(1)) >> 2;
  const uint32_t primary = bits >> 3 & 7;
  const uint32_t secondary = bits & 7;
  if (primary != 0) l.primary_downmix_data_set.valid = 1;
  if (secondary != 0) l.secondary_downmix_data_set.valid = 1;
  return read_levels(in, l.primary_downmix_data_set.value, primary, kDownmixLevels) &&
         read_levels(in, l.secondary_downmix_data_set.value, secondary, kDownmixLevels);
}

bool read_program(Source& in, vimo_zu_synchro_Program_t& p, const memory::Manager& manager) {
  // Covers the profile, the flags and the three list lengths, all taken below without another
  // check.
  if (!in.has(5)) return false;
  p.profile = static_cast<uint32_t>(in.take(1));
  const uint32_t bits = static_cast<uint32_t>(in.take(1));
  p.is_native_content = bits >> 7;
  p.kind.valid = bits >> 6 & 1;
  p.kind.value = static_cast<vimo_zu_user_ProgramKind_t>(bits >> 2 & 15);
  // The declarators are evaluated from left to right, which matches the order of the bytes.
  const uint64_t beds = in.take(1), groups = in.take(1), switches = in.take(1);
  if (!read_names(in, p.names, manager) || !read_references(in, p.beds, beds, manager) ||
      !read_references(in, p.object_groups, groups, manager))
    return false;
  if (!vpm::v1::request_records(p.switch_group_idxs, switches, manager, 4, false) || !in.has(switches)) return false;
  for (uint64_t i = 0; i < switches; ++i) p.switch_group_idxs.data[i] = static_cast<uint32_t>(in.take(1));
  // With bit 1 clear no quality byte is taken and the quality keeps the value it had.
  if ((bits >> 1 & 1) && !read_quality(in, p.quality)) return false;
  p.loudness.valid = bits & 1;
  return !(bits & 1) || read_loudness(in, p.loudness.value);
}

bool read_bed(Source& in, vimo_zu_user_Bed_t& b, const memory::Manager& manager) {
  // One flag byte and the 4-byte layout.
  if (!in.has(5)) return false;
  const uint32_t bits = static_cast<uint32_t>(in.take(1));
  const uint32_t layout = static_cast<uint32_t>(in.take(4));
  b.config.tag = bits >> 7;
  b.allow_binaural_rendering = bits >> 6 & 1;
  b.compensate_head_movement = bits >> 5 & 1;
  // The bed type must be known before the layout is stored, because it selects the member of
  // `config` that receives it.
  if (b.config.tag == VIMO_ZU_USER_BED_CONFIG_Ambisonics) {
    b.config.ambisonics.layout = layout;
    b.config.ambisonics.channel_order = static_cast<vimo_zu_user_ChannelOrder_t>(bits >> 2 & 1);
  } else {
    b.config.channels.primary_layout = layout;
    // The layout itself is not carried: a present one reads as layout 3.
    if (bits >> 3 & 1) b.config.channels.binauralized_layout = {1, 3};
  }
  if (!read_names(in, b.names, manager)) return false;
  b.gain_interactivity.valid = bits >> 4 & 1;
  if ((bits >> 4 & 1) && !read_gain(in, b.gain_interactivity.value)) return false;
  return !(bits >> 1 & 1) || read_quality(in, b.quality);
}

bool read_object_group(Source& in, vimo_zu_user_ObjectGroup_t& g, const memory::Manager& manager) {
  if (!in.has(1)) return false;
  const uint32_t bits = static_cast<uint32_t>(in.take(1));
  g.allow_binaural_rendering = bits >> 7;
  g.compensate_head_movement = bits >> 6 & 1;
  // The language has a fixed size of two bytes, so the object count can only be checked after it.
  if (!read_language(in, g.content_language) || !in.has(1)) return false;
  g.nr_objects = static_cast<uint32_t>(in.take(1));
  if (!read_names(in, g.names, manager)) return false;
  g.gain_interactivity.valid = bits >> 5 & 1;
  if ((bits >> 5 & 1) && !read_gain(in, g.gain_interactivity.value)) return false;
  g.position_interactivity.valid = bits >> 4 & 1;
  if ((bits >> 4 & 1) && !read_position(in, g.position_interactivity.value)) return false;
  return !(bits >> 3 & 1) || read_quality(in, g.quality);
}

bool read_switch_group(Source& in, vimo_zu_user_SwitchGroup_t& s, const memory::Manager& manager) {
  if (!in.has(1)) return false;
  const uint64_t n = in.take(1);
  if (!read_names(in, s.names, manager) || !vpm::v1::request_records(s.elements, n, manager, 8, false)) return false;
  for (uint64_t i = 0; i < n; ++i) {
    vimo_zu_user_SwitchGroupElement_t& e = s.elements.data[i];
    if (!in.has(2)) return false;
    // Both counts are kept until the language and the names have been read, as the references come
    // last.
    const uint64_t beds = in.take(1), groups = in.take(1);
    if (!read_language(in, e.language) || !read_names(in, e.names, manager) ||
        !read_references(in, e.beds, beds, manager) || !read_references(in, e.object_groups, groups, manager))
      return false;
  }
  return true;
}

// The size of a one-size id; alternating and unknown ids leave `size` alone.
void known_size(uint32_t id, uint32_t& size) {
  uint32_t sizes[5];
  uint32_t n = 5;
  if (id != kCustomId && schema::block_size_pattern(sizes, n, id) && n == 1) size = sizes[0];
}

// A custom id takes two more bytes from the payload. Any other id takes none, and when known_size
// finds no single size the field keeps its earlier value, which is 0 in the box
// Serde::read_vzud_box starts from.
bool read_block_size(Source& in, vimo_zu_synchro_StreamInfo_t& info, uint32_t id) {
  info.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(id);
  if (id == kCustomId) {
    if (!in.has(2)) return false;
    info.block_size = static_cast<uint32_t>(in.take(2));
  } else {
    known_size(id, info.block_size);
  }
  return true;
}

// Reads the records one after another into an array the caller has already requested. The index is
// not in the payload; it is the record's position in its list.
template <typename T, typename Read>
bool read_list(Source& in, vimo::Vector<T>& list, uint64_t n, const memory::Manager& manager, Read read) {
  for (uint64_t i = 0; i < n; ++i) {
    list.data[i].idx = static_cast<uint32_t>(i);
    if (!read(in, list.data[i], manager)) return false;
  }
  return true;
}

}  // namespace

uint64_t vzud_payload_size(const VzudBox& box) {
  CountSink sink;
  payload(sink, box);
  return sink.bytes;
}

// Runs the whole layout without storing anything, so it also checks values nested in names,
// references and loudness sets.
bool vzud_payload_fits(const VzudBox& box) {
  CountSink sink;
  payload(sink, box);
  return sink.ok;
}

bool write_vzud_payload(ByteSpan& span, const VzudBox& box) {
  // A full checking pass comes first, so a value that does not fit is refused before the span is
  // touched. A span that is too short is noticed only in the second pass, when earlier bytes may
  // already be written.
  if (!vzud_payload_fits(box)) return false;
  SpanSink sink{span};
  payload(sink, box);
  return sink.ok;
}

// Consumes the payload in the order `payload` writes it and returns false at the first shortage or
// refused request. The box may then be partly filled, which is why Serde::read_vzud_box reads into
// a local one. Bytes after the last list are not an error and stay in the span.
bool read_vzud_payload(ConstByteSpan& span, VzudBox& box, const memory::Manager& manager) {
  Source in{span};
  vimo_zu_synchro_StreamInfo_t& current = box.current_stream_info;
  vimo_zu_synchro_StreamInfo_t& maximum = box.maximum_stream_info;
  vimo_zu_synchro_Block_t& block = box.block;
  if (!in.has(8)) return false;
  current.peak_bitrate_bps = static_cast<uint32_t>(in.take(4));
  current.average_bitrate_bps = static_cast<uint32_t>(in.take(4));
  current.target_bitrate_bps = 0;
  // The next 13 bytes run from the codec version to the fourth list length.
  if (!in.has(13)) return false;
  block.codec.version = static_cast<uint16_t>(in.take(1));
  block.codec.profile = static_cast<uint32_t>(in.take(1));
  const uint32_t id_byte = static_cast<uint32_t>(in.take(1));
  current.sample_rate = static_cast<uint32_t>(in.take(4));
  block.default_program_idx = static_cast<uint32_t>(in.take(1));
  block.default_binaural_program_idx = static_cast<uint32_t>(in.take(1));
  const uint64_t programs = in.take(1), beds = in.take(1), groups = in.take(1), switches = in.take(1);
  if (!vpm::v1::request_records(block.programs, programs, manager, 8, false) ||
      !vpm::v1::request_records(block.beds, beds, manager, 8, false) ||
      !vpm::v1::request_records(block.object_groups, groups, manager, 8, false) ||
      !vpm::v1::request_records(block.switch_groups, switches, manager, 8, false))
    return false;
  // The id was taken before the sample rate, but its custom size, if any, only follows the list
  // lengths.
  if (!read_block_size(in, current, id_byte >> 3)) return false;
  // Bit 2 of the id byte announces the maximum stream. For id 3 the writer stores 3 << 3 | 4 = 28,
  // which gives back 3 and a set bit.
  if (id_byte >> 2 & 1) {
    if (!in.has(13)) return false;
    maximum.peak_bitrate_bps = static_cast<uint32_t>(in.take(4));
    maximum.target_bitrate_bps = static_cast<uint32_t>(in.take(4));
    maximum.sample_rate = static_cast<uint32_t>(in.take(4));
    maximum.average_bitrate_bps = 0;
    if (!read_block_size(in, maximum, static_cast<uint32_t>(in.take(1)) >> 3)) return false;
  } else {
    maximum = {};
  }
  // The chain stops at the first list that fails, and each list starts where the one before it
  // ended, so this order cannot be changed.
  return read_list(in, block.programs, programs, manager, read_program) &&
         read_list(in, block.beds, beds, manager, read_bed) &&
         read_list(in, block.object_groups, groups, manager, read_object_group) &&
         read_list(in, block.switch_groups, switches, manager, read_switch_group);
}

}  // namespace vimo::zu::mp4
