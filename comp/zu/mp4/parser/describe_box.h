#pragma once
// The parsed box tree as NAFT text: one node per box with its offset and
// size, the node of its payload, then its children. The parser's error
// report prints the boxes it could read this way.

#include <string>
#include <vector>

#include "comp/zu/mp4/parser/box.h"
#include "core/io/naft/writer.h"

namespace vimo::zu::mp4::v1::parser {

// The payload node of one box as a child of the box's node; nothing for a
// box without a decoded payload.
void describe_box_data(naft::Scope& scope, const BoxData& data);

// One node per box, children nested, into `scope`.
void describe_boxes(naft::Scope& scope, const std::vector<Box>& boxes);

// The whole text of a top-level list.
std::string dump_boxes(const std::vector<Box>& boxes);

}  // namespace vimo::zu::mp4::v1::parser
