#include "comp/zu/bitstream/reader.h"

#include <algorithm>
#include <cstring>

#include "core/std/vector_clones.h"

namespace vimo::zu::bitstream {

namespace {

// The values of a run zigzag-decoded in place, eight at a time where the
// machine has 256-bit vectors.
VIMO_VECTOR_CLONES void zigzag_decode_run(uint32_t* values, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) values[i] = Reader::zigzag_decoded(values[i]);
}

}  // namespace

bool Reader::open(const Span& span) {
  if (span.data == nullptr || span.size > kMaxBytes || span.capacity < span.size + kZeroTail) return false;
  for (uint64_t i = 0; i < kZeroTail; ++i) {
    if (span.data[span.size + i] != 0) return false;
  }
  data = span.data;
  size = span.size;
  byte_offset = 0;
  bit_offset = 0;
  bits_left = static_cast<int32_t>(span.size * 8);
  return true;
}

uint32_t Reader::read_unary() {
  // The current byte first; the bits above its end count as zero.
  const uint32_t x = uint32_t{data[byte_offset]} >> bit_offset;
  uint32_t count = static_cast<uint32_t>(__builtin_ctz(~x));
  if (count < 8 - bit_offset) {
    advance(count);
    return count;
  }
  advance(count);  // lands on the next byte, bit 0
  // Then whole words; the zero tail ends every run.
  for (;;) {
    const uint32_t w = load32(data + byte_offset);
    const uint32_t t = w == 0xFFFFFFFFu ? 32 : static_cast<uint32_t>(__builtin_ctz(~w));
    advance(t);
    count += t;
    if (t < 32) return count;
  }
}

bool Reader::read_guarded(uint32_t n, uint64_t& out) {
  if (n == 0 || n > 64 || !has(n)) return false;
  out = read64(n);
  return true;
}

bool Reader::read_unary_guarded(uint32_t& out) {
  uint32_t count = 0;
  for (;;) {
    if (!has(1)) return false;
    if (read(1) == 0) break;
    ++count;
  }
  out = count;
  return true;
}

bool Reader::read_ternary(uint32_t& out) {
  if (!has(1)) return false;
  if (read(1) == 0) {
    out = 0;
    return true;
  }
  if (!has(1)) return false;
  out = 1 + read(1);
  return true;
}

bool Reader::read_ternary(uint64_t& out) {
  uint32_t v = 0;
  if (!read_ternary(v)) return false;
  out = v;
  return true;
}

bool Reader::read_rate_factor(uint32_t& out) {
  uint32_t v = 0;
  if (!read_ternary(v)) return false;
  out = uint32_t{1} << v;
  return true;
}

bool Reader::read_signed(uint32_t n, int32_t& out) {
  uint32_t v = 0;
  if (!read_guarded(n, v)) return false;
  // Sign-extend without shifting into the sign bit of a signed value.
  const uint32_t sign = uint32_t{1} << (n - 1);
  out = static_cast<int32_t>((v ^ sign) - sign);
  return true;
}

bool Reader::skip_guarded(uint64_t n) {
  if (!has(n)) return false;
  advance(static_cast<uint32_t>(n));
  return true;
}

bool Reader::read_rice_slow(uint32_t k, uint64_t& out) {
  if (k > 63 || !has(1)) return false;
  const Reader saved = *this;
  const uint64_t q = read_unary();
  if (!has(uint64_t{k} + 1) || (k > 0 && (q >> (64 - k)) != 0)) {
    *this = saved;
    return false;
  }
  const uint64_t r = k > 32 ? read64_after_flag(k) : read_after_flag(k);
  out = (q << k) | r;
  return true;
}

template <uint32_t kBatch, bool kZigzag>
bool Reader::rice_values_in_batches(uint32_t k, uint32_t* out, uint64_t n) {
  const uint32_t k1 = k + 1;
  const uint64_t low_mask = (uint64_t{1} << k) - 1;
  constexpr uint64_t kTop = uint64_t{1} << 63;
  // The position in locals: the stores into `out` cannot reach them. The
  // batches run while 64 bits of data are left from the position on.
  uint64_t position = bit_position();
  const int64_t data_end = static_cast<int64_t>(position) + bits_left;
  const int64_t limit = data_end - 64;
  uint32_t* const first = out;
  uint32_t* const end = out + n;
  // Batches of eight values and more (small parameters, the dense
  // residuals) keep each value in a general register and are zigzag-decoded
  // in one pass over those written, on every way out: gathered into vector
  // registers for the zigzag step and back, as the compiler does, their
  // values took more moves than the pass costs. Shorter batches (larger
  // parameters) gain from the vector stores and decode each value as it
  // comes.
  constexpr bool kScalar = kBatch >= 8;
  constexpr bool kLater = kZigzag && kScalar;
  const auto finish = [&](bool ok) {
    if constexpr (kLater) zigzag_decode_run(first, static_cast<uint64_t>(out - first));
    return ok;
  };
  while (out != end) {
    // Batches while a batch of values is left and the batch starts 64 bits
    // or more before the end of the data; a batch moves the position by at
    // most 63 bits, so their number is known before the first.
    const uint64_t room =
        static_cast<int64_t>(position) <= limit ? (static_cast<uint64_t>(limit) - position) / 64 + 1 : 0;
    uint64_t batches = std::min<uint64_t>(static_cast<uint64_t>(end - out) / kBatch, room);
    bool overrun = false;
    if (batches != 0) {
      // The buffer of `count` (56 to 63) bits from the position, inverted:
      // the zero bits that end the quotients are ones. Bit 63 is set, not
      // counted, and the shifts are arithmetic, so the bits past the buffer
      // read as ones and end a quotient there (at most 63). After each
      // batch the buffer is left shifted past its values by those shifts
      // (no shift of its own on the path to the next batch), and topped up
      // by whole bytes from the first bit past it on (position + count, on
      // a byte), a load whose address does not wait on the batch's values.
      // A batch starting 64 bits before the end of the data has all its
      // counted bits inside the data, and that load ends in the zero tail
      // at the latest.
      auto stops = static_cast<int64_t>(~window_at(position) | kTop);
      uint32_t count = 64 - static_cast<uint32_t>(position & 7);
      if (count == 64) count = 56;
      // The byte of the first bit past the buffer; the position is known
      // from it and the count, and is worked out after the batches.
      const uint8_t* next = data + ((position + count) >> 3);
      do {
        uint32_t used = kBatch * k1;
        for (uint32_t v = 0; v < kBatch; ++v) {
          const auto q = static_cast<uint64_t>(__builtin_ctzll(static_cast<uint64_t>(stops)));
          // Shifted by k + 1 beside the count: the next value waits on one
          // shift after the count, not two.
          const int64_t after = stops >> k1;
          auto value = static_cast<uint32_t>((q << k) | (~(static_cast<uint64_t>(stops) >> q >> 1) & low_mask));
          if constexpr (kScalar) asm("" : "+r"(value));
          out[v] = kZigzag && !kLater ? zigzag_decoded(value) : value;
          stops = after >> q;
          used += static_cast<uint32_t>(q);
        }
        const auto left = static_cast<int32_t>(count - used);
        if (left < 0) {  // a long quotient
          overrun = true;
          break;
        }
        out += kBatch;
        uint64_t more = 0;
        std::memcpy(&more, next, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        more = __builtin_bswap64(more);
#endif
        // The buffer's bits from `left` on are ones (shifted in) or the
        // inverted bits of the bytes loaded here: clearing where these have
        // ones makes both the inverted bytes.
        stops = static_cast<int64_t>((static_cast<uint64_t>(stops) & ~(more << left)) | kTop);
        count = static_cast<uint32_t>(left) | 56;
        // The bytes from the old first bit past the buffer to the new one.
        next += 7 - (static_cast<uint32_t>(left) >> 3);
      } while (--batches != 0);
      position = static_cast<uint64_t>(next - data) * 8 - count;
      if (!overrun) continue;
    }
    // Fewer values left than a batch, too little data left for one, or a
    // long quotient: one value. While 56 bits of data are left, a code
    // within the window's first 56 bits is taken from it here; the rest
    // (near the end of the data, and codes longer than that) are read with
    // every check.
    uint32_t value = 0;
    bool taken = false;
    if (static_cast<int64_t>(position) + 56 <= data_end) {
      const uint64_t w = window_at(position);
      const auto q = static_cast<uint32_t>(__builtin_ctzll(~w | kTop));
      if (q + k1 <= 56) {
        value = static_cast<uint32_t>((uint64_t{q} << k) | ((w >> (q + 1)) & low_mask));
        position += q + k1;
        taken = true;
      }
    }
    if (!taken) {
      // Through copies: a position whose address is taken would be kept in
      // memory, stored and loaded again on every batch.
      uint64_t at = position;
      int64_t left = data_end - static_cast<int64_t>(position);
      if (!read_one(false, k, at, left, value)) return finish(false);
      position = at;
    }
    *out++ = kZigzag && !kLater ? zigzag_decoded(value) : value;
  }
  move_to(position, data_end - static_cast<int64_t>(position));
  return finish(true);
}

template <bool kZigzag>
bool Reader::rice_values(uint32_t k, uint32_t* out, uint64_t n) {
  // Values decoded from a buffer of at least 56 bits before the bits they
  // took are checked against it: as many as fit in 56 bits when none has a
  // quotient above 3. A batch of values of the right parameter has seldom
  // more, and seldom enough: a batch that took more than the buffer holds
  // (a branch no predictor knows) is decoded again value by value, so its
  // values are only kept once they are known to be whole, and on real
  // residuals one value fewer per batch than quotients of 2 leave room for
  // cost less in those than the top-up of the buffer it adds. The batch's
  // size is fixed per loop, which unrolls it.
  return k <= 24 && rice_values_sized<kZigzag>(56 / (k + 4), k, out, n, BatchSizes{});
}

template <bool kZigzag, uint32_t... kBatches>
bool Reader::rice_values_sized(uint32_t batch, uint32_t k, uint32_t* out, uint64_t n,
                               std::integer_sequence<uint32_t, kBatches...>) {
  bool ok = false;
  (void)((batch == kBatches && (ok = rice_values_in_batches<kBatches, kZigzag>(k, out, n), true)) || ...);
  return ok;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop with the shifts by a count in any register (and no flags to
// keep), where the generic build moves every count through cl: per value the
// chain is the count of the zeros and one shift.
template <bool kZigzag>
[[gnu::target("bmi,bmi2")]] bool Reader::rice_values_bmi2(uint32_t k, uint32_t* out, uint64_t n) {
  return rice_values<kZigzag>(k, out, n);
}
#endif

template <bool kZigzag>
bool Reader::rice_values_of_cpu(uint32_t k, uint32_t* out, uint64_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpu::has_bmi2()) return rice_values_bmi2<kZigzag>(k, out, n);
#endif
  return rice_values<kZigzag>(k, out, n);
}

bool Reader::read_rice_values(uint32_t k, uint32_t* out, uint64_t n) { return rice_values_of_cpu<false>(k, out, n); }

bool Reader::read_zigzag_rice_values(uint32_t k, uint32_t* out, uint64_t n) {
  return rice_values_of_cpu<true>(k, out, n);
}

bool Reader::read_fixed_values(uint32_t width, uint32_t* out, uint64_t n) {
  if (width == 0 || width > 32 || bits_left < 0 || n > static_cast<uint64_t>(bits_left) / width) return false;
  // The position in a local: the stores into `out` could otherwise reach the
  // reader's own fields, which would be stored and loaded again per value.
  // Every field starts inside the data, so its eight-byte window ends inside
  // the zero tail at the latest.
  uint64_t position = bit_position();
  const uint64_t mask = (uint64_t{1} << width) - 1;
  for (uint64_t i = 0; i < n; ++i, position += width) out[i] = static_cast<uint32_t>(window_at(position) & mask);
  move_to(position, bits_left - static_cast<int64_t>(n * width));
  return true;
}

bool Reader::read_one(bool exp_golomb, uint32_t k, uint64_t& position, int64_t& left, uint32_t& out) {
  move_to(position, left);
  uint64_t v = 0;
  if (!(exp_golomb ? read_exp_golomb(k, v) : read_rice(k, v)) || v > 0xFFFFFFFFu) {
    move_to(position, left);  // the failing value stays unread
    return false;
  }
  out = static_cast<uint32_t>(v);
  position = bit_position();
  left = bits_left;
  return true;
}

bool Reader::read_exp_golomb(uint32_t k, uint64_t& out) {
  if (k > 64 || !has(1)) return false;
  const Reader saved = *this;
  const uint64_t q = read_unary();
  const uint64_t suffix = q + k;
  if (suffix > 64 || !has(suffix + 1)) {
    *this = saved;
    return false;
  }
  const uint64_t r = read64_after_flag(static_cast<uint32_t>(suffix));
  const uint64_t ones = q == 64 ? ~uint64_t{0} : (uint64_t{1} << q) - 1;
  uint64_t value = 0;
  if (__builtin_add_overflow(k == 64 ? 0 : ones << k, r, &value) || (k == 64 && q > 0)) {
    *this = saved;
    return false;
  }
  out = value;
  return true;
}

bool Reader::read_exp_golomb_values(uint32_t k, uint32_t* out, uint64_t n) {
  uint64_t position = bit_position();
  int64_t left = bits_left;
  for (uint64_t i = 0; i < n;) {
    if (left >= 128 && k < 32) {
      // While 128 bits of data are left: the codes are taken from a buffer
      // of `held` (56 to 63) bits from the position, topped up after each
      // code by whole bytes from the first bit past it on (position + held,
      // on a byte), a load whose address does not wait on the code. The
      // next code's count waits on the shift past this one and the top-up,
      // not on a load from the new position. Bits from `held` on are data
      // or zeros; a code reaching them is read with every check.
      uint64_t w = window_at(position);
      uint32_t held = 64 - static_cast<uint32_t>(position & 7);
      if (held == 64) held = 56;
      while (i < n && left >= 128) {
        const uint64_t next = position + held;
        // A code inside the buffer whose value fits 32 bits: q + k <= 31.
        const auto q = static_cast<uint32_t>(__builtin_ctzll(~w | (uint64_t{1} << 63)));
        const uint32_t length = 2 * q + k + 1;
        if (q + k > 31 || length > held) break;
        const uint64_t r = (w >> (q + 1)) & ((uint64_t{1} << (q + k)) - 1);
        out[i++] = static_cast<uint32_t>(r + (((uint64_t{1} << q) - 1) << k));
        position += length;
        left -= length;
        held -= length;
        w = (w >> length) | (window_at(next) << held);
        held |= 56;
      }
      if (i == n) break;
      if (left >= 128) {
        if (!read_one(true, k, position, left, out[i++])) return false;
        continue;
      }
    }
    if (left >= 64 && k < 32) {
      // A code inside the window whose value fits 32 bits: q + k <= 31.
      const auto shift = static_cast<uint32_t>(position & 7);
      const uint64_t w = window_at(position);
      const auto q = static_cast<uint32_t>(__builtin_ctzll(~w | (uint64_t{1} << 63)));
      const uint32_t length = 2 * q + k + 1;
      if (q + k <= 31 && length <= 64 - shift) {
        const uint64_t r = (w >> (q + 1)) & ((uint64_t{1} << (q + k)) - 1);
        out[i++] = static_cast<uint32_t>(r + (((uint64_t{1} << q) - 1) << k));
        position += length;
        left -= length;
        continue;
      }
    }
    if (!read_one(true, k, position, left, out[i++])) return false;
  }
  move_to(position, left);
  return true;
}

bool Reader::read_group_number(uint32_t n, uint64_t& out) {
  if (n == 0 || n > 31) return false;
  const Reader saved = *this;
  const uint32_t value_mask = (uint32_t{1} << n) - 1;
  uint64_t value = 0;
  for (;;) {
    if (!has(n + 1) || (value >> (64 - n)) != 0) {
      *this = saved;
      return false;
    }
    const uint32_t g = read(n + 1);
    value = (value << n) | (g & value_mask);
    if ((g >> n) == 0) break;
  }
  out = value;
  return true;
}

bool Reader::read_gain(uint32_t m, vimo_IntegralGain_t& out) {
  if (m == 0 || m > 30 || !has(2)) return false;
  const Reader saved = *this;
  const uint32_t selector = read(2);
  out.is_mute = 0;
  out.value_in_cB = 0;
  if (selector == 1) {
    out.is_mute = 1;
  } else if (selector >= 2) {
    if (!has(m)) {
      *this = saved;
      return false;
    }
    const int32_t magnitude = static_cast<int32_t>(read(m)) + 1;
    out.value_in_cB = selector == 2 ? -magnitude : magnitude;
  }
  return true;
}

bool Reader::read_letters3(char (&out)[3]) {
  for (char& letter : out) {
    if (!has(5)) return false;
    letter = static_cast<char>(read(5) + 97);
  }
  return true;
}

}  // namespace vimo::zu::bitstream
