#include "comp/zu/decoder/frame_parser.h"

#include <algorithm>
#include <cstring>

#include "core/std/vector_clones.h"

namespace vimo::zu::decoder {

using frame::kSyncBytes;

void FrameParser::enter(State state) {
  state_ = state;
  consumed_ = 0;
  if (state == State::Header || state == State::Size) number_ = Number{};
}

int FrameParser::feed(InputSpan& input) {
  while (input.begin < input.end) {
    const State before = state_;
    const uint8_t* start = input.begin;
    switch (state_) {
      case State::SeekSync:
        seek_sync(input);
        break;
      case State::Mask:
        collect_mask(input);
        break;
      case State::Header:
        switch (read_number(input)) {
          case NumberStatus::Done:
            packet_kind_ = number_.value;
            enter(State::Size);
            break;
          case NumberStatus::Malformed:
            enter(State::SeekSync);
            break;
          case NumberStatus::Waiting:
            break;
        }
        break;
      case State::Size:
        if (!take_size(input)) return 1;
        break;
      case State::Payload:
        copy_payload(input);
        break;
    }
    if (state_ == before && input.begin == start) return 1;
  }
  return 0;
}

void FrameParser::seek_sync(InputSpan& input) {
  const uint8_t* p = input.begin;
  const uint8_t* const end = input.end;
  while (p < end) {
    if (sync_matched_ == 0) {
      // Nothing matched yet: jump to the next candidate first byte.
      const void* hit = std::memchr(p, kSyncBytes[0], static_cast<std::size_t>(end - p));
      if (hit == nullptr) {
        consumed_ += static_cast<uint64_t>(end - p);
        p = end;
        break;
      }
      const uint8_t* q = static_cast<const uint8_t*>(hit);
      consumed_ += static_cast<uint64_t>(q - p) + 1;
      p = q + 1;
      sync_matched_ = 1;
      continue;
    }
    const uint8_t b = *p++;
    ++consumed_;
    if (b == kSyncBytes[sync_matched_]) {
      ++sync_matched_;
    } else {
      // The pattern has no inner repetition: a mismatch can only restart at
      // the mismatching byte itself.
      sync_matched_ = b == kSyncBytes[0] ? 1 : 0;
    }
    if (sync_matched_ == kSyncBytes.size()) {
      input.begin = p;
      if (report_lost_sync_ && consumed_ > kSyncBytes.size()) {
        report_lost_sync_ = false;
        if (report) report(kReportLostSync);
      }
      sync_matched_ = 0;
      mask_index_ = 0;
      checksum_ = Fletcher32{};
      enter(State::Mask);
      return;
    }
  }
  input.begin = p;
  if (report_lost_sync_ && consumed_ > sync_matched_) {
    report_lost_sync_ = false;
    if (report) report(kReportLostSync);
  }
}

void FrameParser::collect_mask(InputSpan& input) {
  const uint64_t want = 4 - consumed_;
  const uint64_t n = std::min<uint64_t>(want, static_cast<uint64_t>(input.end - input.begin));
  std::memcpy(mask_ + consumed_, input.begin, n);
  input.begin += n;
  consumed_ += n;
  if (consumed_ == 4) enter(State::Header);
}

FrameParser::NumberStatus FrameParser::read_number(InputSpan& input) {
  while (!number_.done && input.begin < input.end) {
    const uint8_t u = static_cast<uint8_t>(*input.begin++ ^ mask_[mask_index_ & 3]);
    ++mask_index_;
    ++consumed_;
    checksum_ = Fletcher32::update(checksum_, &u, &u + 1);
    number_.bytes[number_.count++] = u;
    if ((u & 0x80) == 0) {
      number_.done = true;
    } else if (number_.count == frame::kMaxVarLengthBytes) {
      return NumberStatus::Malformed;
    }
  }
  if (!number_.done) return NumberStatus::Waiting;
  uint32_t value = 0;
  for (uint32_t i = 0; i < number_.count; ++i) value = value * 128 + (number_.bytes[i] & 0x7F);
  number_.value = value;
  return NumberStatus::Done;
}

bool FrameParser::take_size(InputSpan& input) {
  if (!number_.done) {
    const NumberStatus status = read_number(input);
    if (status == NumberStatus::Malformed) {
      enter(State::SeekSync);
      return true;
    }
    if (status == NumberStatus::Waiting) return true;
    payload_size_ = number_.value;
  }
  if (payload_size_ > kMaxPayload || !request_buffer) {
    enter(State::SeekSync);
    return true;
  }
  const ByteSpan span = request_buffer(packet_kind_, payload_size_);
  if (!span.valid || span.begin == nullptr || span.end <= span.begin) {
    enter(State::SeekSync);
    return true;
  }
  if (span.size() != payload_size_) return false;
  payload_ = span;
  enter(State::Payload);
  return true;
}

namespace {

// n bytes copied, byte i XORed with key[(index + i) mod 4]: the payload is
// unmasked as it is taken rather than in a second pass over it, 32 bytes a
// vector where the machine has AVX2 (in 16-byte halves otherwise).
VIMO_WIDE_VECTOR_CLONES void copy_unmasked(uint8_t* __restrict out, const uint8_t* __restrict in, uint64_t n,
                                           const uint8_t key[4], uint64_t index) {
  // The key repeated over 32 bytes, from the place the payload is at: the
  // loop over it compiles into vector XORs.
  uint8_t rotated[32];
  for (uint64_t i = 0; i < 32; ++i) rotated[i] = key[(index + i) & 3];
  uint64_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (uint64_t j = 0; j < 32; ++j) out[i + j] = static_cast<uint8_t>(in[i + j] ^ rotated[j]);
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] ^ key[(index + i) & 3]);
}

}  // namespace

void FrameParser::copy_payload(InputSpan& input) {
  const uint64_t n = std::min<uint64_t>(payload_size_ - consumed_, static_cast<uint64_t>(input.end - input.begin));
  copy_unmasked(payload_.begin + consumed_, input.begin, n, mask_, mask_index_ + consumed_);
  input.begin += n;
  consumed_ += n;
  if (consumed_ == payload_size_) finish_payload();
}

void FrameParser::finish_payload() {
  const uint32_t c = Fletcher32::update(checksum_, payload_.begin, payload_.end).finish();
  const uint32_t stored = frame::mask_word_of(mask_);
  uint32_t attempt = 0;
  while (attempt < frame::kMaskAttempts && stored != (c ^ frame::kMaskPatterns[attempt])) ++attempt;
  payload_ = ByteSpan{};
  enter(State::SeekSync);
  if (attempt < frame::kMaskAttempts) {
    report_lost_sync_ = true;
    if (packet_complete) packet_complete(frame::kMaskPatterns[attempt], attempt, c);
  } else if (report) {
    report(kReportBadCheck);
  }
}

}  // namespace vimo::zu::decoder
