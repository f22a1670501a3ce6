#include "comp/zu/decoder/frame_parser.h"

#include <algorithm>
#include <cstring>

#include "core/std/vector_clones.h"

#if defined(VIMO_HAS_AVX2_CHECK)
#include <immintrin.h>
#endif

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

#if defined(VIMO_HAS_AVX2_CHECK)
// copy_unmasked and Fletcher32::update over the unmasked bytes in one pass:
// each 32 bytes are unmasked, stored and added to the sums while in a
// register, through the same lanes and folds as Fletcher32::chunk_sums_avx2, so
// the state is the one the two passes give.
[[gnu::target("avx2")]] Fletcher32 copy_unmasked_summed_avx2(uint8_t* __restrict out, const uint8_t* __restrict in,
                                                             uint64_t n, const uint8_t key[4], uint64_t index,
                                                             Fletcher32 state) {
  uint64_t i = 0;
  if (state.count & 1) {
    // A pending high byte: the low byte completes its word first.
    out[0] = static_cast<uint8_t>(in[0] ^ key[index & 3]);
    state = Fletcher32::update_portable(state, out, out + 1);
    i = 1;
  }
  // The key as a little-endian word from the place byte i is at: every
  // 4-byte group from i on is masked with it.
  uint32_t word;
  std::memcpy(&word, key, 4);
  const uint32_t shift = static_cast<uint32_t>((index + i) & 3) * 8;
  if (shift != 0) word = (word >> shift) | (word << (32 - shift));
  // Each chunk unmasked and stored as it is summed.
  struct UnmaskedChunks {
    const uint8_t* in;
    uint8_t* out;
    __m256i key;
    [[gnu::target("avx2"), gnu::always_inline]] inline __m256i operator()(std::size_t c) const {
      const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * c)), key);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * c), x);
      return x;
    }
  };
  const uint64_t total = (n - i) / 32;
  uint32_t added = 0;
  uint32_t weighted = 0;
  Fletcher32::chunk_sums_of_avx2(UnmaskedChunks{in + i, out + i, _mm256_set1_epi32(static_cast<int32_t>(word))}, total,
                                 added, weighted);
  i += 32 * total;
  const uint64_t words = 16 * total;
  state.sum2 = Fletcher32::positive_residue(uint64_t{state.sum2} + (words % 65535) * state.sum1 + weighted);
  state.sum1 = Fletcher32::positive_residue(uint64_t{state.sum1} + added);
  state.count = 0;
  const uint64_t rest = i;
  const uint64_t wide = uint64_t{word} | (uint64_t{word} << 32);
  for (; n - i >= 8; i += 8) {
    uint64_t v;
    std::memcpy(&v, in + i, 8);
    v ^= wide;
    std::memcpy(out + i, &v, 8);
  }
  for (uint64_t j = 0; i < n; ++i, ++j) out[i] = static_cast<uint8_t>(in[i] ^ (word >> (8 * (j & 3))));
  return Fletcher32::update_portable(state, out + rest, out + n);
}
#endif

// The payload bytes unmasked into `out` and added to the checksum.
Fletcher32 copy_unmasked_summed(uint8_t* __restrict out, const uint8_t* __restrict in, uint64_t n, const uint8_t key[4],
                                uint64_t index, Fletcher32 state) {
#if defined(VIMO_HAS_AVX2_CHECK)
  if (n >= static_cast<uint64_t>(Fletcher32::kWideMinBytes) && cpu::has_avx2())
    return copy_unmasked_summed_avx2(out, in, n, key, index, state);
#endif
  copy_unmasked(out, in, n, key, index);
  return Fletcher32::update(state, out, out + n);
}

}  // namespace

// The checksum follows the copy slice by slice: its sums do not depend on
// where the payload was cut.
void FrameParser::copy_payload(InputSpan& input) {
  const uint64_t n = std::min<uint64_t>(payload_size_ - consumed_, static_cast<uint64_t>(input.end - input.begin));
  checksum_ =
      copy_unmasked_summed(payload_.begin + consumed_, input.begin, n, mask_, mask_index_ + consumed_, checksum_);
  input.begin += n;
  consumed_ += n;
  if (consumed_ == payload_size_) finish_payload();
}

void FrameParser::finish_payload() {
  const uint32_t c = checksum_.finish();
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
