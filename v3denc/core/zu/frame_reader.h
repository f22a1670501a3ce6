#pragma once
// Reading framed blobs back from a byte stream held in memory: seek the sync
// word, unmask and check each frame, and hand out the payload. The reader
// never trusts a size field: a payload that the stream cannot hold, or that
// exceeds the reader's cap, is an error before anything is allocated.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vimo::v3denc::v1::zu {

enum class FrameReadStatus : int {
  kFrame = 0,         // a verified frame; its payload was handed out
  kEndOfStream,       // no further sync word
  kNumberTooLong,     // a variable-length number had more than 5 bytes
  kTruncated,         // the frame claims more bytes than the stream holds
  kTooLarge,          // the payload size exceeds the reader's cap
  kChecksumMismatch,  // no attempt pattern matches the checksum
};

struct FrameInfo {
  uint32_t packet_type = 0;
  uint32_t payload_size = 0;
  uint32_t attempt = 0;        // the mask attempt n that matched
  std::size_t offset = 0;      // stream offset of the frame's sync word
  std::size_t lost_bytes = 0;  // bytes skipped before the sync word
};

class FrameReader {
 public:
  static constexpr uint32_t kDefaultMaxPayload = 64u << 20;

  explicit FrameReader(std::span<const uint8_t> stream, uint32_t max_payload = kDefaultMaxPayload);

  // Reads the next frame. After any error the reader goes back to seeking
  // right after the rejected sync word, so a damaged size field cannot make
  // it skip the frames that follow.
  FrameReadStatus next(std::vector<uint8_t>& payload, FrameInfo& info);

  std::size_t position() const { return position_; }

 private:
  std::span<const uint8_t> stream_;
  uint32_t max_payload_;
  std::size_t position_ = 0;
};

}  // namespace vimo::v3denc::v1::zu
