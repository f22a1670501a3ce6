/*
 * Walks a byte stream frame by frame: it finds a sync word, unmasks the header numbers and payload
 * with the mask word that follows, and accepts the frame if that word fits the checksum. The read
 * position is the state kept between calls; it moves past a good frame, or just past the sync word
 * of a rejected one.
 */
#include "v3denc/core/zu/frame_reader.h"

#include "comp/zu/bitstream/frame_sync.h"

namespace vimo::v3denc::v1::zu {

using namespace ::vimo::zu::frame;

namespace {

// Reads one masked variable-length number, unmasking with key[k mod 4] and
// feeding the unmasked bytes to the checksum. False when the stream ends or
// the number runs past five bytes (`too_long` tells which).
bool read_var_length(const uint8_t*& p, const uint8_t* end, const uint8_t key[4], std::size_t& k,
                     vimo::zu::Fletcher32& sum, uint32_t& value, bool& too_long) {
  value = 0;
  too_long = false;
  for (std::size_t i = 0; i < kMaxVarLengthBytes; ++i) {
    if (p == end) return false;
    const uint8_t byte = static_cast<uint8_t>(*p++ ^ key[k++ & 3]);
    sum = vimo::zu::Fletcher32::update(sum, &byte, &byte + 1);
    // Seven bits per byte, highest group first: 0x81 0x00 gives (1 << 7) | 0 = 128.
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return true;
  }
  too_long = true;
  return false;
}

}  // namespace

// The span does not own its bytes, so the stream must outlive the reader and stay in place.
FrameReader::FrameReader(std::span<const uint8_t> stream, uint32_t max_payload)
    : stream_(stream), max_payload_(max_payload) {}

FrameReadStatus FrameReader::next(std::vector<uint8_t>& payload, FrameInfo& info) {
  info = FrameInfo{};
  const uint8_t* const begin = stream_.data();
  const uint8_t* const end = begin + stream_.size();
  const uint8_t* start = begin + position_;
  const uint8_t* sync = find_sync(start, end);
  // After a rejected frame this count starts four bytes past its sync word, so it includes what
  // was left of that frame.
  info.lost_bytes = static_cast<std::size_t>(sync - start);
  if (sync == end) {
    position_ = stream_.size();
    return FrameReadStatus::kEndOfStream;
  }
  info.offset = static_cast<std::size_t>(sync - begin);
  // Whatever goes wrong below, seeking resumes after this sync word.
  position_ = info.offset + 4;

  const uint8_t* p = sync + 4;
  if (end - p < 4) return FrameReadStatus::kTruncated;
  const uint8_t* key = p;
  p += 4;

  vimo::zu::Fletcher32 sum;
  std::size_t k = 0;
  bool too_long = false;
  if (!read_var_length(p, end, key, k, sum, info.packet_type, too_long))
    return too_long ? FrameReadStatus::kNumberTooLong : FrameReadStatus::kTruncated;
  if (!read_var_length(p, end, key, k, sum, info.payload_size, too_long))
    return too_long ? FrameReadStatus::kNumberTooLong : FrameReadStatus::kTruncated;

  if (info.payload_size > max_payload_) return FrameReadStatus::kTooLarge;
  // Comparing the remaining length avoids forming a pointer beyond the stream's end.
  if (static_cast<std::size_t>(end - p) < info.payload_size) return FrameReadStatus::kTruncated;

  payload.assign(p, p + info.payload_size);
  // The key index k runs on from the header. With one-byte type and size it is 2 here, so the
  // first payload byte uses key[2].
  xor_with_word(key, payload.data(), payload.data() + payload.size(), k);
  sum = vimo::zu::Fletcher32::update(sum, payload.data(), payload.data() + payload.size());
  const uint32_t c = sum.finish();
  // The stream carries no separate checksum: the mask word is the checksum XORed with one of the
  // patterns, so a match verifies the frame and tells the attempt.
  const uint32_t mask_word = mask_word_of(key);
  for (std::size_t n = 0; n < kMaskAttempts; ++n) {
    if (mask_word == (c ^ kMaskPatterns[n])) {
      info.attempt = static_cast<uint32_t>(n);
      position_ = static_cast<std::size_t>(p - begin) + info.payload_size;
      return FrameReadStatus::kFrame;
    }
  }
  // Unverified bytes are not handed out. The earlier returns leave the caller's vector untouched.
  payload.clear();
  return FrameReadStatus::kChecksumMismatch;
}

}  // namespace vimo::v3denc::v1::zu
