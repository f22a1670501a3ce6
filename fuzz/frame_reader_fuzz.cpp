// Framed blobs: the reader walks any byte stream to its end without reading
// outside it, every frame it hands out agrees with its header, and a payload
// written again as a frame reads back the same.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "v3denc/core/zu/frame_reader.h"
#include "v3denc/core/zu/frame_writer.h"

namespace {

using namespace vimo::v3denc::v1::zu;
using vimo::fuzz::check;

// Small cap, so that the size checks are reached by short inputs too.
constexpr uint32_t kMaxPayload = 1u << 16;

void rewrite_and_read_back(uint32_t packet_type, const std::vector<uint8_t>& payload) {
  const auto size = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> frame(frame_header_size(packet_type, size));
  frame.insert(frame.end(), payload.begin(), payload.end());
  // A payload that no mask attempt can keep free of the sync word cannot be
  // written; that is the writer's refusal, not a fault.
  if (write_frame_header(frame, packet_type, size) != VIMO_RC_OK) return;

  FrameReader again(frame, kMaxPayload);
  std::vector<uint8_t> read_back;
  FrameInfo info;
  check(again.next(read_back, info) == FrameReadStatus::kFrame, "a written frame does not read back");
  check(info.packet_type == packet_type && read_back == payload, "a written frame reads back different");
  check(info.offset == 0 && info.lost_bytes == 0, "a written frame does not start at its sync word");
  check(again.next(read_back, info) == FrameReadStatus::kEndOfStream, "a written frame reads as more than one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FrameReader reader(std::span<const uint8_t>(data, size), kMaxPayload);
  std::vector<uint8_t> payload;
  std::size_t last_position = 0;
  for (;;) {
    FrameInfo info;
    const FrameReadStatus status = reader.next(payload, info);
    check(reader.position() <= size, "the reader went past the end of the stream");
    if (status == FrameReadStatus::kEndOfStream) break;
    check(reader.position() > last_position, "the reader did not move on");
    last_position = reader.position();
    if (status != FrameReadStatus::kFrame) continue;
    check(payload.size() == info.payload_size && info.payload_size <= kMaxPayload,
          "a frame's payload does not match its header");
    check(info.offset + info.payload_size <= size, "a frame reaches past the end of the stream");
    rewrite_and_read_back(info.packet_type, payload);
  }
  return 0;
}
