/*
 * Finds boxes in an already parsed tree and combines the sample tables into a flat list of file
 * offsets and sizes. The lookups build on find_child and find_path and return pointers into the
 * tree, so the box vectors must outlive the results and stay unmodified. Functions with a return
 * code fill their output only when all they need was found. The usual order is to find the moov,
 * then its traks, then the sample table of one trak, which build_sample_list turns into samples.
 */
#include "comp/zu/mp4/parser/queries.h"
#include "core/std/debug_check.h"

#include <algorithm>
#include <iostream>
#include <string_view>

namespace vimo::zu::mp4::v1::parser {
namespace {

template <typename T>
const T* payload_of(const Box* box) {
  // Gives null both for a missing box and for a box whose data holds another type, so callers can
  // pass the result of a lookup straight in and test once.
  return box == nullptr ? nullptr : std::get_if<T>(&box->data);
}

template <typename T>
const T* child_payload(const std::vector<Box>& list, FourCC type) {
  return payload_of<T>(find_child(list, type));
}

// Prints a refusal and records it with its text (a literal, so it lasts),
// less the "Error: " it starts with.
vimo_ReturnCode_t fail(const char* message) {
  // The full text goes to stderr, while the record gets a pointer into the same literal past the
  // prefix. The file and line recorded are those of this function, so the text is what tells one
  // failure from another.
  std::cerr << message << "\n";
  constexpr std::string_view kPrefix = "Error: ";
  const char* reason = std::string_view(message).starts_with(kPrefix) ? message + kPrefix.size() : message;
  return vimo::debug::note_failure(VIMO_RC_ERROR, __FILE__, __LINE__, reason);
}

}  // namespace

const Box* find_child(const std::vector<Box>& list, FourCC type) {
  for (const Box& box : list) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

std::vector<const Box*> find_children(const std::vector<Box>& list, FourCC type) {
  std::vector<const Box*> found;
  for (const Box& box : list) {
    if (box.type == type) found.push_back(&box);
  }
  return found;
}

// Takes the first match on each level and does not go back: if the first udta lacks a meta, a
// second udta is not tried. An empty path gives null.
const Box* find_path(const std::vector<Box>& list, std::initializer_list<FourCC> path) {
  const std::vector<Box>* level = &list;
  const Box* box = nullptr;
  for (FourCC type : path) {
    box = find_child(*level, type);
    if (box == nullptr) return nullptr;
    level = &box->children;
  }
  return box;
}

const Box* find_descendant(const Box& box, std::initializer_list<FourCC> path) { return find_path(box.children, path); }

vimo_ReturnCode_t find_moov(const std::vector<Box>& top_level, const Box*& moov) {
  const std::vector<const Box*> all = find_children(top_level, fourcc("moov"));
  // Two moov boxes are refused as well as none, since there would be no telling which one
  // describes the file. `moov` is untouched on failure.
  if (all.size() != 1) {
    std::cerr << "Error: expected to find exactly 1 'moov' root box, found: " << all.size() << "\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "not exactly 1 moov root box");
  }
  moov = all.front();
  return VIMO_RC_OK;
}

std::vector<const Box*> find_traks(const Box& moov) { return find_children(moov.children, fourcc("trak")); }

// Either sign is enough: a moof box at the top level, or an mvex box inside the moov, which is
// found even when no moof is present.
bool is_fragmented(const std::vector<Box>& top_level) {
  return find_child(top_level, fourcc("moof")) != nullptr ||
         find_path(top_level, {fourcc("moov"), fourcc("mvex")}) != nullptr;
}

const DataData* find_tool_text(const Box& moov) {
  return payload_of<DataData>(
      find_descendant(moov, {fourcc("udta"), fourcc("meta"), fourcc("ilst"), kToolItem, fourcc("data")}));
}

std::vector<IlstItemRef> list_ilst_items(const Box& moov) {
  std::vector<IlstItemRef> items;
  const Box* ilst = find_descendant(moov, {fourcc("udta"), fourcc("meta"), fourcc("ilst")});
  if (ilst == nullptr) return items;
  for (const Box& item : ilst->children) {
    // Only the first data child of an item is looked at. Items without one, or with one that holds
    // no DataData, are left out; repeated item types are all kept, in file order.
    const DataData* data = child_payload<DataData>(item.children, fourcc("data"));
    if (data != nullptr) items.push_back({item.type, &item, data});
  }
  return items;
}

vimo_ReturnCode_t find_track_boxes(const Box& trak, TrackBoxes& out) {
  const TkhdData* tkhd = nullptr;
  // Goes on to the next tkhd when one has no parsed payload. The mdhd lookup below takes the first
  // match only.
  for (const Box* box : find_children(trak.children, fourcc("tkhd"))) {
    if ((tkhd = payload_of<TkhdData>(box)) != nullptr) break;
  }
  if (tkhd == nullptr) {
    std::cerr << "Error: expected to find 'tkhd' box as child of the 'trak' box\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "no tkhd box in a trak box");
  }
  const MdhdData* mdhd = payload_of<MdhdData>(find_descendant(trak, {fourcc("mdia"), fourcc("mdhd")}));
  if (mdhd == nullptr) {
    std::cerr << "Error: expected to find 'mdhd' box as child of the 'mdia' box\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "no mdhd box in an mdia box");
  }
  out = {&trak, tkhd, mdhd};
  return VIMO_RC_OK;
}

// Tests for the presence of the box alone; find_codec_track also needs its payload and its vzud
// child to be readable, so it can still fail when this is true.
bool has_codec_sample_entry(const Box& trak) {
  return find_descendant(trak, {fourcc("mdia"), fourcc("minf"), fourcc("stbl"), fourcc("stsd"), fourcc("v3ds")}) !=
         nullptr;
}

vimo_ReturnCode_t find_codec_track(const Box& trak, CodecTrackBoxes& out) {
  TrackBoxes track;
  VIMO_RETURN_IF_ERROR(find_track_boxes(trak, track));
  const Box* v3ds_box =
      find_descendant(trak, {fourcc("mdia"), fourcc("minf"), fourcc("stbl"), fourcc("stsd"), fourcc("v3ds")});
  const V3dsData* v3ds = payload_of<V3dsData>(v3ds_box);
  // Covers a missing v3ds box as well as an unreadable one, which is why v3ds_box can be
  // dereferenced on the next line.
  if (v3ds == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no readable v3ds box in a track");
  const Box* vzud_box = find_child(v3ds_box->children, fourcc("vzud"));
  if (vzud_box == nullptr) {
    std::cerr << "Error: expected to find 'vzud' box as child of the 'v3ds' box\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "no vzud box in the v3ds box");
  }
  const VzudData* vzud = payload_of<VzudData>(vzud_box);
  if (vzud == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the vzud box could not be read");
  out = {&trak, track.tkhd, track.mdhd, v3ds_box, v3ds, vzud_box, vzud};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t find_sample_table(const Box& trak, SampleTableBoxes& out) {
  const Box* stbl = find_descendant(trak, {fourcc("mdia"), fourcc("minf"), fourcc("stbl")});
  if (stbl == nullptr) return fail("Error: could not find stbl box in MP4 file.");
  // Filled piece by piece and copied to `out` at the end, so a missing table leaves the caller's
  // struct as it was.
  SampleTableBoxes t;
  t.stbl = stbl;
  if ((t.stsd = child_payload<StsdData>(stbl->children, fourcc("stsd"))) == nullptr)
    return fail("Error: could not find or parse stsd box in MP4 file.");
  if ((t.stsc = child_payload<SampleToChunkBoxData>(stbl->children, fourcc("stsc"))) == nullptr)
    return fail("Error: could not find or parse stsc box in MP4 file.");
  if ((t.stsz = child_payload<SampleSizeBoxData>(stbl->children, fourcc("stsz"))) == nullptr)
    return fail("Error: could not find or parse stsz box in MP4 file.");
  if ((t.stts = child_payload<DecodingTimeToSampleBoxData>(stbl->children, fourcc("stts"))) == nullptr)
    return fail("Error: could not find or parse stts box in MP4 file.");
  const Box* offsets = find_child(stbl->children, fourcc("stco"));
  // co64 is used only when there is no stco box at all; an stco that was not parsed is an error,
  // not a reason to try the other. Both carry the same payload type.
  if (offsets == nullptr) offsets = find_child(stbl->children, fourcc("co64"));
  if (offsets == nullptr) return fail("Error: could not find stco or co64 box in MP4 file.");
  if ((t.chunk_offset_table = payload_of<ChunkOffsetBoxData>(offsets)) == nullptr)
    return fail("Error: could not parse stco or co64 box in MP4 file.");
  out = t;
  return VIMO_RC_OK;
}

// An entry covers the chunks from its first_chunk up to the next entry's. With entries starting at
// 1 and 5, chunk 4 gets the first and chunk 5 the second; a chunk before the first entry, or an
// empty table, gives null. The binary search needs the entries in ascending order of first_chunk.
const SampleToChunkBoxData::Entry* find_stsc_entry(const SampleToChunkBoxData& stsc, uint32_t chunk) {
  auto it = std::upper_bound(stsc.entries.begin(), stsc.entries.end(), chunk,
                             [](uint32_t c, const SampleToChunkBoxData::Entry& e) { return c < e.first_chunk; });
  if (it == stsc.entries.begin()) return nullptr;
  return &*(it - 1);
}

// Samples lie back to back within a chunk. With chunks at 100 and 500, 2 samples per chunk and
// sizes 10, 20, 30, 40, the result is (100, 10), (110, 20), (500, 30), (530, 40). A `file_size` of
// 0 turns off the checks against the file's length. On failure `out` is empty.
vimo_ReturnCode_t build_sample_list(const SampleTableBoxes& table, std::vector<Sample>& out, uint64_t file_size) {
  out.clear();
  const SampleSizeBoxData& stsz = *table.stsz;
  // Ensures that every index below sample_count is valid in entry_sizes in the loop below.
  if (stsz.sample_size == 0 && stsz.entry_sizes.size() != stsz.sample_count)
    return fail("Error: expected one stsz entry size per sample in MP4 file.");
  // Samples of a fixed size cannot outnumber the bytes of the file that
  // holds them; the list grows with what the chunks really describe.
  if (stsz.sample_size != 0 && file_size != 0 && stsz.sample_count > file_size / stsz.sample_size)
    return fail("Error: stsz box describes more samples than the MP4 file holds.");
  std::vector<Sample> list;
  // The count comes from the file, so at most 65536 entries are reserved up front; larger lists
  // grow as samples are found.
  list.reserve(std::min<uint64_t>(stsz.sample_count, uint64_t{1} << 16));
  uint32_t chunk = 0;
  for (uint64_t chunk_offset : table.chunk_offset_table->chunk_offsets) {
    // Chunk numbers in stsc start at 1, so the counter is raised before the lookup.
    ++chunk;
    const SampleToChunkBoxData::Entry* entry = find_stsc_entry(*table.stsc, chunk);
    if (entry == nullptr) {
      std::cerr << "Error: could not find entry for chunk " << chunk << " in stsc box in MP4 file.\n";
      return VIMO_FAIL(VIMO_RC_ERROR, "a chunk has no stsc entry");
    }
    uint64_t offset = chunk_offset;
    for (uint32_t k = 0; k < entry->samples_per_chunk; ++k) {
      // Must come before the size lookup, where list.size() is the index of the next sample.
      if (list.size() >= stsz.sample_count)
        return fail("Error: stsc box describes more samples than stsz box in MP4 file.");
      const uint32_t size = stsz.sample_size != 0 ? stsz.sample_size : stsz.entry_sizes[list.size()];
      // Testing the offset first keeps file_size - offset from wrapping, and comparing with that
      // difference avoids an overflow in offset + size. A sample that ends exactly at the end of
      // the file passes.
      if (file_size != 0 && (offset > file_size || size > file_size - offset))
        return fail("Error: sample lies beyond the end of the MP4 file.");
      list.push_back({offset, size});
      offset += size;
    }
  }
  if (list.size() != stsz.sample_count)
    return fail("Error: stsc box describes fewer samples than stsz box in MP4 file.");
  out = std::move(list);
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::mp4::v1::parser
