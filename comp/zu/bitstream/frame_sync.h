#pragma once
// Shared constants and byte-level helpers of the framed blob: the sync word,
// the 33 mask attempt patterns, the Fletcher-32 checksum, the variable-length
// numbers of the header and the masking XOR. Writer and reader must agree on
// every value here, so this header is the single definition both include; it
// is header-only and sits below both the encoder and the decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/std/vector_clones.h"

#if defined(VIMO_HAS_AVX2_CHECK)
#include <immintrin.h>
#endif

namespace vimo::zu {

// Fletcher-32 over 16-bit big-endian words (first byte of a pair is the high
// byte). Both sums start at 0xFFFF and only grow, so where the folds fall does
// not change the result, and the checksum may be fed in pieces of any length.
struct Fletcher32 {
  uint32_t sum1 = 0xFFFF;
  uint32_t sum2 = 0xFFFF;
  // Bytes added since the last fold; odd while a high byte waits for its low byte.
  int32_t count = 0;

  // 359 words is the longest run whose sums cannot overflow 32 bits.
  static constexpr int32_t kFoldBytes = 2 * 359;

  static uint32_t fold(uint32_t sum) { return (sum & 0xFFFF) + (sum >> 16); }

  // The sum of `words` big-endian words and the sum of each weighted by the
  // number of words from it to the end: sum2 gains sum1 once per word and
  // each word once for every word from it on, so these give the sums of word
  // after word (the same values modulo 2^32) in a form the compiler
  // vectorises.
  static void block_sums(const uint8_t* p, std::size_t words, uint32_t& added, uint32_t& weighted) {
    uint32_t a = 0;
    uint32_t b = 0;
    for (std::size_t i = 0; i < words; ++i) {
      uint16_t raw;
      std::memcpy(&raw, p + 2 * i, 2);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      const uint32_t w = raw;
#else
      const uint32_t w = __builtin_bswap16(raw);
#endif
      a += w;
      b += static_cast<uint32_t>(words - i) * w;
    }
    added = a;
    weighted = b;
  }

  // The residue of a positive sum modulo 65535 in [1, 65535], the form the
  // folds give it.
  static uint32_t positive_residue(uint64_t sum) {
    const auto r = static_cast<uint32_t>(sum % 65535);
    return r == 0 ? 0xFFFF : r;
  }

#if defined(VIMO_HAS_AVX2_CHECK)
  // Below this many bytes the set-up of the wide path costs more than it saves.
  static constexpr std::ptrdiff_t kWideMinBytes = 128;

  // The same two sums as block_sums for 16 * `chunks` words, modulo 65535,
  // with no multiply in the loop: 32-bit lane l sums the words at places
  // 2l and 2l + 1 of every 32-byte chunk (the place fixes the weight within
  // the chunk) and, once per chunk, adds its running sum to a second
  // accumulator (the weight of the chunks after it). The lanes fold every
  // 128 chunks, well before the second accumulator could overflow.
  [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i fold_lanes_avx2(__m256i x, __m256i low) {
    return _mm256_add_epi32(_mm256_and_si256(x, low), _mm256_srli_epi32(x, 16));
  }
  // The words of chunk k of a plain byte run.
  struct PlainChunks {
    const uint8_t* p;
    [[gnu::target("avx2"), gnu::always_inline]] inline __m256i operator()(std::size_t k) const {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    }
  };
  // The sums of `chunks` chunks of 32 bytes, each handed out by chunk(k) (a
  // caller may transform the bytes as they are summed).
  template <typename Chunks>
  [[gnu::target("avx2"), gnu::always_inline]] static inline void chunk_sums_of_avx2(const Chunks& chunk,
                                                                                    std::size_t chunks, uint32_t& added,
                                                                                    uint32_t& weighted) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                          9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    __m256i even = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    __m256i even_later = _mm256_setzero_si256();
    __m256i odd_later = _mm256_setzero_si256();
    std::size_t k = 0;
    while (chunks > 0) {
      std::size_t run = chunks < 128 ? chunks : 128;
      chunks -= run;
      for (; run > 0; --run, ++k) {
        const __m256i w = _mm256_shuffle_epi8(chunk(k), swap);
        even_later = _mm256_add_epi32(even_later, even);
        odd_later = _mm256_add_epi32(odd_later, odd);
        even = _mm256_add_epi32(even, _mm256_and_si256(w, low));
        odd = _mm256_add_epi32(odd, _mm256_srli_epi32(w, 16));
      }
      even = fold_lanes_avx2(even, low);
      odd = fold_lanes_avx2(odd, low);
      even_later = fold_lanes_avx2(even_later, low);
      odd_later = fold_lanes_avx2(odd_later, low);
    }
    alignas(32) uint32_t lanes[4][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), even);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), odd);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), even_later);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), odd_later);
    uint64_t a = 0;
    uint64_t b = 0;
    for (uint64_t l = 0; l < 8; ++l) {
      a += uint64_t{lanes[0][l]} + lanes[1][l];
      b += 16 * (uint64_t{lanes[2][l]} + lanes[3][l]) + (16 - 2 * l) * lanes[0][l] + (15 - 2 * l) * lanes[1][l];
    }
    added = static_cast<uint32_t>(a % 65535);
    weighted = static_cast<uint32_t>(b % 65535);
  }
  [[gnu::target("avx2")]] static void chunk_sums_avx2(const uint8_t* p, std::size_t chunks, uint32_t& added,
                                                      uint32_t& weighted) {
    chunk_sums_of_avx2(PlainChunks{p}, chunks, added, weighted);
  }
#endif

  void fold_both() {
    sum1 = fold(sum1);
    sum2 = fold(sum2);
    count = 0;
  }

  // Plain C++ for any processor; `update` hands long runs to the AVX2 path
  // where the processor has it and the rest to this one.
  static Fletcher32 update_portable(Fletcher32 state, const uint8_t* begin, const uint8_t* end) {
    const uint8_t* p = begin;
    if (p == end) return state;
    if (state.count & 1) {
      // Complete the pending word: its high byte is already in sum1.
      state.sum1 += *p++;
      state.sum2 += state.sum1;
      state.fold_both();
    }
    while (end - p >= 2) {
      std::size_t words = static_cast<std::size_t>(end - p) / 2;
      const std::size_t room = static_cast<std::size_t>(kFoldBytes - state.count) / 2;
      if (words > room) words = room;
      uint32_t added = 0;
      uint32_t weighted = 0;
      block_sums(p, words, added, weighted);
      p += 2 * words;
      state.sum2 += static_cast<uint32_t>(words) * state.sum1 + weighted;
      state.sum1 += added;
      state.count += static_cast<int32_t>(2 * words);
      if (state.count >= kFoldBytes) state.fold_both();
    }
    if (p != end) {
      state.sum1 += static_cast<uint32_t>(*p) << 8;
      state.count += 1;
    }
    return state;
  }

  static Fletcher32 update(Fletcher32 state, const uint8_t* begin, const uint8_t* end) {
#if defined(VIMO_HAS_AVX2_CHECK)
    if (end - begin >= kWideMinBytes && cpu::has_avx2()) {
      const uint8_t* p = begin;
      if (state.count & 1) {
        state = update_portable(state, p, p + 1);
        ++p;
      }
      const auto chunks = static_cast<std::size_t>(end - p) / 32;
      uint32_t added = 0;
      uint32_t weighted = 0;
      chunk_sums_avx2(p, chunks, added, weighted);
      p += 32 * chunks;
      const uint64_t words = 16 * uint64_t{chunks};
      state.sum2 = positive_residue(uint64_t{state.sum2} + (words % 65535) * state.sum1 + weighted);
      state.sum1 = positive_residue(uint64_t{state.sum1} + added);
      state.count = 0;
      return update_portable(state, p, end);
    }
#endif
    return update_portable(state, begin, end);
  }

  // C = sum2 * 65536 + sum1; a pending odd byte counts as a word with low byte 0.
  uint32_t finish() const {
    uint32_t s1 = sum1;
    uint32_t s2 = sum2;
    if (count & 1) s2 += s1;
    s1 = fold(fold(s1));
    s2 = fold(fold(s2));
    return (s2 << 16) | s1;
  }
};

}  // namespace vimo::zu

namespace vimo::zu::frame {

// 0xED0DDCA3 stored little-endian.
inline constexpr uint32_t kSyncWord = 0xED0DDCA3u;
inline constexpr std::array<uint8_t, 4> kSyncBytes = {0xA3, 0xDC, 0x0D, 0xED};

// Sync word and mask word precede the masked part of a frame.
inline constexpr std::size_t kFrameFixedBytes = 8;
// Every frame the encoder writes carries packet type 1; readers also know 2 and 3.
inline constexpr uint32_t kPacketTypeAccessUnit = 1;
// A reader accepts at most this many bytes per variable-length number.
inline constexpr std::size_t kMaxVarLengthBytes = 5;

// The mask word is C XOR p(n) for the first attempt n whose masking leaves no
// sync word inside the frame. p(0) is a fixed start value; each further
// pattern is the affine step p(n + 1) = p(n) * multiplier + increment (mod 2^32).
inline constexpr std::size_t kMaskAttempts = 33;
inline constexpr uint32_t kMaskPatternStart = 0x5A17C3E9u;
inline constexpr uint32_t kMaskPatternMultiplier = 1664525u;
inline constexpr uint32_t kMaskPatternIncrement = 1013904223u;

constexpr std::array<uint32_t, kMaskAttempts> make_mask_patterns() {
  std::array<uint32_t, kMaskAttempts> patterns{};
  uint32_t value = kMaskPatternStart;
  for (auto& pattern : patterns) {
    pattern = value;
    value = value * kMaskPatternMultiplier + kMaskPatternIncrement;
  }
  return patterns;
}

inline constexpr std::array<uint32_t, kMaskAttempts> kMaskPatterns = make_mask_patterns();

[[nodiscard]] constexpr bool mask_patterns_distinct() {
  for (std::size_t i = 0; i < kMaskAttempts; ++i)
    for (std::size_t j = i + 1; j < kMaskAttempts; ++j)
      if (kMaskPatterns[i] == kMaskPatterns[j]) return false;
  return true;
}
static_assert(mask_patterns_distinct(), "the mask attempt patterns must be distinct");

// Bytes needed for a variable-length number: 7 bits per byte, fewest bytes.
constexpr std::size_t var_length_size(uint32_t value) {
  std::size_t length = 1;
  while (value >= 128) {
    value >>= 7;
    ++length;
  }
  return length;
}

// Writes the number most significant group first, bit 7 set on all but the
// last byte. The caller has checked the room; returns the bytes written.
inline std::size_t write_var_length(uint8_t* out, uint32_t value) {
  const std::size_t length = var_length_size(value);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned shift = static_cast<unsigned>(7 * (length - 1 - i));
    uint8_t byte = static_cast<uint8_t>((value >> shift) & 0x7F);
    if (i + 1 < length) byte |= 0x80;
    out[i] = byte;
  }
  return length;
}

// The four key bytes of a mask word, most significant first.
inline std::array<uint8_t, 4> mask_key(uint32_t word) {
  return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word)};
}

inline uint32_t mask_word_of(const uint8_t key[4]) {
  return (static_cast<uint32_t>(key[0]) << 24) | (static_cast<uint32_t>(key[1]) << 16) |
         (static_cast<uint32_t>(key[2]) << 8) | key[3];
}

// XORs byte i of [begin, end) with key[(index + i) mod 4]. Once the pointer is
// 8-byte aligned it works on 64-bit words with the key rotated to that point.
inline void xor_with_word(const uint8_t key[4], uint8_t* begin, uint8_t* end, std::size_t index) {
  uint8_t* p = begin;
  std::size_t k = index & 3;
  while (p != end && (reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
    *p++ ^= key[k];
    k = (k + 1) & 3;
  }
  if (end - p >= 8) {
    uint8_t rotated[8];
    for (std::size_t i = 0; i < 8; ++i) rotated[i] = key[(k + i) & 3];
    uint64_t wide;
    std::memcpy(&wide, rotated, 8);
    for (; end - p >= 8; p += 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      v ^= wide;
      std::memcpy(p, &v, 8);
    }
  }
  while (p != end) {
    *p++ ^= key[k];
    k = (k + 1) & 3;
  }
}

// The first sync word in [begin, end), or end when there is none. A partial
// match that fails restarts at the failing byte.
inline const uint8_t* find_sync(const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  while (end - p >= 4) {
    const void* hit = std::memchr(p, kSyncBytes[0], static_cast<std::size_t>(end - p - 3));
    if (hit == nullptr) return end;
    p = static_cast<const uint8_t*>(hit);
    if (p[1] == kSyncBytes[1] && p[2] == kSyncBytes[2] && p[3] == kSyncBytes[3]) return p;
    ++p;
  }
  return end;
}

}  // namespace vimo::zu::frame
