/*
 * Prints a parsed box tree as nested text nodes. dump_boxes creates the writer and hands its root
 * to describe_boxes, which opens a node per box, writes its place, lets describe_box_data add the
 * payload and then recurses into the children. The payload variant selects a PayloadNode overload,
 * and the overloads write through the leaf helpers. Output is written as the calls run, so their
 * order is the order of the text. No node is closed by a call: each Scope is a local whose block
 * spans the node's content.
 */
#include "comp/zu/mp4/parser/describe_box.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <type_traits>

#include "comp/zu/mp4/describe_vzud.h"
#include "comp/zu/mp4/parser/payload.h"
#include "core/io/naft/text.h"

namespace vimo::zu::mp4::v1::parser {
namespace {

using naft::Scope;

// Lists longer than this print their first entries and a line with the rest.
constexpr uint64_t kListedEntries = 30;

void leaf(Scope& s, std::string_view key, const std::string& value) { s.write_key_value(key, value, false, nullptr); }
void leaf_u64(Scope& s, std::string_view key, uint64_t value) { leaf(s, key, naft::to_text_u64(value)); }
void leaf_i64(Scope& s, std::string_view key, int64_t value) { leaf(s, key, std::to_string(value)); }
void leaf_bool(Scope& s, std::string_view key, bool value) { leaf(s, key, naft::to_text_bool(&value)); }

// The signedness of T picks the conversion at compile time, so a data_offset of -16 prints as -16;
// through leaf_u64 it would become 18446744073709551600. An absent value still prints its key,
// which keeps it distinct from a stored zero.
template <typename T>
void leaf_optional(Scope& s, std::string_view key, const std::optional<T>& value) {
  if (!value) {
    leaf(s, key, "<nullopt>");
  } else if constexpr (std::is_signed_v<T>) {
    leaf_i64(s, key, *value);
  } else {
    leaf_u64(s, key, *value);
  }
}

// Entries shown of a list that claims `count` and holds `held`.
uint64_t listed(uint64_t count, uint64_t held) { return std::min({count, held, kListedEntries}); }

// The rest is taken from the claimed count: 1000 prints "and 970 more...", while 30 prints
// nothing. The test also keeps the unsigned subtraction from wrapping.
void more_line(Scope& s, uint64_t count) {
  if (count > kListedEntries)
    (void)s.write_text_line("and " + std::to_string(count - kListedEntries) + " more...", true);
}

// MP4 times count seconds from 1904-01-01 00:00:00 UTC.
constexpr std::chrono::seconds kFrom1904To1970{2082844800};

// Writes two leaves, the 1904-based number under key and a UTC calendar text under key with _hr
// added. 1640995200 seconds after 1970 give 1640995200 + 2082844800 = 3723840000 and the text
// 2022-01-01 00:00:00.
void leaf_time(Scope& s, const std::string& key, TimePoint time) {
  const auto since_1970 = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch());
  leaf_i64(s, key, (since_1970 + kFrom1904To1970).count());
  // The calendar form covers 1970 on; earlier instants print an empty text.
  std::string calendar;
  if (since_1970.count() >= 0) {
    const std::time_t t = static_cast<std::time_t>(since_1970.count());
    std::tm parts{};
    char text[64];
    // gmtime_r returns null for a year it cannot represent and strftime returns 0 when the result
    // does not fit; text is read only after both succeed, since its content is unspecified
    // otherwise.
    if (gmtime_r(&t, &parts) != nullptr && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) > 0)
      calendar = text;
  }
  leaf(s, key + "_hr", calendar);
}

// The header becomes a child of the node passed in, so callers with leaves of their own write
// those first; in the text, leaves stand before the brace that opens the children.
void full_box_header(Scope& parent, const FullBoxHeader& h) {
  Scope node = parent.open_member("FullBoxHeader", true);
  leaf_u64(node, "version", h.version);
  leaf_u64(node, "flags", h.flags);
}

// Null tells describe_data that the code has no name, and it then prints the number instead: 0
// becomes <unknown(0)>.
const char* data_type_name(uint32_t code) {
  switch (code) {
    case 1:
      return "UTF8_STRING";
    case 12:
      return "BMP_IMAGE";
    case 13:
      return "JPEG_IMAGE";
    case 14:
      return "PNG_IMAGE";
    case 21:
      return "INT_8BIT";
    default:
      return nullptr;
  }
}

// Other values give an empty text, not null, because the result is converted to std::string at the
// call, which a null pointer would break.
const char* cover_art_format_name(CoverArtFormat format) {
  switch (static_cast<uint8_t>(format)) {
    case 12:
      return "Bmp";
    case 13:
      return "Jpeg";
    case 14:
      return "Png";
    default:
      return "";
  }
}

// "value", "known" and, when known, the name under `name_key`.
template <typename T>
void known_value(Scope& parent, const char* node_name, const T& v, const char* name_key, const std::string& name) {
  Scope node = parent.open_member(node_name, true);
  leaf_u64(node, "value", v.value);
  leaf_bool(node, "known", v.known);
  // The value 5 with known false prints (value:5)(known:0) and no name. The caller builds name
  // before this check, so the name functions also run for values that are not known.
  if (v.known) leaf(node, name_key, name);
}

void describe_data(Scope& parent, const DataData& d) {
  Scope node = parent.open_member("DataData", true);
  leaf_u64(node, "type_id", d.type_id);
  const char* type_name = data_type_name(d.type_id);
  leaf(node, "type_str", type_name != nullptr ? type_name : "<unknown(" + std::to_string(d.type_id) + ")>");
  // The text is tested apart from the chain below, so it can appear beside a typed value.
  if (d.utf8_string) {
    Scope text = node.open_member("utf8_string", true);
    leaf_u64(text, "size", d.utf8_string->size());
    leaf(text, "value", *d.utf8_string);
  }
  // At most one typed value is printed: the first one set, in the order of this chain. A new kind
  // of value needs a branch here, or it leaves no trace in the dump.
  if (d.legacy_genre_data) {
    Scope v = node.open_member("LegacyGenreData", true);
    leaf_u64(v, "genre_id", d.legacy_genre_data->genre_id);
    std::ostringstream name;
    write_genre_name(name, d.legacy_genre_data->genre);
    leaf(v, "genre", name.str());
  } else if (d.track_number_data) {
    Scope v = node.open_member("TrackNumberData", true);
    leaf_u64(v, "track_number", d.track_number_data->track_number);
    leaf_u64(v, "total_tracks", d.track_number_data->total_tracks);
  } else if (d.disk_number_data) {
    Scope v = node.open_member("DiskNumberData", true);
    leaf_u64(v, "disk_number", d.disk_number_data->disk_number);
    leaf_u64(v, "total_disks", d.disk_number_data->total_disks);
  } else if (d.media_type_data) {
    known_value(node, "MediaTypeData", *d.media_type_data, "media_type",
                media_type_name(d.media_type_data->media_type));
  } else if (d.content_rating_data) {
    known_value(node, "ContentRatingData", *d.content_rating_data, "content_rating",
                content_rating_name(d.content_rating_data->content_rating));
  } else if (d.hd_video_data) {
    known_value(node, "HdVideoData", *d.hd_video_data, "hd_video_flag", hd_video_name(d.hd_video_data->hd_video_flag));
  } else if (d.cover_art_data) {
    known_value(node, "CoverArtData", *d.cover_art_data, "format", cover_art_format_name(d.cover_art_data->format));
  } else if (d.uint8_data) {
    Scope v = node.open_member("UInt8Data", true);
    leaf_u64(v, "value", d.uint8_data->value);
  } else if (d.bool_data) {
    Scope v = node.open_member("BoolData", true);
    leaf_bool(v, "value", d.bool_data->value);
  } else if (d.uint16_data) {
    Scope v = node.open_member("UInt16Data", true);
    leaf_u64(v, "value", d.uint16_data->value);
  } else if (d.uint32_data) {
    Scope v = node.open_member("UInt32Data", true);
    leaf_u64(v, "value", d.uint32_data->value);
  }
}

// Visitor for BoxData. std::visit must be able to call it for each alternative, so a new
// alternative that no overload accepts stops the build. It only borrows parent, which has to
// outlive the visit.
struct PayloadNode {
  Scope& parent;

  void operator()(const std::monostate&) const {}

  void operator()(const V3dsData& d) const {
    Scope node = parent.open_member("V3dsData", true);
    leaf_u64(node, "entry_version", d.entry_version);
    leaf_u64(node, "channelcount", d.channelcount);
    leaf_u64(node, "samplesize", d.samplesize);
    leaf_u64(node, "pre_defined", d.pre_defined);
    // The stored integer is printed without scaling: 48000 in the field prints as 48000.
    leaf_u64(node, "samplerate_q16.16", d.samplerate);
  }

  void operator()(const VzudData& d) const {
    Scope node = parent.open_member("VzudData", true);
    (void)naft::describe_VzudBox(node, &d.box, {});
  }

  void operator()(const ChunkOffsetBoxData& d) const {
    Scope node = parent.open_member("ChunkOffsetBoxData", true);
    leaf_u64(node, "entry_count", d.entry_count);
    // entry_count is the claimed number and can differ from what the vector holds; the smaller of
    // the two, capped at 30, keeps the index inside chunk_offsets.
    const uint64_t shown = listed(d.entry_count, d.chunk_offsets.size());
    for (uint64_t i = 0; i < shown; ++i) {
      Scope entry = node.open_member(std::to_string(i), true);
      leaf_u64(entry, "chunk_offset", d.chunk_offsets[i]);
    }
    more_line(node, d.entry_count);
  }

  void operator()(const DataData& d) const { describe_data(parent, d); }

  void operator()(const DecodingTimeToSampleBoxData& d) const {
    Scope node = parent.open_member("DecodingTimeToSampleBoxData", true);
    leaf_u64(node, "entry_count", d.entry_count);
    // This list has no cap: each held entry gets a node, and these nodes share the name Entry
    // instead of carrying an index.
    for (const auto& e : d.entries) {
      Scope entry = node.open_member("Entry", true);
      leaf_u64(entry, "sample_count", e.sample_count);
      leaf_u64(entry, "sample_delta", e.sample_delta);
    }
  }

  void operator()(const MdhdData& d) const {
    Scope node = parent.open_member("mdhd", true);
    leaf_u64(node, "timescale", d.timescale);
    leaf_u64(node, "duration", d.duration);
    leaf_time(node, "creation_time", d.creation_time);
    leaf_time(node, "modification_time", d.modification_time);
    full_box_header(node, d.header);
  }

  // There is no payload node here; FullBoxHeader sits directly under the box node.
  void operator()(const MetaData& d) const { full_box_header(parent, d.header); }

  void operator()(const MovieFragmentHeaderBoxData& d) const {
    Scope node = parent.open_member("mfhd", true);
    leaf_u64(node, "sequence_number", d.sequence_number);
  }

  void operator()(const SampleSizeBoxData& d) const {
    Scope node = parent.open_member("SampleSizeBoxData", true);
    leaf_u64(node, "sample_size", d.sample_size);
    leaf_u64(node, "sample_count", d.sample_count);
    // A constant sample size stores no entry sizes, so there is nothing to
    // list and no more-line.
    const uint64_t shown = listed(d.sample_count, d.entry_sizes.size());
    for (uint64_t i = 0; i < shown; ++i) {
      Scope entry = node.open_member(std::to_string(i), true);
      leaf_u64(entry, "entry_size", d.entry_sizes[i]);
    }
    // With sample_size 1024 and 5000 samples the vector is empty; an unconditional call would
    // print "and 4970 more..." below no entries.
    if (!d.entry_sizes.empty()) more_line(node, d.sample_count);
  }

  void operator()(const SampleToChunkBoxData& d) const {
    Scope node = parent.open_member("SampleToChunkBoxData", true);
    leaf_u64(node, "entry_count", d.entry_count);
    const uint64_t shown = listed(d.entry_count, d.entries.size());
    for (uint64_t i = 0; i < shown; ++i) {
      Scope entry = node.open_member(std::to_string(i), true);
      leaf_u64(entry, "first_chunk", d.entries[i].first_chunk);
      leaf_u64(entry, "samples_per_chunk", d.entries[i].samples_per_chunk);
      leaf_u64(entry, "sample_description_index", d.entries[i].sample_description_index);
    }
    more_line(node, d.entry_count);
  }

  void operator()(const StsdData& d) const {
    Scope node = parent.open_member("stsd", true);
    leaf_u64(node, "entry_count", d.entry_count);
    full_box_header(node, d.header);
  }

  void operator()(const TkhdData& d) const {
    Scope node = parent.open_member("TkhdData", true);
    leaf_u64(node, "track_id", d.track_id);
    leaf_time(node, "creation_time", d.creation_time);
    leaf_time(node, "modification_time", d.modification_time);
  }

  void operator()(const TrackFragmentHeaderBoxData& d) const {
    Scope node = parent.open_member("tfhd", true);
    leaf_u64(node, "track_ID", d.track_ID);
    leaf_optional(node, "base_data_offset", d.base_data_offset);
    leaf_optional(node, "sample_description_index", d.sample_description_index);
    leaf_optional(node, "default_sample_duration", d.default_sample_duration);
    leaf_optional(node, "default_sample_size", d.default_sample_size);
    leaf_optional(node, "default_sample_flags", d.default_sample_flags);
  }

  void operator()(const TrackRunBoxData& d) const {
    Scope node = parent.open_member("trun", true);
    leaf_u64(node, "sample_count", d.sample_count);
    leaf_optional(node, "data_offset", d.data_offset);
    leaf_optional(node, "first_sample_flags", d.first_sample_flags);
    // Samples are not capped either, so a run holding 500 prints 500 nodes; sample_count above
    // plays no part in the loop.
    for (const auto& sample : d.samples) {
      Scope entry = node.open_member("sample", true);
      leaf_optional(entry, "sample_duration", sample.sample_duration);
      leaf_optional(entry, "sample_size", sample.sample_size);
      leaf_optional(entry, "sample_flags", sample.sample_flags);
      leaf_optional(entry, "sample_composition_time_offset", sample.sample_composition_time_offset);
    }
  }
};

}  // namespace

void describe_box_data(Scope& scope, const BoxData& data) { std::visit(PayloadNode{scope}, data); }

// The recursion ends at boxes without children, and an empty list writes nothing. Call depth
// follows the nesting of the boxes.
void describe_boxes(Scope& scope, const std::vector<Box>& boxes) {
  for (const Box& box : boxes) {
    Scope node = scope.open_member(printable(box.type), true);
    leaf_u64(node, "offset", box.offset);
    leaf_u64(node, "size", box.size);
    describe_box_data(node, box.data);
    describe_boxes(node, box.children);
  }
}

std::string dump_boxes(const std::vector<Box>& boxes) {
  std::ostringstream text;
  {
    // The inner block ends the writer's life before text is read, so whatever it still writes
    // while closing is part of the result.
    naft::Writer writer(text, false);
    describe_boxes(writer.root, boxes);
  }
  return text.str();
}

}  // namespace vimo::zu::mp4::v1::parser
