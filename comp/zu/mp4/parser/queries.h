#pragma once
// Queries over a parsed box tree: the movie box, its tracks, the Zu codec
// track, the sample table, the iTunes items, and the rebuilt sample list.
// Results point into the tree; they live as long as it is unchanged.

#include <initializer_list>
#include <vector>

#include "comp/zu/mp4/parser/box.h"
#include "core/std/return_code.h"

namespace vimo::zu::mp4::v1::parser {

struct Sample {
  uint64_t offset = 0;
  uint32_t size = 0;
};

struct TrackBoxes {
  const Box* trak = nullptr;
  const TkhdData* tkhd = nullptr;
  const MdhdData* mdhd = nullptr;
};

struct CodecTrackBoxes {
  const Box* trak = nullptr;
  const TkhdData* tkhd = nullptr;
  const MdhdData* mdhd = nullptr;
  const Box* v3ds_box = nullptr;
  const V3dsData* v3ds = nullptr;
  const Box* vzud_box = nullptr;
  const VzudData* vzud = nullptr;
};

struct SampleTableBoxes {
  const Box* stbl = nullptr;
  const StsdData* stsd = nullptr;
  const SampleToChunkBoxData* stsc = nullptr;
  const SampleSizeBoxData* stsz = nullptr;
  const DecodingTimeToSampleBoxData* stts = nullptr;
  const ChunkOffsetBoxData* chunk_offset_table = nullptr;
};

struct IlstItemRef {
  FourCC type{};
  const Box* item = nullptr;
  const DataData* data = nullptr;
};

const Box* find_child(const std::vector<Box>& list, FourCC type);
std::vector<const Box*> find_children(const std::vector<Box>& list, FourCC type);
const Box* find_path(const std::vector<Box>& list, std::initializer_list<FourCC> path);
const Box* find_descendant(const Box& box, std::initializer_list<FourCC> path);

vimo_ReturnCode_t find_moov(const std::vector<Box>& top_level, const Box*& moov);
std::vector<const Box*> find_traks(const Box& moov);
bool is_fragmented(const std::vector<Box>& top_level);
const DataData* find_tool_text(const Box& moov);
std::vector<IlstItemRef> list_ilst_items(const Box& moov);

vimo_ReturnCode_t find_track_boxes(const Box& trak, TrackBoxes& out);
bool has_codec_sample_entry(const Box& trak);
vimo_ReturnCode_t find_codec_track(const Box& trak, CodecTrackBoxes& out);
vimo_ReturnCode_t find_sample_table(const Box& trak, SampleTableBoxes& out);

// The stsc entry describing the 1-based chunk, or null.
const SampleToChunkBoxData::Entry* find_stsc_entry(const SampleToChunkBoxData& stsc, uint32_t chunk);

// Every sample's offset and size in chunk order. With a nonzero
// `file_size`, a sample reaching past it fails the list.
vimo_ReturnCode_t build_sample_list(const SampleTableBoxes& table, std::vector<Sample>& out, uint64_t file_size = 0);

}  // namespace vimo::zu::mp4::v1::parser
