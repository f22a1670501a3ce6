#pragma once
// The bit-level reader of the codec's decoder side. Bits are taken least
// significant bit first, byte after byte: an n-bit value read at stream
// position p takes its bit i from bit (p + i) % 8 of byte (p + i) / 8.
//
// The primitive reads are unguarded windows over two overlapping 32-bit loads:
// they never look at the end of the data. Bounds rest on two rules together:
// every buffer behind a reader carries eight zero bytes after its data (checked
// by open), and every field reader checks bits_left before it reads (the
// guarded reads). Reading past the data yields zero bits and drives bits_left
// negative, after which every guarded read fails.

#include <cstdint>
#include <cstring>
#include <utility>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu::bitstream {

// The bytes behind a reader: `size` data bytes inside a buffer of `capacity`.
struct Span {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;
};

class Reader {
 public:
  // Zero bytes required behind the data.
  static constexpr uint64_t kZeroTail = 8;
  // bits_left is 32 bits wide: size * 8 must stay below 2^31.
  static constexpr uint64_t kMaxBytes = (uint64_t{1} << 28) - 1;

  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint32_t byte_offset = 0;
  uint32_t bit_offset = 0;
  int32_t bits_left = 0;

  // Refuses a null buffer, a capacity below size + 8, a size above kMaxBytes
  // and a tail that is not eight zero bytes; the reader is left unchanged then.
  [[nodiscard]] bool open(const Span& span);

  uint64_t bit_position() const { return uint64_t{byte_offset} * 8 + bit_offset; }

  // --- Primitive reads: no bounds test, bits_left is decremented. ---

  // n from 0 to 32.
  uint32_t read(uint32_t n) {
    const uint32_t v = window(bit_offset) & mask32(n);
    advance(n);
    return v;
  }
  // Skips one bit, then reads n (0 to 32) bits.
  uint32_t read_after_flag(uint32_t n) {
    const uint32_t v = window(bit_offset + 1) & mask32(n);
    advance(n + 1);
    return v;
  }
  // n from 0 to 64: the low min(n, 32) bits first.
  uint64_t read64(uint32_t n) {
    const uint32_t lo_bits = n < 32 ? n : 32;
    const uint64_t lo = read(lo_bits);
    const uint64_t hi = read(n - lo_bits);
    return lo | (hi << 32);
  }
  uint64_t read64_after_flag(uint32_t n) {
    const uint32_t lo_bits = n < 32 ? n : 32;
    const uint64_t lo = read_after_flag(lo_bits);
    const uint64_t hi = read(n - lo_bits);
    return lo | (hi << 32);
  }
  // Counts the one bits from the current position; the terminating zero bit
  // stays unread.
  uint32_t read_unary();
  void skip(uint32_t n) { advance(n); }

  // --- Guarded reads: false when too few bits are left; nothing consumed. ---

  // n 1..32. Inline: the headers of every unit and group are read field by
  // field, most widths known where the call is.
  [[nodiscard]] bool read_guarded(uint32_t n, uint32_t& out) {
    if (n == 0 || n > 32 || !has(n)) [[unlikely]]
      return false;
    out = read(n);
    return true;
  }
  [[nodiscard]] bool read_guarded(uint32_t n, uint64_t& out);  // n 1..64
  [[nodiscard]] bool read_flag(uint32_t& out) { return read_guarded(1, out); }
  // Reads bit by bit up to and including the terminating zero; on failure the
  // bits read so far stay consumed.
  [[nodiscard]] bool read_unary_guarded(uint32_t& out);
  // 0 -> 0, 10 -> 1, 11 -> 2 (bits in reading order).
  [[nodiscard]] bool read_ternary(uint32_t& out);
  [[nodiscard]] bool read_ternary(uint64_t& out);
  // 0 -> 1, 10 -> 2, 11 -> 4.
  [[nodiscard]] bool read_rate_factor(uint32_t& out);
  // n-bit two's complement field (n 1..32), sign-extended.
  [[nodiscard]] bool read_signed(uint32_t n, int32_t& out);
  // A skip that would pass the data fails and moves nothing.
  [[nodiscard]] bool skip_guarded(uint64_t n);

  // --- Composite codes. ---

  // Rice code of parameter k (0 to 63): ones, a zero, k bits. Fails when the
  // ones reach the end of the data, fewer than k + 1 bits follow them, or the
  // value does not fit 64 bits.
  [[nodiscard]] bool read_rice(uint32_t k, uint64_t& out) {
    // Fast path: the whole code inside one 64-bit window (at least 57 valid
    // bits). With bits_left >= 1 the byte offset is inside the data, so the
    // eight-byte load ends inside the zero tail.
    if (bits_left >= 1 && k <= 24) {
      const uint64_t w = window64();
      // A window of 64 ones (a long run of ones inside the data) has no
      // terminating zero here: the slow path reads on or fails.
      const uint32_t q = ~w == 0 ? 64 : static_cast<uint32_t>(__builtin_ctzll(~w));
      if (q + k + 1 <= 56) {
        if (!has(q + k + 1)) return false;
        out = (uint64_t{q} << k) | ((w >> (q + 1)) & ((uint64_t{1} << k) - 1));
        advance(q + k + 1);
        return true;
      }
    }
    return read_rice_slow(k, out);
  }
  // n Rice values of parameter k (0 to 24) into out, each of which must fit
  // 32 bits. Decodes a batch of values from each 64-bit window while the data
  // lasts, so a dense group costs no reload per value and no bounds test per
  // value. On failure the values before the failing one are written and
  // consumed, the failing one is not (the places after it may be
  // overwritten).
  [[nodiscard]] bool read_rice_values(uint32_t k, uint32_t* out, uint64_t n);
  // The same values, each stored zigzag-decoded (0, 1, 2, 3, 4 ... as 0,
  // -1, 1, -2, 2 ..., in two's complement), as signed fields are coded.
  [[nodiscard]] bool read_zigzag_rice_values(uint32_t k, uint32_t* out, uint64_t n);
  // n fields of `width` bits (1 to 32) into out, checked once for the whole
  // run: with fewer than n * width bits left nothing is read or written.
  [[nodiscard]] bool read_fixed_values(uint32_t width, uint32_t* out, uint64_t n);
  // Zigzag decoding of one value, in two's complement.
  static uint32_t zigzag_decoded(uint32_t u) { return (u >> 1) ^ (0u - (u & 1)); }
  // Exponential Golomb code of order k: q ones, a zero, q + k bits r;
  // value r + ((2^q - 1) << k). q + k above 64 marks a corrupt stream.
  [[nodiscard]] bool read_exp_golomb(uint32_t k, uint64_t& out);
  // n such codes into out, each of which must fit 32 bits; on failure the
  // values before the failing one are written and consumed, the failing one
  // is not.
  [[nodiscard]] bool read_exp_golomb_values(uint32_t k, uint32_t* out, uint64_t n);
  // Groups of n value bits (n = 2, 3 or 7) with a continuation bit above them,
  // most significant group first. Fails when the data ends inside the number
  // or the value passes 64 bits.
  [[nodiscard]] bool read_group_number(uint32_t n, uint64_t& out);
  // A 2-bit selector (0 unity, 1 mute, 2 negative, 3 positive) and, for 2 and
  // 3, an m-bit magnitude minus one in centibels. `out` is zeroed as soon as
  // the selector has been read.
  [[nodiscard]] bool read_gain(uint32_t m, vimo_IntegralGain_t& out);
  // Three letters of 5 bits each, 0 standing for 'a'.
  [[nodiscard]] bool read_letters3(char (&out)[3]);

 private:
  static uint32_t mask32(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << n) - 1; }
  static uint32_t load32(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
  }
  // At least 57 valid bits from the current position; the caller makes sure
  // that eight bytes from the current byte on lie inside data and tail.
  uint64_t window64() const { return window_at(bit_position()); }
  // At least 32 valid bits starting `shift` (0 to 8) bits into the current byte.
  uint32_t window(uint32_t shift) const {
    const uint8_t* p = data + byte_offset;
    const uint64_t w = uint64_t{load32(p)} | (uint64_t{p[4]} << 32);
    return static_cast<uint32_t>(w >> shift);
  }
  void advance(uint32_t n) {
    bits_left -= static_cast<int32_t>(n);
    const uint32_t p = bit_offset + n;
    byte_offset += p >> 3;
    bit_offset = p & 7;
  }
  // At least 57 valid bits from `position`, whose eight bytes from its byte
  // on the caller keeps inside data and tail.
  uint64_t window_at(uint64_t position) const {
    uint64_t w;
    std::memcpy(&w, data + (position >> 3), 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w >> (position & 7);
  }
  // One Rice or Exponential Golomb value of a run from the position the run
  // keeps in locals, which it moves on; a value that does not fit 32 bits
  // fails, and a failing value stays unread.
  bool read_one(bool exp_golomb, uint32_t k, uint64_t& position, int64_t& left, uint32_t& out);
  // Back to a position a run of values kept in locals.
  void move_to(uint64_t position, int64_t left) {
    byte_offset = static_cast<uint32_t>(position >> 3);
    bit_offset = static_cast<uint32_t>(position & 7);
    bits_left = static_cast<int32_t>(left);
  }
  bool read_rice_slow(uint32_t k, uint64_t& out);
  // read_rice_values' loop (zigzag-decoding the values or not), inlined
  // into the build for each instruction set.
  template <bool kZigzag>
  [[gnu::always_inline]] inline bool rice_values(uint32_t k, uint32_t* out, uint64_t n);
  template <uint32_t kBatch, bool kZigzag>
  [[gnu::always_inline]] inline bool rice_values_in_batches(uint32_t k, uint32_t* out, uint64_t n);
  // The batch sizes 56 / (k + 4) takes for k from 0 to 24, and the loop of
  // the one given.
  using BatchSizes = std::integer_sequence<uint32_t, 14, 11, 9, 8, 7, 6, 5, 4, 3, 2>;
  template <bool kZigzag, uint32_t... kBatches>
  [[gnu::always_inline]] inline bool rice_values_sized(uint32_t batch, uint32_t k, uint32_t* out, uint64_t n,
                                                       std::integer_sequence<uint32_t, kBatches...>);
  template <bool kZigzag>
  bool rice_values_of_cpu(uint32_t k, uint32_t* out, uint64_t n);
#if defined(__x86_64__) && defined(__GNUC__)
  template <bool kZigzag>
  bool rice_values_bmi2(uint32_t k, uint32_t* out, uint64_t n);
#endif
  bool has(uint64_t n) const { return bits_left >= 0 && static_cast<uint64_t>(bits_left) >= n; }
};

}  // namespace vimo::zu::bitstream
