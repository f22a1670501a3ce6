/*
 * Turns a parsed MP4 box tree into plain C structs whose strings and arrays come from one memory
 * manager. read_file opens the path, read_mp4_info parses the stream and measures it, and
 * extract_codec_tracks does the conversion. That last step fills the tracks first, then their
 * sample lists, the tool versions and the ilst items. Each stage builds into a local result that
 * is moved to the caller at the end, so an error return leaves the caller's object as it was. The
 * text helpers give an empty string for values they cannot express.
 */
#include "comp/zu/mp4/extract.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "comp/zu/mp4/parser/box_parser.h"
#include "comp/zu/mp4/parser/payload.h"
#include "comp/zu/mp4/vzud_payload.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4::v1 {
namespace {

using namespace parser;

// Returns zeroed storage for count elements. Null means either a count of 0 or a failure, so
// callers that may pass 0 must tell the two apart themselves. Zeroing also matters later:
// fill_samples relies on a fresh track having a null samples pointer.
template <typename T>
T* allocate(const memory::Manager& manager, uint64_t count, uint64_t alignment = 8) {
  if (count == 0) return nullptr;
  // Dividing the limit instead of multiplying the count catches a byte size that would wrap to a
  // small number.
  if (count > UINT64_MAX / sizeof(T)) return nullptr;
  void* p = manager.allocate(count * sizeof(T), alignment);
  if (p != nullptr) std::memset(p, 0, count * sizeof(T));
  return static_cast<T*>(p);
}

// Empty text still takes one byte for the terminator, so null here means only that the allocation
// failed.
const char* copy_string(const memory::Manager& manager, const std::string& text) {
  char* p = static_cast<char*>(manager.allocate(text.size() + 1, 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  return p;
}

// Fills everything about track i except its samples. track_count must already be set, because it
// is the bound checked here.
bool fill_track(ExtractedMp4& result, uint64_t i, const CodecTrackBoxes& c) {
  if (i >= result.info.track_count) return false;
  const memory::Manager& m = result.memory;
  vimo_zu_mp4_v1_serde_Track_t& t = result.info.tracks[i];
  t.sample_entry_offset = c.v3ds_box->offset;
  t.sample_entry_size = c.v3ds_box->size;
  // The copy replaces the whole vzud_box, so bit_depth, which is taken from the sample entry's
  // samplesize, has to be set after it.
  if (!copy_vzud_box(c.vzud->box, t.vzud_box, m)) return false;
  t.track_id = c.tkhd->track_id;
  t.creation_time = c.tkhd->creation_seconds;
  t.creation_time_text = copy_string(m, format_mp4_time(c.tkhd->creation_seconds));
  t.vzud_box.block.bit_depth = static_cast<uint8_t>(c.v3ds->samplesize);
  t.timescale = c.mdhd->timescale;
  t.duration = c.mdhd->duration;
  t.duration_text = copy_string(m, format_duration(c.mdhd->duration, c.mdhd->timescale));
  // A time that cannot be expressed is an empty string, not null, and so does not fail the track.
  return t.creation_time_text != nullptr && t.duration_text != nullptr;
}

// Joins the offsets and sizes from build_sample_list with durations from the stts runs. It fails
// if the track already has samples or if the runs cover fewer samples than the list holds.
bool fill_samples(ExtractedMp4& result, uint64_t i, const SampleTableBoxes& table, uint64_t file_size) {
  std::vector<Sample> list;
  if (build_sample_list(table, list, file_size) != VIMO_RC_OK) return false;
  if (i >= result.info.track_count || result.info.tracks[i].samples != nullptr) return false;
  vimo_zu_mp4_v1_serde_Track_t& t = result.info.tracks[i];
  t.samples = allocate<vimo_zu_mp4_v1_serde_Sample_t>(result.memory, list.size());
  // Null is acceptable for an empty list, where allocate returns it without trying.
  if (t.samples == nullptr && !list.empty()) return false;
  t.sample_count = list.size();
  // One cursor over the stts runs instead of a walk from the start per sample.
  const auto& entries = table.stts->entries;
  std::size_t entry = 0;
  // run_end is the index just past the current run. With runs of 2 and 3 samples it starts at 2,
  // sample 2 moves the cursor to the second run and raises it to 5, and a sample 5 would find no
  // run left.
  uint64_t run_end = entries.empty() ? 0 : entries[0].sample_count;
  for (uint64_t k = 0; k < list.size(); ++k) {
    // A loop rather than a single step, so that runs with a count of 0 are skipped.
    while (entry < entries.size() && k >= run_end) {
      if (++entry < entries.size()) run_end += entries[entry].sample_count;
    }
    if (entry >= entries.size()) {
      std::cerr << "Error: could not find stts entry for sample index: " << k << std::endl;
      return false;
    }
    t.samples[k] = {list[k].offset, list[k].size, entries[entry].sample_delta};
  }
  return true;
}

// Stores an item both as a typed value and as display text. value_type tells the reader which
// field is set: 0 text only, 1 bool, 2 uint8, 3 uint16, 4 uint32, 5 track numbers, 6 disk numbers,
// 7 binary.
bool convert_ilst_item(const memory::Manager& m, const IlstItemRef& ref, vimo_zu_mp4_v1_serde_IlstItem_t& item) {
  item = {};
  item.item = ilst_item_kind(ref.type);
  item.name = copy_string(m, printable(ref.type));
  const DataData& d = *ref.data;
  std::ostringstream text;
  if (d.utf8_string) {
    item.value_type = 0;
    text << *d.utf8_string;
  } else if (d.track_number_data) {
    item.value_type = 5;
    item.track_number = d.track_number_data->track_number;
    item.total_tracks = d.track_number_data->total_tracks;
    text << item.track_number << "/" << item.total_tracks;
  } else if (d.disk_number_data) {
    item.value_type = 6;
    item.disk_number = d.disk_number_data->disk_number;
    item.total_disks = d.disk_number_data->total_disks;
    text << item.disk_number << "/" << item.total_disks;
  } else if (d.bool_data) {
    item.value_type = 1;
    item.bool_value = d.bool_data->value;
    text << (item.bool_value ? "true" : "false");
  } else if (d.uint16_data) {
    item.value_type = 3;
    item.uint16_value = d.uint16_data->value;
    text << item.uint16_value;
  } else if (d.uint32_data) {
    item.value_type = 4;
    item.uint32_value = d.uint32_data->value;
    text << item.uint32_value;
  } else if (d.media_type_data || d.content_rating_data || d.hd_video_data || d.uint8_data) {
    item.value_type = 2;
    std::string name;
    if (d.media_type_data) {
      item.uint8_value = d.media_type_data->value;
      if (d.media_type_data->known) name = media_type_name(d.media_type_data->media_type);
    } else if (d.content_rating_data) {
      item.uint8_value = d.content_rating_data->value;
      if (d.content_rating_data->known) name = content_rating_name(d.content_rating_data->content_rating);
    } else if (d.hd_video_data) {
      item.uint8_value = d.hd_video_data->value;
      if (d.hd_video_data->known) name = hd_video_name(d.hd_video_data->hd_video_flag);
    } else {
      item.uint8_value = d.uint8_data->value;
    }
    // Codes without a known name fall back to their number. The unsigned conversion is needed
    // because a stream would print a uint8_t as a character.
    if (name.empty()) {
      text << unsigned{item.uint8_value};
    } else {
      text << name;
    }
  } else if (d.legacy_genre_data) {
    // Shares value_type 3 with plain 16-bit values; the number is the genre id, while the text
    // comes from write_genre_name.
    item.value_type = 3;
    item.uint16_value = d.legacy_genre_data->genre_id;
    write_genre_name(text, d.legacy_genre_data->genre);
  } else {
    item.value_type = 7;
    if (d.cover_art_data && d.cover_art_data->known) {
      item.image_format = static_cast<uint8_t>(static_cast<uint8_t>(d.cover_art_data->format) - 11);
    }
    static const char* const kKinds[] = {"binary", "image/bmp", "image/jpeg", "image/png"};
    text << kKinds[item.image_format];
    // An empty payload leaves binary_size at 0 and binary_data null, which is not an error.
    if (!d.payload.empty()) {
      uint8_t* bytes = allocate<uint8_t>(m, d.payload.size(), 1);
      if (bytes == nullptr) return false;
      std::memcpy(bytes, d.payload.data(), d.payload.size());
      item.binary_size = d.payload.size();
      item.binary_data = bytes;
    }
  }
  item.text = copy_string(m, text.str());
  return true;
}

}  // namespace

bool copy_vzud_box(const VzudBox& source, VzudBox& target, const memory::Manager& manager) {
  // The payload form carries every field the parsed record holds, so a write
  // and a read through `manager` are the deep copy.
  std::vector<uint8_t> bytes(vzud_payload_size(source));
  ByteSpan out(bytes.data(), bytes.size());
  if (!write_vzud_payload(out, source)) return false;
  VzudBox copy{};
  ConstByteSpan in(bytes.data(), bytes.size());
  if (!read_vzud_payload(in, copy, manager)) return false;
  // The stream infos are assigned straight from the source, replacing whatever the read left in
  // them.
  copy.maximum_stream_info = source.maximum_stream_info;
  copy.current_stream_info = source.current_stream_info;
  // target is written only here, so a failed write or read leaves it unchanged.
  target = copy;
  return true;
}

std::string format_duration(uint64_t duration, uint32_t timescale) {
  if (timescale == 0) return "";
  const double total = static_cast<double>(duration) / timescale * 1000.0;
  // Converting a double beyond the uint64_t range is undefined, so totals from 1.8e19, a little
  // below 2^64, are clamped first.
  const uint64_t ms = total >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(total);
  // Fractions of a millisecond are already cut off. For example, a duration of 3723500 at
  // timescale 1000 is 3723500 ms, giving h 1, m 2, s 3 and rest 500, printed as "1:02:03.500".
  const uint64_t h = ms / 3600000, m = ms % 3600000 / 60000, s = ms % 60000 / 1000, rest = ms % 1000;
  char text[64];
  std::snprintf(text, sizeof(text), "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(h),
                static_cast<unsigned long long>(m), static_cast<unsigned long long>(s),
                static_cast<unsigned long long>(rest));
  return text;
}

std::string format_mp4_time(uint64_t seconds) {
  // Seconds from 1904 to 1970. The lower bound is tested first so that the unsigned subtraction
  // cannot wrap; the upper bound is the last second of the year 9999.
  constexpr uint64_t kEpoch1970 = 2082844800;
  // Before 1970, or beyond what the calendar functions take, no text.
  if (seconds < kEpoch1970 || seconds - kEpoch1970 > uint64_t{253402300799}) return "";
  const std::time_t t = static_cast<std::time_t>(seconds - kEpoch1970);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return "";
  // The year has at most four digits after the range check, so the text is 19 characters and fits
  // with its terminator.
  char text[32];
  if (std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &tm) == 0) return "";
  return text;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // For "a;;b" the parts found are "a", an empty one that is dropped, and "b". After the last part
  // start becomes size + 1, which ends the loop; empty text yields no parts.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Returns the position in kItemTypes plus one, which keeps 0 free for "not found". The order of
// that table therefore decides the numbers callers see.
int32_t ilst_item_kind(FourCC type) {
  for (int32_t i = 0; i < 67; ++i) {
    if (kItemTypes[i] == type) return i + 1;
  }
  return 0;
}

// Needs at least one trak box and at least one codec track. Fragmented files keep their track
// descriptions but leave sample_count at 0 and samples null.
vimo_ReturnCode_t extract_codec_tracks(const std::vector<Box>& top_level, uint64_t file_size, ExtractedMp4& out) {
  ExtractedMp4 result;
  result.fragmented = is_fragmented(top_level);
  const Box* moov = nullptr;
  VIMO_RETURN_IF_ERROR(find_moov(top_level, moov));
  const std::vector<const Box*> traks = find_traks(*moov);
  if (traks.empty()) {
    std::cerr << "Error: expected to find at least 1 'trak' box in the 'moov' box\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "no trak box in the moov box");
  }
  result.memory = memory::Manager::heap();
  if (!result.memory) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the MP4 file's tables");
  std::vector<CodecTrackBoxes> codec;
  for (const Box* trak : traks) {
    // Tracks without the codec's sample entry are passed over, but one that has it and lacks a
    // required box fails the whole extraction.
    if (!has_codec_sample_entry(*trak)) continue;
    CodecTrackBoxes boxes;
    VIMO_RETURN_IF_ERROR(find_codec_track(*trak, boxes));
    codec.push_back(boxes);
  }
  if (codec.empty()) {
    std::cerr << "Error: expected to find at least 1 VZUD track in the MP4 file\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "no VZUD track in the MP4 file");
  }
  vimo_zu_mp4_v1_serde_Mp4Info_t& info = result.info;
  info.tracks = allocate<vimo_zu_mp4_v1_serde_Track_t>(result.memory, codec.size());
  if (info.tracks == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the MP4 file's track list");
  // Set before the loop because fill_track and fill_samples check their index against it.
  info.track_count = codec.size();
  for (uint64_t i = 0; i < codec.size(); ++i) {
    if (!fill_track(result, i, codec[i]))
      return VIMO_FAIL(VIMO_RC_ERROR, "a VZUD track's description could not be kept");
  }
  if (result.fragmented) {
    std::cerr << "Warning: fragmented MP4 sample reconstruction is not implemented yet; returning init/header-only "
                 "VZUD metadata."
              << std::endl;
  } else {
    for (uint64_t i = 0; i < codec.size(); ++i) {
      SampleTableBoxes table;
      VIMO_RETURN_IF_ERROR(find_sample_table(*codec[i].trak, table));
      if (!fill_samples(result, i, table, file_size))
        return VIMO_FAIL(VIMO_RC_ERROR, "a VZUD track's sample list could not be kept");
    }
  }
  if (const DataData* tool = find_tool_text(*moov)) {
    // Data of another type costs only a warning, and extraction goes on without tool versions.
    if (tool->type_id == 1 && tool->utf8_string) {
      const std::vector<std::string> parts = split(*tool->utf8_string);
      if (!parts.empty()) {
        info.tool_versions = allocate<const char*>(result.memory, parts.size());
        if (info.tool_versions == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the tool versions");
        for (std::size_t k = 0; k < parts.size(); ++k) {
          info.tool_versions[k] = copy_string(result.memory, parts[k]);
          if (info.tool_versions[k] == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for a tool version");
        }
        // The count is set once all strings exist, so it never covers an unfilled entry.
        info.tool_version_count = parts.size();
      }
    } else {
      std::cerr << "Warning: 'moov'->'udta'->'meta'->'ilst'->'@too'->'data' contains unexpected/unsupported data "
                   "type. Expected 1, but got "
                << tool->type_id << std::endl;
    }
  }
  const std::vector<IlstItemRef> items = list_ilst_items(*moov);
  if (!items.empty()) {
    info.items = allocate<vimo_zu_mp4_v1_serde_IlstItem_t>(result.memory, items.size());
    if (info.items == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the ilst items");
    info.item_count = items.size();
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (!convert_ilst_item(result.memory, items[k], info.items[k]))
        return VIMO_FAIL(VIMO_RC_ERROR, "an ilst item could not be kept");
    }
  }
  // info's raw pointers refer to blocks from result.memory, so the two must travel together and
  // the manager has to outlive any use of info.
  out = std::move(result);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t read_mp4_info(std::istream& stream, ExtractedMp4& out) {
  std::vector<Box> boxes;
  VIMO_RETURN_IF_ERROR(BoxParser().parse(stream, boxes));
  // Parsing may leave the stream in a failed state, in which seekg and tellg would not work.
  stream.clear();
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  // If tellg reports -1, the size is passed on as 0 instead of wrapping to a huge number.
  return extract_codec_tracks(boxes, size > 0 ? static_cast<uint64_t>(size) : 0, out);
}

vimo_ReturnCode_t read_file(const char* path, ExtractedMp4& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "Error: could not open file '" << path << "' for reading\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "the MP4 file could not be opened");
  }
  ExtractedMp4 result;
  // Errors are reported here with the path, which the stream-level functions do not know, and the
  // original return code is passed on.
  const vimo_ReturnCode_t rc = read_mp4_info(file, result);
  if (rc != VIMO_RC_OK) {
    std::cerr << "Error: could not parse mp4 header of '" << path << "'" << std::endl;
    return rc;
  }
  out = std::move(result);
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::mp4::v1
