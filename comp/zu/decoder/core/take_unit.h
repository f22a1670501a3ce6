#pragma once
// The step the decoder and the user-block parser share: one buffer, which
// should hold one access unit, goes through the stream parser, and the unit
// it completes is taken, or the code that says why there is none.

#include <cstdint>
#include <optional>

#include "comp/zu/decoder/stream_parser.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

// What the stream parser handed over during one feed: the first unit, the
// latest failure, and whether a second unit came (and was dropped).
struct PendingResult {
  std::optional<DecodedUnit> unit;
  vimo_ReturnCode_t error = VIMO_RC_OK;
  bool extra_unit = false;
};

// The parser's callback: keeps the first unit; a later one is dropped and
// marked; a later failure replaces an earlier one.
void hand_over_result(PendingResult& pending, ParsedUnit&& result);

// Clears `pending`, feeds the buffer (the parser hands its results to
// hand_over_result on `pending`) and moves the unit out: 0 with the unit;
// else the parser's failure, 1 for a buffer of more than one unit, the
// feed's own code, or 82 when the buffer completes no unit.
vimo_ReturnCode_t take_unit(StreamParser& parser, PendingResult& pending, const uint8_t* data, uint64_t size,
                            std::optional<DecodedUnit>& unit);

}  // namespace vimo::zu::decoder
