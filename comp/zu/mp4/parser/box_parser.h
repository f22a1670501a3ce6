#pragma once
// Walks a seekable byte stream into a tree of MP4 boxes. Each box type maps
// to the parser of its payload; whatever a payload parser leaves unread up to
// the end of its box is parsed as child boxes. Every failure ends the walk
// with VIMO_RC_ERROR.

#include <istream>
#include <map>
#include <vector>

#include "comp/zu/mp4/parser/box.h"
#include "comp/zu/mp4/parser/input.h"
#include "core/std/return_code.h"

namespace vimo::zu::mp4::v1::parser {

// Deeper nesting than this ends the walk with an error instead of
// exhausting the call stack.
inline constexpr uint32_t kMaxDepth = 32;

using PayloadParser = vimo_ReturnCode_t (*)(const BoxHeader&, Input&, const ParseContext&, BoxData&);

// Reads a box header at the current position. Fails when fewer than 8 bytes
// remain, a type byte is neither printable ASCII nor 0xA9, the box is smaller
// than its own header (a 64-bit size of 0 included) or runs past the stream.
vimo_ReturnCode_t parse_box_header(Input& in, BoxHeader& header);

// Moves to the end of the box; fails, staying put, when that lies beyond the
// stream.
vimo_ReturnCode_t skip_to_end(const BoxHeader& header, Input& in);

// Version and flags from one 32-bit word; fails when fewer than 4 bytes remain.
vimo_ReturnCode_t parse_full_box_header(Input& in, FullBoxHeader& header);

vimo_ReturnCode_t parse_container(const BoxHeader&, Input&, const ParseContext&, BoxData& out);
vimo_ReturnCode_t parse_unknown(const BoxHeader& header, Input& in, const ParseContext&, BoxData& out);

class BoxParser {
 public:
  BoxParser();

  // The parser registered for `type`, else parse_unknown.
  PayloadParser find_payload_parser(FourCC type) const;

  // Parses from the current position to the end of the stream. On failure
  // the error report goes to standard output and only the code is returned.
  vimo_ReturnCode_t parse(std::istream& stream, std::vector<Box>& boxes) const;

  // One box and, recursively, its children.
  vimo_ReturnCode_t parse_box(Input& in, Box& node, const ParseContext& context, uint32_t depth = 0) const;

 private:
  std::map<FourCC, PayloadParser> registry_;
};

}  // namespace vimo::zu::mp4::v1::parser
