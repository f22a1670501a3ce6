// The decoder's incremental frame parser: any byte stream, cut into slices of
// any size, is walked to its end without reading outside the input or the
// owner's buffers, and the packets and reports do not depend on the slicing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/decoder/frame_parser.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
using vimo::zu::decoder::ByteSpan;
using vimo::zu::decoder::FrameParser;
using vimo::zu::decoder::InputSpan;

struct Events {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint32_t> kinds;
  std::vector<uint32_t> reports;
  bool operator==(const Events&) const = default;
};

Events run(const uint8_t* data, std::size_t size, std::size_t slice) {
  Events events;
  FrameParser parser;
  std::vector<uint8_t> buffer;
  uint32_t kind = 0;
  parser.request_buffer = [&](uint32_t k, uint64_t n) {
    check(n <= FrameParser::kMaxPayload, "a payload above the cap was asked for");
    // A buffer is refused when the input cannot hold the payload anyway, so
    // that short inputs do not allocate megabytes.
    if (n > size) return ByteSpan{};
    kind = k;
    buffer.assign(n, 0);
    return ByteSpan{buffer.data(), buffer.data() + n, true};
  };
  parser.packet_complete = [&](uint32_t, uint32_t attempt, uint32_t) {
    check(attempt < vimo::zu::frame::kMaskAttempts, "a packet passed with an unknown attempt");
    events.packets.push_back(buffer);
    events.kinds.push_back(kind);
  };
  parser.report = [&](uint32_t code) {
    check(code <= FrameParser::kReportBadCheck, "an unknown report code");
    events.reports.push_back(code);
  };
  for (std::size_t at = 0; at < size; at += slice) {
    const uint8_t* end = data + (size - at < slice ? size : at + slice);
    InputSpan in{data + at, end, true};
    check(parser.feed(in) == 0, "a feed stopped although every buffer had the asked length");
    check(in.begin == end, "a feed left input unconsumed");
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t slice = 1 + data[0] % 64;
  ++data;
  --size;
  const Events whole = run(data, size, size == 0 ? 1 : size);
  check(run(data, size, slice) == whole, "the packets depend on how the stream is cut");
  return 0;
}
