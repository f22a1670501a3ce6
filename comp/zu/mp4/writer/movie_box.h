#pragma once
// The movie box of the one-track files the writers produce, and the
// top-level boxes around it.

#include <cstdint>

#include "comp/zu/mp4/writer/binary.h"
#include "comp/zu/mp4/writer/sample_entry.h"
#include "comp/zu/mp4/writer/track_state.h"

namespace vimo::zu::mp4::writer {

// The "ftyp" payload: brands "isom" for single files, "iso5" for a
// fragmented init segment.
[[nodiscard]] bool write_file_type(ByteSpan& span, const TrackState& track);
inline constexpr uint64_t kFileTypePayload = 20;

// Entries of the chunk-offset box: the chunks, the estimate while a
// fast-start file has none yet, none in a fragmented file.
uint64_t chunk_offset_count(const TrackState& track);

// The slot tree of one "moov" with all its descendants.
struct MovieBoxTree {
  BoxSlot moov;
  BoxSlot mvhd, trak, tkhd, edts, elst, mdia, mdhd, hdlr, minf, smhd, dinf, dref, url{true, 0, 0, 1}, stbl, stsd;
  SampleEntrySlot sample_entry;
  BoxSlot stts, stsc, stsz, stco, co64, sgpd{true, 0, 1, 0}, sbgp;
  BoxSlot mvex, trex;
  BoxSlot udta, meta, meta_hdlr, ilst, tool, data;

  // Lays out "moov" from the layout's cursor and returns its total.
  uint64_t layout(Layout& layout, const TrackState& track);
  // Writes the children after the "moov" header.
  [[nodiscard]] bool write(ByteSpan& span, const Layout& layout, const TrackState& track) const;
  // Header and children.
  [[nodiscard]] bool write_all(ByteSpan& span, const Layout& layout, const TrackState& track) const;
};

// The top-level boxes of a single file: "ftyp", "moov", "skip" (zeros) and
// the "mdat" header, each optional, in this order.
struct FileBoxTree {
  BoxSlot ftyp, skip{false}, mdat;
  MovieBoxTree movie;
  bool has_movie = true;
  uint64_t skip_payload = 0;

  // Lays out the present boxes and returns the bytes before the first media
  // byte ("mdat" counts with its header only; the cursor passes its payload).
  uint64_t layout(Layout& layout, const TrackState& track);
  [[nodiscard]] bool write(ByteSpan& span, const Layout& layout, const TrackState& track) const;
};

}  // namespace vimo::zu::mp4::writer
