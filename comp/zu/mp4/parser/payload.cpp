/*
 * Decodes the payloads of the individual box types into their data structs, field by field in
 * stored order. Most parsers read all their fields first and test the reader once at the end
 * through done, which works because a failed read leaves the reader marked as failed. Tables go
 * through read_list, which compares the entry count with the bytes left in the box before it
 * reserves memory. Some parsers stop before the end of the box on purpose or by format, so the
 * reader's position afterwards differs between them.
 */
#include "comp/zu/mp4/parser/payload.h"

#include "comp/zu/mp4/parser/box_parser.h"
#include "comp/zu/mp4/vzud_payload.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4::v1::parser {
namespace {

// 1904-01-01 00:00:00 UTC lies this many seconds before 1970.
constexpr int64_t kMp4EpochOffset = 2082844800;

// Bytes of the box left after the current position.
uint64_t box_left(const BoxHeader& h, const Input& in) {
  // A reader at or past the end of the box gives 0, where the bare unsigned difference would wrap.
  const uint64_t end = h.offset + h.size;
  return end > in.position() ? end - in.position() : 0;
}

// A list of `count` entries of `entry_bytes` each fits the rest of the box.
bool count_fits(const BoxHeader& h, const Input& in, uint64_t count, uint64_t entry_bytes) {
  // Dividing avoids the overflow that count * entry_bytes could run into. With 50 bytes left and
  // 12-byte entries, 4 entries fit and 5 are refused. `entry_bytes` must not be 0.
  return count <= box_left(h, in) / entry_bytes;
}

vimo_ReturnCode_t done(const Input& in) {
  return in.failed() ? VIMO_FAIL(VIMO_RC_ERROR, "a box ends before its fields") : VIMO_RC_OK;
}

// Reads `count` entries of `entry_bytes` each with `read`; a count the rest
// of the box cannot hold fails before anything is reserved.
template <typename T, typename Read>
vimo_ReturnCode_t read_list(const BoxHeader& h, Input& in, uint32_t count, uint64_t entry_bytes, std::vector<T>& out,
                            Read read) {
  // The failed test comes first because a count taken from a failed read means nothing. After this
  // check the reserve below is bounded by the size of the box, not by whatever number the file
  // states.
  if (in.failed() || !count_fits(h, in, count, entry_bytes))
    return VIMO_FAIL(VIMO_RC_ERROR, "a box's entry count needs more bytes than the box holds");
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) out.push_back(read());
  return done(in);
}

// Seconds since 1904 as a time point; values beyond the clock's range are
// held at its end.
TimePoint from_mp4_seconds(uint64_t seconds) {
  // The limit is worked out in whole seconds and leaves room for the epoch offset.
  const auto max_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count() - kMp4EpochOffset;
  // The comparison is made unsigned, so a 64-bit value above the int64_t range is capped before
  // the cast could turn it negative.
  const int64_t s = seconds > static_cast<uint64_t>(max_seconds) ? max_seconds : static_cast<int64_t>(seconds);
  // An input of 2082844800 gives TimePoint{} itself; smaller inputs give a time before it, down to
  // 1904 for 0.
  return TimePoint{} + std::chrono::seconds(s - kMp4EpochOffset);
}

// Shared by stco and co64, which differ only in the width of an offset. `width` is both the entry
// size for the count check and the choice between u32 and u64; 4-byte offsets are widened, so
// users of the table need not know which box it came from.
vimo_ReturnCode_t chunk_offsets(const BoxHeader& h, Input& in, ChunkOffsetBoxData& out, uint32_t width) {
  FullBoxHeader full;
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, full));
  out.entry_count = in.u32();
  return read_list(h, in, out.entry_count, width, out.chunk_offsets,
                   [&] { return width == 8 ? in.u64() : uint64_t{in.u32()}; });
}

}  // namespace

// Covers the 28 fixed bytes of the sample entry and leaves the reader right behind them. The skips
// matter as much as the reads: each one keeps the next field at its place.
vimo_ReturnCode_t parse_v3ds(const BoxHeader&, Input& in, const ParseContext&, V3dsData& out) {
  in.skip(6);
  out.data_reference_index = in.u16();
  out.entry_version = in.u16();
  in.skip(6);
  out.channelcount = in.u16();
  out.samplesize = in.u16();
  out.pre_defined = in.u16();
  in.skip(2);
  // The rate is stored as 16.16 fixed point and the fraction is dropped: 0xBB800000 gives 48000.
  out.samplerate = in.u32() >> 16;
  return done(in);
}

vimo_ReturnCode_t parse_vzud(const BoxHeader& h, Input& in, const ParseContext&, VzudData& out) {
  FullBoxHeader full;
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, full));
  std::vector<uint8_t> bytes;
  if (!in.bytes(box_left(h, in), bytes)) return VIMO_FAIL(VIMO_RC_ERROR, "the vzud box ends before its payload");
  // The payload is read with this manager, which is then moved into `out` next to the box, so the
  // two travel together. Nothing is stored in `out` until the read has succeeded.
  memory::Manager manager = memory::Manager::heap();
  if (!manager) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the vzud payload");
  VzudBox box{};
  ConstByteSpan span(bytes.data(), bytes.size());
  if (!read_vzud_payload(span, box, manager)) return VIMO_FAIL(VIMO_RC_ERROR, "the vzud payload could not be read");
  out.box = box;
  out.manager = std::move(manager);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t parse_stco(const BoxHeader& h, Input& in, const ParseContext&, ChunkOffsetBoxData& out) {
  return chunk_offsets(h, in, out, 4);
}

vimo_ReturnCode_t parse_co64(const BoxHeader& h, Input& in, const ParseContext&, ChunkOffsetBoxData& out) {
  return chunk_offsets(h, in, out, 8);
}

vimo_ReturnCode_t parse_mdhd(const BoxHeader& h, Input& in, const ParseContext&, MdhdData& out) {
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, out.header));
  uint64_t creation = 0, modification = 0;
  // Version 1 stores the times and the duration in 64 bits, version 0 in 32; the timescale is 32
  // bits in both. Other versions are refused because the field positions would be unknown.
  if (out.header.version == 1) {
    creation = in.u64();
    modification = in.u64();
    out.timescale = in.u32();
    out.duration = in.u64();
  } else if (out.header.version == 0) {
    creation = in.u32();
    modification = in.u32();
    out.timescale = in.u32();
    out.duration = in.u32();
  } else {
    return VIMO_FAIL(VIMO_RC_ERROR, "an mdhd box of a version other than 0 and 1");
  }
  // Checked before the times are converted, so a short box never yields dates made from failed
  // reads. What follows the duration is passed over.
  VIMO_RETURN_IF_ERROR(done(in));
  out.creation_seconds = creation;
  out.creation_time = from_mp4_seconds(creation);
  out.modification_time = from_mp4_seconds(modification);
  (void)skip_to_end(h, in);
  return VIMO_RC_OK;
}

// Reads just the version and flags; the reader then stands at whatever follows them in the box.
vimo_ReturnCode_t parse_meta(const BoxHeader&, Input& in, const ParseContext&, MetaData& out) {
  return parse_full_box_header(in, out.header);
}

vimo_ReturnCode_t parse_mfhd(const BoxHeader&, Input& in, const ParseContext&, MovieFragmentHeaderBoxData& out) {
  FullBoxHeader full;
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, full));
  out.sequence_number = in.u32();
  return done(in);
}

vimo_ReturnCode_t parse_stsc(const BoxHeader& h, Input& in, const ParseContext&, SampleToChunkBoxData& out) {
  FullBoxHeader full;
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, full));
  out.entry_count = in.u32();
  return read_list(h, in, out.entry_count, 12, out.entries, [&] {
    SampleToChunkBoxData::Entry e;
    e.first_chunk = in.u32();
    e.samples_per_chunk = in.u32();
    e.sample_description_index = in.u32();
    return e;
  });
}

// Takes the entry count but not the entries, which stay ahead of the reader.
vimo_ReturnCode_t parse_stsd(const BoxHeader&, Input& in, const ParseContext&, StsdData& out) {
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, out.header));
  out.entry_count = in.u32();
  return done(in);
}

vimo_ReturnCode_t parse_stsz(const BoxHeader& h, Input& in, const ParseContext&, SampleSizeBoxData& out) {
  FullBoxHeader full;
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, full));
  out.sample_size = in.u32();
  out.sample_count = in.u32();
  if (in.failed()) return VIMO_FAIL(VIMO_RC_ERROR, "the stsz box ends before its sample count");
  // A nonzero size applies to every sample and no table follows, so entry_sizes stays empty;
  // build_sample_list tests the same field before it indexes the table.
  if (out.sample_size != 0) return VIMO_RC_OK;
  return read_list(h, in, out.sample_count, 4, out.entry_sizes, [&] { return in.u32(); });
}

vimo_ReturnCode_t parse_stts(const BoxHeader& h, Input& in, const ParseContext&, DecodingTimeToSampleBoxData& out) {
  FullBoxHeader full;
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, full));
  out.entry_count = in.u32();
  return read_list(h, in, out.entry_count, 8, out.entries, [&] {
    DecodingTimeToSampleBoxData::Entry e;
    e.sample_count = in.u32();
    e.sample_delta = in.u32();
    return e;
  });
}

vimo_ReturnCode_t parse_tfhd(const BoxHeader&, Input& in, const ParseContext&, TrackFragmentHeaderBoxData& out) {
  FullBoxHeader full;
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, full));
  out.track_ID = in.u32();
  // Each flag says whether its field is present, and present fields are packed without gaps, so
  // these tests must stay in stored order. With flags 0x020008 only the default duration follows
  // the track id. The last flag, 0x020000, is a plain yes or no and takes no bytes.
  if (full.flags & 0x000001) out.base_data_offset = in.u64();
  if (full.flags & 0x000002) out.sample_description_index = in.u32();
  if (full.flags & 0x000008) out.default_sample_duration = in.u32();
  if (full.flags & 0x000010) out.default_sample_size = in.u32();
  if (full.flags & 0x000020) out.default_sample_flags = in.u32();
  out.default_base_is_moof = (full.flags & 0x020000) != 0;
  return done(in);
}

vimo_ReturnCode_t parse_tkhd(const BoxHeader& h, Input& in, const ParseContext&, TkhdData& out) {
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, out.header));
  uint64_t creation = 0, modification = 0;
  if (out.header.version == 1) {
    creation = in.u64();
    modification = in.u64();
  } else if (out.header.version == 0) {
    creation = in.u32();
    modification = in.u32();
  } else {
    return VIMO_FAIL(VIMO_RC_ERROR, "a tkhd box of a version other than 0 and 1");
  }
  out.track_id = in.u32();
  // The fields after the track id are not kept; the rest of the box is passed over once this check
  // has succeeded.
  VIMO_RETURN_IF_ERROR(done(in));
  out.creation_seconds = creation;
  out.creation_time = from_mp4_seconds(creation);
  out.modification_time = from_mp4_seconds(modification);
  (void)skip_to_end(h, in);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t parse_trun(const BoxHeader& h, Input& in, const ParseContext&, TrackRunBoxData& out) {
  FullBoxHeader full;
  VIMO_RETURN_IF_ERROR(parse_full_box_header(in, full));
  out.sample_count = in.u32();
  if (full.flags & 0x000001) out.data_offset = static_cast<int32_t>(in.u32());
  if (full.flags & 0x000004) out.first_sample_flags = in.u32();
  if (in.failed()) return VIMO_FAIL(VIMO_RC_ERROR, "the trun box ends before its fields");
  uint64_t per_sample = 0;
  // Adds 4 bytes for each per-sample field that is present. Flags 0x301 mean a data offset, then a
  // duration and a size per sample: 8 bytes each, so 10 samples need 80 bytes left in the box.
  for (uint32_t flag : {0x100u, 0x200u, 0x400u, 0x800u}) per_sample += (full.flags & flag) ? 4 : 0;
  // Samples without fields take no bytes; still refuse counts no box could
  // describe sensibly (one byte per sample at least).
  return read_list(h, in, out.sample_count, per_sample == 0 ? 1 : per_sample, out.samples, [&] {
    TrackRunBoxData::Sample s;
    // The flags are the same for the whole run, so each sample reads the same fields, in this
    // order. The composition offset is reinterpreted as signed, so 0xFFFFFFFF is -1.
    if (full.flags & 0x100) s.sample_duration = in.u32();
    if (full.flags & 0x200) s.sample_size = in.u32();
    if (full.flags & 0x400) s.sample_flags = in.u32();
    if (full.flags & 0x800) s.sample_composition_time_offset = static_cast<int32_t>(in.u32());
    return s;
  });
}

}  // namespace vimo::zu::mp4::v1::parser
