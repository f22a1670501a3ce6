/*
 * Plain records that the box parser fills and the queries read. A Box carries its decoded fields
 * in one BoxData variant and its nested boxes in children; containers and unrecognized types hold
 * std::monostate. Payload parsers receive a BoxHeader and a ParseContext, so that the same payload
 * can be decoded according to the box around it. Optional members tell a field that is absent from
 * one that is present with the value 0.
 */
#pragma once
// The parsed MP4 box tree: every box with its type, size and place, the
// decoded fields of the boxes the reader understands, and its children.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "comp/zu/mp4/writer/binary.h"
#include "comp/zu/synchro/vzud_box.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::mp4::v1::parser {

using TimePoint = std::chrono::system_clock::time_point;

struct FullBoxHeader {
  uint8_t version = 0;
  uint32_t flags = 0;
};

struct V3dsData {
  uint16_t data_reference_index = 0;
  uint16_t entry_version = 0;
  uint16_t channelcount = 0;
  uint16_t samplesize = 0;
  uint16_t pre_defined = 0;
  // Whole hertz: the payload bytes BB 80 00 00 become 48000.
  uint32_t samplerate = 0;
};

// The codec configuration with the manager that owns its arrays. Copies
// share the manager: the arrays are never changed after the read, so a copy
// can neither fail half-way nor outlive them.
struct VzudData {
  VzudBox box{};
  memory::Manager manager;
};

struct ChunkOffsetBoxData {
  uint32_t entry_count = 0;
  std::vector<uint64_t> chunk_offsets;
};

// These enums name no enumerators. With a fixed underlying type they can hold any raw value, and
// functions such as content_rating_name turn it into text, empty for a value without a name such
// as rating 3.
enum class Genre : uint16_t {};
enum class MediaType : uint8_t {};
enum class ContentRating : uint8_t {};
enum class HdVideo : uint8_t {};
enum class CoverArtFormat : uint8_t {};

struct LegacyGenreData {
  uint16_t genre_id = 0;
  Genre genre{};
};
struct TrackNumberData {
  uint16_t track_number = 0;
  uint16_t total_tracks = 0;
};
struct DiskNumberData {
  uint16_t disk_number = 0;
  uint16_t total_disks = 0;
};
struct MediaTypeData {
  uint8_t value = 0;
  MediaType media_type{};
  bool known = false;
};
struct ContentRatingData {
  uint8_t value = 0;
  ContentRating content_rating{};
  bool known = false;
};
struct HdVideoData {
  uint8_t value = 0;
  HdVideo hd_video_flag{};
  bool known = false;
};
struct CoverArtData {
  uint8_t value = 0;
  CoverArtFormat format{};
  bool known = false;
};
struct UInt8Data {
  uint8_t value = 0;
};
struct BoolData {
  bool value = false;
};
struct UInt16Data {
  uint16_t value = 0;
};
struct UInt32Data {
  uint32_t value = 0;
};

// What is set depends on the item around the data box as well as on type_id: with type 21 a trkn
// item gives track_number_data, a cpil item bool_data, and a single byte without a parent
// uint8_data.
struct DataData {
  uint32_t type_id = 0;
  std::optional<std::string> utf8_string;
  std::optional<LegacyGenreData> legacy_genre_data;
  std::optional<TrackNumberData> track_number_data;
  std::optional<DiskNumberData> disk_number_data;
  std::optional<MediaTypeData> media_type_data;
  std::optional<ContentRatingData> content_rating_data;
  std::optional<HdVideoData> hd_video_data;
  std::optional<CoverArtData> cover_art_data;
  std::optional<UInt8Data> uint8_data;
  std::optional<BoolData> bool_data;
  std::optional<UInt16Data> uint16_data;
  std::optional<UInt32Data> uint32_data;
  std::vector<uint8_t> payload;
};

struct DecodingTimeToSampleBoxData {
  struct Entry {
    uint32_t sample_count = 0;
    uint32_t sample_delta = 0;
  };
  uint32_t entry_count = 0;
  std::vector<Entry> entries;
};

struct MdhdData {
  FullBoxHeader header;
  uint32_t timescale = 0;
  uint64_t duration = 0;
  // Seconds as stored, counted from 1904. creation_time is the same moment on the system clock, so
  // 0 becomes 2082844800 s before 1970.
  uint64_t creation_seconds = 0;
  TimePoint creation_time{};
  TimePoint modification_time{};
};

struct MetaData {
  FullBoxHeader header;
};

struct MovieFragmentHeaderBoxData {
  uint32_t sequence_number = 0;
};

// A sample_size other than 0 holds for all samples and leaves entry_sizes empty; with 0 there is
// one entry size per sample.
struct SampleSizeBoxData {
  uint32_t sample_size = 0;
  uint32_t sample_count = 0;
  std::vector<uint32_t> entry_sizes;
};

// Chunks count from 1, and an entry holds until the first_chunk of the next: {1, 10, 1} puts ten
// samples into chunk 1 and into those after it.
struct SampleToChunkBoxData {
  struct Entry {
    uint32_t first_chunk = 0;
    uint32_t samples_per_chunk = 0;
    uint32_t sample_description_index = 0;
  };
  uint32_t entry_count = 0;
  std::vector<Entry> entries;
};

struct StsdData {
  FullBoxHeader header;
  uint32_t entry_count = 0;
};

struct TkhdData {
  FullBoxHeader header;
  uint64_t creation_seconds = 0;
  TimePoint creation_time{};
  TimePoint modification_time{};
  uint32_t track_id = 0;
};

struct TrackFragmentHeaderBoxData {
  uint32_t track_ID = 0;
  std::optional<uint64_t> base_data_offset;
  std::optional<uint32_t> sample_description_index;
  std::optional<uint32_t> default_sample_duration;
  std::optional<uint32_t> default_sample_size;
  std::optional<uint32_t> default_sample_flags;
  bool default_base_is_moof = false;
};

struct TrackRunBoxData {
  struct Sample {
    std::optional<uint32_t> sample_duration;
    std::optional<uint32_t> sample_size;
    std::optional<uint32_t> sample_flags;
    std::optional<int32_t> sample_composition_time_offset;
  };
  uint32_t sample_count = 0;
  // Signed: the field FFFFFFF0 is -16.
  std::optional<int32_t> data_offset;
  std::optional<uint32_t> first_sample_flags;
  std::vector<Sample> samples;
};

// The alternative's index is part of the interface: queries and dumps test it.
using BoxData =
    std::variant<std::monostate, V3dsData, VzudData, ChunkOffsetBoxData, DataData, DecodingTimeToSampleBoxData,
                 MdhdData, MetaData, MovieFragmentHeaderBoxData, SampleSizeBoxData, SampleToChunkBoxData, StsdData,
                 TkhdData, TrackFragmentHeaderBoxData, TrackRunBoxData>;

// size counts the header too and is already resolved from the 0 and 64-bit forms. offset is where
// the header starts, so offset + size is the end of the box.
struct BoxHeader {
  FourCC type{};
  uint64_t size = 0;
  uint64_t offset = 0;
};

struct ParseContext {
  std::optional<FourCC> parent_type;
};

struct Box {
  FourCC type{};
  uint64_t size = 0;
  uint64_t offset = 0;
  BoxData data;
  std::vector<Box> children;
};

// The printable form of a type: 0x20..0x7E as is, 0xA9 as "©", else "?".
std::string printable(FourCC type);

}  // namespace vimo::zu::mp4::v1::parser
