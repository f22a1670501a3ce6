/*
 * Turns a byte stream into a tree of boxes by recursive descent. parse reads root boxes until the
 * stream ends; parse_box reads a header, lets the registered payload parser consume the fields,
 * and parses what is left up to the box's end as children. Where a payload parser stops therefore
 * decides whether a box has children. The root list is handed over once the whole stream has
 * parsed; on a failure the caller gets an empty list, and a report with the boxes read so far goes
 * to standard output.
 */
#include "comp/zu/mp4/parser/box_parser.h"

#include <iostream>
#include <sstream>
#include <string>

#include "comp/zu/mp4/parser/describe_box.h"
#include "comp/zu/mp4/parser/payload.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4::v1::parser {
namespace {

bool valid_type_byte(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == 0xA9; }

// Adapts a typed payload parser to the one signature the registry stores. F is a template
// argument, so a pairing is a plain function that needs no state. out is assigned after success;
// on failure it keeps its old value.
template <typename T, vimo_ReturnCode_t (*F)(const BoxHeader&, Input&, const ParseContext&, T&)>
vimo_ReturnCode_t wrap_payload_parser(const BoxHeader& header, Input& in, const ParseContext& context, BoxData& out) {
  T record{};
  VIMO_RETURN_IF_ERROR(F(header, in, context, record));
  out = std::move(record);
  return VIMO_RC_OK;
}

}  // namespace

std::string printable(FourCC type) {
  std::string text;
  for (uint8_t b : type.bytes) {
    if (b >= 0x20 && b <= 0x7E) {
      text += static_cast<char>(b);
    } else if (b == 0xA9) {
      text += "\xC2\xA9";
    } else {
      text += '?';
    }
  }
  return text;
}

vimo_ReturnCode_t parse_box_header(Input& in, BoxHeader& header) {
  const uint64_t start = in.position();
  const uint64_t remaining = in.remaining();
  if (in.failed() || remaining < 8) return VIMO_FAIL(VIMO_RC_ERROR, "fewer than 8 bytes left for a box header");
  uint64_t size = in.u32();
  FourCC type{};
  for (uint8_t& b : type.bytes) b = in.u8();
  for (uint8_t b : type.bytes) {
    if (!valid_type_byte(b)) {
      std::cerr << "Error: Parsed ISOBMFF/MP4 Box type (FourCC) is not composed of valid MP4 Box type characters "
                   "\xE2\x80\x94 is this a valid MP4 file?\n";
      return VIMO_FAIL(VIMO_RC_ERROR, "a box type holds characters no box type has");
    }
  }
  uint64_t header_bytes = 8;
  // Size 0 means that the box runs to the end of the stream, counted from the start of its header:
  // a 20-byte stream gives 20.
  if (size == 0) {
    size = remaining;
  } else if (size == 1) {
    if (remaining < 16) return VIMO_FAIL(VIMO_RC_ERROR, "fewer than 16 bytes left for a box header with a 64-bit size");
    size = in.u64();
    header_bytes = 16;
  }
  if (size > remaining) {
    std::cerr << "Error: Parsed box size " << size << " is larger than remaining stream size: " << remaining
              << ". For box type: " << printable(type) << "\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "a box is larger than what is left of its parent");
  }
  // A box smaller than its own header would send the walk backwards or,
  // with a 64-bit size of 0, read the same box forever.
  if (size < header_bytes) return VIMO_FAIL(VIMO_RC_ERROR, "a box is smaller than its own header");
  header = {type, size, start};
  return in.failed() ? VIMO_FAIL(VIMO_RC_ERROR, "a box header reads past its input") : VIMO_RC_OK;
}

vimo_ReturnCode_t skip_to_end(const BoxHeader& header, Input& in) {
  // Written as a subtraction because offset + size could wrap around in 64 bits. The first test
  // keeps the subtraction from going below 0: with an end of 100 and a size of 40, offsets up to
  // 60 pass.
  if (header.size > in.end() || header.offset > in.end() - header.size)
    return VIMO_FAIL(VIMO_RC_ERROR, "a box ends past the end of its input");
  return in.seek(header.offset + header.size) ? VIMO_RC_OK
                                              : VIMO_FAIL(VIMO_RC_ERROR, "the end of a box could not be reached");
}

vimo_ReturnCode_t parse_full_box_header(Input& in, FullBoxHeader& header) {
  if (in.remaining() < 4) return VIMO_FAIL(VIMO_RC_ERROR, "a full box ends before its version and flags");
  const uint32_t word = in.u32();
  header.version = static_cast<uint8_t>(word >> 24);
  header.flags = word & 0xFFFFFF;
  return in.failed() ? VIMO_FAIL(VIMO_RC_ERROR, "a full box header reads past its input") : VIMO_RC_OK;
}

// Leaves the position right behind the header, so parse_box takes the whole payload as children.
vimo_ReturnCode_t parse_container(const BoxHeader&, Input&, const ParseContext&, BoxData& out) {
  out = std::monostate{};
  return VIMO_RC_OK;
}

// Moves past the payload, so parse_box finds nothing left and adds no children.
vimo_ReturnCode_t parse_unknown(const BoxHeader& header, Input& in, const ParseContext&, BoxData& out) {
  VIMO_RETURN_IF_ERROR(skip_to_end(header, in));
  out = std::monostate{};
  return VIMO_RC_OK;
}

BoxParser::BoxParser() {
  for (FourCC item : kItemTypes) registry_.emplace(item, &parse_container);
  // Boxes whose payload is nothing but boxes. meta and stsd are not in this list because they have
  // fields ahead of their children and so need the parsers registered below.
  for (const char* name : {"ilst", "mdia", "minf", "moof", "moov", "stbl", "traf", "trak", "udta"}) {
    registry_.emplace(FourCC{{static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1]),
                              static_cast<uint8_t>(name[2]), static_cast<uint8_t>(name[3])}},
                      &parse_container);
  }
  registry_.emplace(fourcc("v3ds"), &wrap_payload_parser<V3dsData, parse_v3ds>);
  registry_.emplace(fourcc("vzud"), &wrap_payload_parser<VzudData, parse_vzud>);
  registry_.emplace(fourcc("co64"), &wrap_payload_parser<ChunkOffsetBoxData, parse_co64>);
  registry_.emplace(fourcc("data"), &wrap_payload_parser<DataData, parse_data>);
  registry_.emplace(fourcc("mdhd"), &wrap_payload_parser<MdhdData, parse_mdhd>);
  registry_.emplace(fourcc("meta"), &wrap_payload_parser<MetaData, parse_meta>);
  registry_.emplace(fourcc("mfhd"), &wrap_payload_parser<MovieFragmentHeaderBoxData, parse_mfhd>);
  registry_.emplace(fourcc("stco"), &wrap_payload_parser<ChunkOffsetBoxData, parse_stco>);
  registry_.emplace(fourcc("stsc"), &wrap_payload_parser<SampleToChunkBoxData, parse_stsc>);
  registry_.emplace(fourcc("stsd"), &wrap_payload_parser<StsdData, parse_stsd>);
  registry_.emplace(fourcc("stsz"), &wrap_payload_parser<SampleSizeBoxData, parse_stsz>);
  registry_.emplace(fourcc("stts"), &wrap_payload_parser<DecodingTimeToSampleBoxData, parse_stts>);
  registry_.emplace(fourcc("tfhd"), &wrap_payload_parser<TrackFragmentHeaderBoxData, parse_tfhd>);
  registry_.emplace(fourcc("tkhd"), &wrap_payload_parser<TkhdData, parse_tkhd>);
  registry_.emplace(fourcc("trun"), &wrap_payload_parser<TrackRunBoxData, parse_trun>);
}

PayloadParser BoxParser::find_payload_parser(FourCC type) const {
  auto it = registry_.find(type);
  return it == registry_.end() ? &parse_unknown : it->second;
}

vimo_ReturnCode_t BoxParser::parse_box(Input& in, Box& node, const ParseContext& context, uint32_t depth) const {
  // A root box has depth 0, so 32 levels are read and a box inside the last one is refused before
  // its header is looked at.
  if (depth >= kMaxDepth) return VIMO_FAIL(VIMO_RC_ERROR, "boxes nest too deep");
  BoxHeader header;
  VIMO_RETURN_IF_ERROR(parse_box_header(in, header));
  node.type = header.type;
  node.size = header.size;
  node.offset = header.offset;
  BoxData data;
  const vimo_ReturnCode_t rc = find_payload_parser(header.type)(header, in, context, data);
  if (rc != VIMO_RC_OK) {
    std::cerr << "Error trying to parse data fields for box type: " << printable(header.type) << "\n";
    return rc;
  }
  node.data = std::move(data);
  const uint64_t end = header.offset + header.size;
  // A payload parser can read into the following box: an mfhd of 12 bytes without its sequence
  // number leaves the position at 16, past its end at 12.
  if (end > in.end() || in.failed() || in.position() > end)
    return VIMO_FAIL(VIMO_RC_ERROR, "a box's payload reads past the box");
  const ParseContext inner{header.type};
  while (in.position() < end) {
    // The node is added first and filled in place. The recursion appends to the child's own list,
    // so the reference to back() stays valid.
    node.children.emplace_back();
    VIMO_RETURN_IF_ERROR(parse_box(in, node.children.back(), inner, depth + 1));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BoxParser::parse(std::istream& stream, std::vector<Box>& boxes) const {
  boxes.clear();
  // A stream that cannot be read gives success and no boxes, the same as an empty one; the caller
  // has to judge by the list.
  if (!stream) return VIMO_RC_OK;
  Input in(stream);
  if (in.failed()) return VIMO_RC_OK;
  std::vector<Box> list;
  while (in.remaining() > 0) {
    const uint64_t start = in.position();
    list.emplace_back();
    const vimo_ReturnCode_t rc = parse_box(in, list.back(), ParseContext{});
    if (rc == VIMO_RC_OK) continue;
    in.seek(start);
    std::cout << "Error when trying to parse box at file offset: " << start << std::endl;
    std::cout << "Return code: " << return_code_text(static_cast<uint32_t>(rc)) << std::endl;
    if (start > 0) std::cout << "Boxes we could parse upto the point of error:" << std::endl;
    // list still ends with the box that failed, filled as far as parsing came. One whose header
    // was refused prints with a type of question marks and with offset and size 0.
    std::string text = dump_boxes(list);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::cout << text << std::endl;
    return rc;
  }
  boxes = std::move(list);
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::mp4::v1::parser
