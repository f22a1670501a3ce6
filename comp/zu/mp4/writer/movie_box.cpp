/*
 * Produces the boxes that surround the media of an MP4 file: ftyp, the movie box with its sample
 * tables, padding and the mdat header. It works in two passes over the same box slots: layout
 * fixes sizes, versions and which boxes are present, then write emits the bytes, so layout has to
 * run first and again after a change of the track state that alters a size. Both passes nest the
 * boxes in the same order, and each size given in layout has to equal what the matching code in
 * write puts out. The output mode in the track state decides whether tables are real, empty or
 * placeholders.
 */
#include "comp/zu/mp4/writer/movie_box.h"

#include <cstring>

#include "comp/zu/mp4/vzud_payload.h"
#include "comp/zu/mp4/writer/box_tree.h"

namespace vimo::zu::mp4::writer {
namespace {

// The identity transform of the file format: 1.0 is 0x00010000 in 16.16 fixed point, but
// 0x40000000 in the last place, which is 2.30.
constexpr uint32_t kMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
// An array and not a pointer, because layout takes the length of the name from sizeof.
constexpr char kSoundHandler[] = "SoundHandler";

bool write_matrix(ByteSpan& span) {
  for (uint32_t v : kMatrix)
    if (!put32(span, v)) return false;
  return true;
}

// A 64-bit value in a version 1 box, else 32 bits.
bool put_time(ByteSpan& span, uint64_t value, uint32_t version) {
  return version == 1 ? put64(span, value) : put32(span, value);
}

// Creation and modification time; an absent time fails the box.
bool put_times(ByteSpan& span, const TrackState& track, uint32_t version) {
  if (!track.creation_time.has_value()) return false;
  // A version 0 box has 32 bits for a time, so a later one fails the box here and is not cut
  // short.
  if (version == 0 && *track.creation_time > kMaxBox32) return false;
  // The same value serves as creation and as modification time.
  return put_time(span, *track.creation_time, version) && put_time(span, *track.creation_time, version);
}

// Counts runs of equal neighbouring durations: 1024, 1024, 512 gives 2, and 1024, 512, 1024 gives
// 3. Layout reserves eight bytes per run, so this has to split the samples exactly as write_stts
// does.
uint64_t stts_runs(const TrackState& track) {
  uint64_t runs = 0;
  for (std::size_t i = 0; i < track.samples.size(); ++i)
    if (i == 0 || track.samples[i].duration != track.samples[i - 1].duration) ++runs;
  return runs;
}

// Shared by layout and write_stsc so that size and entry count agree. In fast start mode the
// estimate stands in until chunks exist.
uint64_t stsc_entries(const TrackState& track) {
  switch (track.output_mode) {
    case kFragmented:
      return 0;
    case kFastStart:
      if (track.chunks.empty()) return track.estimated_nr_chunks.value_or(0);
      return track.chunks.size();
    default:
      return track.chunks.size();
  }
}

bool write_stts(ByteSpan& span, const TrackState& track) {
  if (!put32(span, stts_runs(track))) return false;
  const auto& s = track.samples;
  // Sample i opens a run and j stops at the first different duration. For 1024, 1024, 512 this
  // writes (2, 1024), then continues at i = 2 and writes (1, 512).
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i + 1;
    while (j < s.size() && s[j].duration == s[i].duration) ++j;
    if (!put32(span, j - i) || !put32(span, s[i].duration & 0xFFFFFFFFu)) return false;
    i = j;
  }
  return true;
}

bool write_stsc(ByteSpan& span, const TrackState& track) {
  // Layout counts an absent estimate as 0 entries; writing refuses it, even when chunks are
  // already known.
  if (track.output_mode == kFastStart && !track.estimated_nr_chunks.has_value()) return false;
  if (!put32(span, stsc_entries(track))) return false;
  // An empty table is complete here, because the samples are described by the media segments.
  if (track.output_mode == kFragmented) return true;
  if (track.output_mode == kFastStart && track.chunks.empty()) {
    // Placeholders of the same 12 bytes as real entries: chunk number counted from 1, no samples
    // yet, sample description 1. If the final number of chunks equals the estimate, the table
    // keeps its size.
    for (uint64_t i = 1; i <= *track.estimated_nr_chunks; ++i)
      if (!put32(span, i) || !put32(span, 0) || !put32(span, 1)) return false;
    return true;
  }
  // Writes one entry per chunk even where neighbours hold equally many samples; merging them would
  // break the size that stsc_entries promised to layout.
  for (std::size_t i = 0; i < track.chunks.size(); ++i)
    if (!put32(span, i + 1) || !put32(span, track.chunks[i].sample_count & 0xFFFFFFFFu) || !put32(span, 1))
      return false;
  return true;
}

bool write_stsz(ByteSpan& span, const TrackState& track) {
  // The leading 0 says that there is no common sample size, so one size per sample follows the
  // count.
  if (!put32(span, 0) || !put32(span, track.samples.size())) return false;
  for (const Sample& s : track.samples)
    if (!put32(span, s.size & 0xFFFFFFFFu)) return false;
  return true;
}

// Writes the body of co64 when wide is set and of stco otherwise; entries take 8 or 4 bytes.
bool write_chunk_offsets(ByteSpan& span, const TrackState& track, bool wide) {
  if (!put32(span, chunk_offset_count(track))) return false;
  if (track.output_mode == kFragmented) return true;
  if (track.chunks.empty()) {
    // Only fast start may write the table before a chunk exists; in the other modes that still
    // reach this line, an empty chunk list is an error.
    if (track.output_mode != kFastStart || !track.estimated_nr_chunks.has_value()) return false;
    // All bits set marks an offset that is not known yet, in the width of the real entry.
    for (uint64_t i = 0; i < *track.estimated_nr_chunks; ++i)
      if (!(wide ? put64(span, ~uint64_t{0}) : put32(span, 0xFFFFFFFFu))) return false;
    return true;
  }
  for (const Chunk& c : track.chunks) {
    // Once chunks exist, each needs a known offset. The 32-bit table also fails on an offset above
    // kMaxBox32 instead of storing its low half.
    if (!c.offset.has_value()) return false;
    if (wide ? !put64(span, *c.offset) : (*c.offset > kMaxBox32 || !put32(span, *c.offset))) return false;
  }
  return true;
}

// Takes 21 bytes plus the name: 4 zero, 4 for the type, 12 reserved and the closing zero byte. The
// type must have at least four characters.
bool write_handler(ByteSpan& span, const char* type, const char* name) {
  return put32(span, 0) && write_text(span, type, 4) && write_zeros(span, 12) &&
         write_text(span, name, std::strlen(name)) && put8(span, 0);
}

// Size of the tool text item: 4 bytes of type, 4 of locale and the final zero make 9, plus both
// texts and a ';' if custom versions are given. Texts of 2 and 3 characters give 2 + 3 + 1 + 9 =
// 15. It has to match the data box in MovieBoxTree::write.
uint64_t data_payload(const TrackState& track) {
  return track.custom_versions.size() + track.tool_text.size() + (track.custom_versions.empty() ? 0 : 1) + 9;
}

}  // namespace

// Five fields of four bytes: major brand, minor version and three compatible brands. Layout takes
// the size from kFileTypePayload, so adding a brand here means changing that constant too.
bool write_file_type(ByteSpan& span, const TrackState& track) {
  const bool fragmented = track.output_mode == kFragmented;
  const FourCC major = fragmented ? fourcc("iso5") : fourcc("isom");
  return write_fourcc(span, major) && put32(span, 0x200) && write_fourcc(span, major) &&
         write_fourcc(span, fragmented ? fourcc("iso6") : fourcc("iso2")) && write_fourcc(span, fourcc("mp41"));
}

// Used for the size in layout and for the count in write_chunk_offsets, which keeps the two in
// step. An absent estimate counts as 0.
uint64_t chunk_offset_count(const TrackState& track) {
  if (track.output_mode == kFragmented) return 0;
  if (track.output_mode == kFastStart && track.chunks.empty()) return track.estimated_nr_chunks.value_or(0);
  return track.chunks.size();
}

// Each lambda returns the payload of its box as the sum of its children, and the outermost call
// yields the size of the whole moov. Children are laid out in separate statements because each one
// moves the shared cursor; their order has to be that of write.
uint64_t MovieBoxTree::layout(Layout& l, const TrackState& track) {
  const bool fragmented = track.output_mode == kFragmented;
  // One decision for all four headers with times, so either all of them use 64 bits or none does.
  const uint32_t v = track.wide_times() ? 1 : 0;
  mvhd.version = tkhd.version = elst.version = mdhd.version = v;
  // The track is enabled and used in the movie.
  tkhd.flags = 3;
  mvex.present = trex.present = fragmented;
  sgpd.present = sbgp.present = !fragmented;
  // 32-bit offsets are chosen only if the file size is known and at most kMaxBox32; an unknown
  // size takes co64. Fragmented output has no offsets, so an empty stco is enough. Exactly one of
  // the two boxes is present.
  const bool wide_offsets = !fragmented && !(l.file_size.has_value() && *l.file_size <= kMaxBox32);
  stco.present = !wide_offsets;
  co64.present = wide_offsets;
  const uint64_t chunk_entries = chunk_offset_count(track);

  return lay_out_box(l, moov, fourcc("moov"), false, [&] {
    // Payload sizes leave out the version and flags word. Version 1 widens creation time,
    // modification time and duration by 4 bytes each, hence 96 + 12 = 108.
    uint64_t payload = lay_out_box(l, mvhd, fourcc("mvhd"), true, [&] { return uint64_t{v ? 108u : 96u}; });
    payload += lay_out_box(l, trak, fourcc("trak"), false, [&] {
      uint64_t p = lay_out_box(l, tkhd, fourcc("tkhd"), true, [&] { return uint64_t{v ? 92u : 80u}; });
      p += lay_out_box(l, edts, fourcc("edts"), false, [&] {
        return lay_out_box(l, elst, fourcc("elst"), true, [&] { return uint64_t{v ? 24u : 16u}; });
      });
      p += lay_out_box(l, mdia, fourcc("mdia"), false, [&] {
        uint64_t m = lay_out_box(l, mdhd, fourcc("mdhd"), true, [&] { return uint64_t{v ? 32u : 20u}; });
        // 21 fixed bytes and 12 letters make 33; sizeof also counts the terminator, which is
        // already among the 21.
        m += lay_out_box(l, hdlr, fourcc("hdlr"), true, [&] { return uint64_t{21 + sizeof(kSoundHandler) - 1}; });
        m += lay_out_box(l, minf, fourcc("minf"), false, [&] {
          uint64_t n = lay_out_box(l, smhd, fourcc("smhd"), true, [] { return uint64_t{4}; });
          n += lay_out_box(l, dinf, fourcc("dinf"), false, [&] {
            return lay_out_box(l, dref, fourcc("dref"), true, [&] {
              return 4 + lay_out_box(l, url, fourcc("url "), true, [] { return uint64_t{0}; });
            });
          });
          n += lay_out_box(l, stbl, fourcc("stbl"), false, [&] {
            uint64_t s = lay_out_box(l, stsd, fourcc("stsd"), true, [&] {
              // The entry count comes before the sample entry. The cursor has to pass it by hand,
              // or the entry and the vzud box inside it would be placed 4 bytes too early; the
              // return value adds the same 4 to the size.
              l.cursor += 4;
              const uint64_t entry = lay_out_box(l, sample_entry.entry, fourcc("v3ds"), false, [&] {
                const uint64_t fields = layout_sample_entry(l, track, sample_entry);
                return fields + lay_out_box(l, sample_entry.vzud, fourcc("vzud"), true,
                                            [&] { return vzud_payload_size(track.vzud_box); });
              });
              // Read only after the entry has been laid out, since layout_sample_entry works on
              // the same sample_entry.
              stsd.version = sample_entry.entry_version;
              return 4 + entry;
            });
            // In this and the following tables the constant covers the leading count, with a
            // second word in stsz for the common size, and the factor is the width of one entry.
            s += lay_out_box(l, stts, fourcc("stts"), true, [&] { return 4 + 8 * stts_runs(track); });
            s += lay_out_box(l, stsc, fourcc("stsc"), true, [&] { return 4 + 12 * stsc_entries(track); });
            s += lay_out_box(l, stsz, fourcc("stsz"), true, [&] { return 8 + 4 * uint64_t{track.samples.size()}; });
            s += lay_out_box(l, stco, fourcc("stco"), true, [&] { return 4 + 4 * chunk_entries; });
            s += lay_out_box(l, co64, fourcc("co64"), true, [&] { return 4 + 8 * chunk_entries; });
            s += lay_out_box(l, sgpd, fourcc("sgpd"), true, [] { return uint64_t{14}; });
            s += lay_out_box(l, sbgp, fourcc("sbgp"), true, [] { return uint64_t{16}; });
            return s;
          });
          return n;
        });
        return m;
      });
      return p;
    });
    payload += lay_out_box(l, mvex, fourcc("mvex"), false,
                           [&] { return lay_out_box(l, trex, fourcc("trex"), true, [] { return uint64_t{20}; }); });
    payload += lay_out_box(l, udta, fourcc("udta"), false, [&] {
      return lay_out_box(l, meta, fourcc("meta"), true, [&] {
        uint64_t m = lay_out_box(l, meta_hdlr, fourcc("hdlr"), true, [] { return uint64_t{21}; });
        m += lay_out_box(l, ilst, fourcc("ilst"), false, [&] {
          return lay_out_box(l, tool, kToolItem, false, [&] {
            return lay_out_box(l, data, fourcc("data"), false, [&] { return data_payload(track); });
          });
        });
        return m;
      });
    });
    return payload;
  });
}

// Emits the moov header and then the children; write alone starts after that header.
bool MovieBoxTree::write_all(ByteSpan& span, const Layout& l, const TrackState& track) const {
  return write_slot_header(span, moov, fourcc("moov"), false) && write(span, l, track);
}

// Emits the children of moov without its own header. The && chains matter for more than errors:
// they fix the order of the bytes from left to right and stop at the first failure.
bool MovieBoxTree::write(ByteSpan& span, const Layout&, const TrackState& track) const {
  // Movie and track share one timescale, so the same duration goes unconverted into mvhd, tkhd,
  // elst and mdhd.
  const uint32_t t = track.timescale();
  const uint64_t d = track.duration;
  auto& s = span;
  const bool ok_mvhd = write_box(s, mvhd, fourcc("mvhd"), true, [&] {
    // Rate 1.0 in 16.16 and volume 1.0 in 8.8 fixed point. The final 2 is the next free track
    // number, as the only track is number 1.
    return put_times(s, track, mvhd.version) && put32(s, t) && put_time(s, d, mvhd.version) && put32(s, 0x00010000) &&
           put16(s, 0x0100) && write_zeros(s, 10) && write_matrix(s) && write_zeros(s, 24) && put32(s, 2);
  });
  if (!ok_mvhd) return false;
  const bool ok_trak = write_box(s, trak, fourcc("trak"), false, [&] {
    return write_box(s, tkhd, fourcc("tkhd"), true,
                     [&] {
                       // Track number 1, on which trex also relies. Width and height at the end
                       // are 0 because the track is sound.
                       return put_times(s, track, tkhd.version) && put32(s, 1) && put32(s, 0) &&
                              put_time(s, d, tkhd.version) && write_zeros(s, 8) && put16(s, 0) && put16(s, 1) &&
                              put16(s, 0x0100) && put16(s, 0) && write_matrix(s) && put32(s, 0) && put32(s, 0);
                     }) &&
           write_box(s, edts, fourcc("edts"), false,
                     [&] {
                       return write_box(s, elst, fourcc("elst"), true, [&] {
                         // A single edit that plays the whole duration from media time 0 at rate
                         // 1.0, written as a whole and a fractional half.
                         return put32(s, 1) && put_time(s, d, elst.version) && put_time(s, 0, elst.version) &&
                                put16(s, 1) && put16(s, 0);
                       });
                     }) &&
           write_box(s, mdia, fourcc("mdia"), false, [&] {
             return write_box(s, mdhd, fourcc("mdhd"), true,
                              [&] {
                                // 0x55C4 is the language code "und", three letters of five bits
                                // each: 21, 14 and 4.
                                return put_times(s, track, mdhd.version) && put32(s, t) &&
                                       put_time(s, d, mdhd.version) && put16(s, 0x55C4) && put16(s, 0);
                              }) &&
                    write_box(s, hdlr, fourcc("hdlr"), true, [&] { return write_handler(s, "soun", kSoundHandler); }) &&
                    write_box(s, minf, fourcc("minf"), false, [&] {
                      return write_box(s, smhd, fourcc("smhd"), true, [&] { return put32(s, 0); }) &&
                             write_box(s, dinf, fourcc("dinf"), false,
                                       [&] {
                                         return write_box(s, dref, fourcc("dref"), true, [&] {
                                           // One data reference whose body names no location.
                                           return put32(s, 1) &&
                                                  write_box(s, url, fourcc("url "), true, [] { return true; });
                                         });
                                       }) &&
                             write_box(s, stbl, fourcc("stbl"), false, [&] {
                               return write_box(s, stsd, fourcc("stsd"), true,
                                                [&] {
                                                  return put32(s, 1) &&
                                                         write_box(s, sample_entry.entry, fourcc("v3ds"), false, [&] {
                                                           return write_sample_entry(s, track, sample_entry) &&
                                                                  write_box(
                                                                      s, sample_entry.vzud, fourcc("vzud"), true, [&] {
                                                                        return write_vzud_payload(s, track.vzud_box);
                                                                      });
                                                         });
                                                }) &&
                                      write_box(s, stts, fourcc("stts"), true, [&] { return write_stts(s, track); }) &&
                                      write_box(s, stsc, fourcc("stsc"), true, [&] { return write_stsc(s, track); }) &&
                                      write_box(s, stsz, fourcc("stsz"), true, [&] { return write_stsz(s, track); }) &&
                                      write_box(s, stco, fourcc("stco"), true,
                                                [&] { return write_chunk_offsets(s, track, false); }) &&
                                      write_box(s, co64, fourcc("co64"), true,
                                                [&] { return write_chunk_offsets(s, track, true); }) &&
                                      write_box(s, sgpd, fourcc("sgpd"), true,
                                                [&] {
                                                  // One description of two bytes: roll distance -1 as
                                                  // a signed 16-bit number, meaning that decoding has
                                                  // to start one sample earlier.
                                                  return write_fourcc(s, fourcc("roll")) && put32(s, 2) &&
                                                         put32(s, 1) && put16(s, 0xFFFF);
                                                }) &&
                                      write_box(s, sbgp, fourcc("sbgp"), true, [&] {
                                        // A single run assigns all samples to group description 1,
                                        // the one written in sgpd.
                                        return write_fourcc(s, fourcc("roll")) && put32(s, 1) &&
                                               put32(s, track.samples.size()) && put32(s, 1);
                                      });
                             });
                    });
           });
  });
  if (!ok_trak) return false;
  const bool ok_mvex = write_box(s, mvex, fourcc("mvex"), false, [&] {
    // Track 1 and sample description 1, with zero defaults for duration, size and flags, so the
    // fragments have to carry these values themselves.
    return write_box(s, trex, fourcc("trex"), true,
                     [&] { return put32(s, 1) && put32(s, 1) && put32(s, 0) && put32(s, 0) && put32(s, 0); });
  });
  if (!ok_mvex) return false;
  return write_box(s, udta, fourcc("udta"), false, [&] {
    return write_box(s, meta, fourcc("meta"), true, [&] {
      return write_box(s, meta_hdlr, fourcc("hdlr"), true, [&] { return write_handler(s, "mdir", ""); }) &&
             write_box(s, ilst, fourcc("ilst"), false, [&] {
               return write_box(s, tool, kToolItem, false, [&] {
                 return write_box(s, data, fourcc("data"), false, [&] {
                   // The custom versions come first, divided from the tool text by ';', and a zero
                   // byte ends the item. The leading 1 marks the value as UTF-8 text.
                   const std::string& custom = track.custom_versions;
                   return put32(s, 1) && put32(s, 0) && write_text(s, custom.data(), custom.size()) &&
                          (custom.empty() || put8(s, ';')) &&
                          write_text(s, track.tool_text.data(), track.tool_text.size()) && put8(s, 0);
                 });
               });
             });
    });
  });
}

// Returns the number of bytes in front of the first media byte. Of mdat only the header counts
// towards that.
uint64_t FileBoxTree::layout(Layout& l, const TrackState& track) {
  uint64_t before_media = lay_out_box(l, ftyp, fourcc("ftyp"), false, [] { return kFileTypePayload; });
  if (has_movie) before_media += movie.layout(l, track);
  before_media += lay_out_box(l, skip, fourcc("skip"), false, [&] { return skip_payload; });
  if (mdat.present) {
    const uint64_t start = l.cursor;
    lay_out_box(l, mdat, fourcc("mdat"), false, [&] { return track.total_bytes; });
    // The header grows with a box too large for a 32-bit size, so its length is taken from the
    // final size. For 1000 media bytes mdat is 1008 long: 8 are added here, and the cursor ends
    // 1008 past start, where a following box would begin.
    before_media += header_size(mdat.size, false);
    l.cursor = start + mdat.size;
  }
  return before_media;
}

bool FileBoxTree::write(ByteSpan& span, const Layout& l, const TrackState& track) const {
  if (!write_box(span, ftyp, fourcc("ftyp"), false, [&] { return write_file_type(span, track); })) return false;
  if (has_movie && !movie.write_all(span, l, track)) return false;
  if (!write_box(span, skip, fourcc("skip"), false, [&] { return write_zeros(span, skip_payload); })) return false;
  // Only the header is written, though its size covers the media too; the caller has to supply
  // those bytes next.
  return !mdat.present || write_box_header(span, mdat.size, fourcc("mdat"));
}

}  // namespace vimo::zu::mp4::writer
