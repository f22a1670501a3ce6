// The decoder's stream parser over any byte stream: framing, configuration,
// audio and sync packets. Every feed ends with a code, every result is a unit
// or an error, and nothing is read outside the input or the payloads. The
// first byte picks the mode and how the stream is cut.

#include <cstddef>
#include <cstdint>

#include "comp/zu/decoder/stream_parser.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
using vimo::zu::decoder::ParsedUnit;
using vimo::zu::decoder::StreamParser;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool single_unit = (data[0] & 1) != 0;
  const std::size_t slice = 1 + (data[0] >> 1);
  ++data;
  --size;
  StreamParser parser;
  uint64_t units = 0;
  check(parser.initialize(
            7,
            [&units](ParsedUnit&& r) {
              check(r.unit.has_value() || r.error != VIMO_RC_OK, "a result without unit and without error");
              if (!r.unit) return;
              ++units;
              for (const auto& config : r.unit->configs) {
                // Every unit's payload lies inside its packet.
                const uint64_t bits = config.entry.payload.size * 8;
                for (uint64_t i = 0; i < config.entry.units.count; ++i) {
                  const auto& u = config.entry.units.units[i];
                  check(u.payload_position <= bits && u.payload_bits <= bits - u.payload_position,
                        "a unit's payload reaches past its packet");
                }
              }
            },
            single_unit) == VIMO_RC_OK,
        "initialize failed");
  for (std::size_t at = 0; at < size; at += slice) {
    const std::size_t n = size - at < slice ? size - at : slice;
    const vimo_ReturnCode_t rc = parser.feed(data + at, n);
    check(rc == VIMO_RC_OK || rc == VIMO_RC_ERROR, "an unexpected feed result");
  }
  return 0;
}
