#pragma once
// The schema bit writer: a growable byte buffer into which the stream
// configuration and the PDU payloads are appended field by field, least
// significant bit first (an n-bit value puts its bit 0 at the current bit of
// the current byte, bit 1 above it, and so on).
//
// Every field coding lives once, in FieldCoder, over a raw `put` of n bits.
// Two sinks share it: BitWriter, which appends to bytes, and BitCounter, the
// counting twin, which only adds widths. A writer templated over the sink is
// therefore measured with exactly the checks it writes with.
//
// Result convention: true when the field was appended; false when a value is
// out of its field's range or the buffer cannot grow. Nothing is rolled back;
// the first false ends a serialisation.

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/std/memory_handle.h"

namespace vimo::zu::schema {

// A field carrying v - offset in `bits` bits; one 64-bit word (bits low).
struct FieldSpec {
  uint32_t bits = 0;
  uint32_t offset = 0;
};
static_assert(sizeof(FieldSpec) == 8);

// Significant bits of v: 0 for 0, else floor(log2 v) + 1.
constexpr uint32_t bits_for(uint32_t v) { return static_cast<uint32_t>(std::bit_width(v)); }

constexpr bool fits_bits64(uint64_t v, FieldSpec f) {
  if (f.bits > 64 || v < f.offset) return false;
  return f.bits == 64 || ((v - f.offset) >> f.bits) == 0;
}
constexpr bool fits_bits(uint32_t v, FieldSpec f) { return f.bits <= 32 && fits_bits64(v, f); }
constexpr bool fits_bits8(uint8_t v, FieldSpec f) { return f.bits <= 8 && fits_bits64(v, f); }
constexpr bool fits_signed(int64_t v, uint32_t n) {
  if (n > 32) return false;
  if (n == 0) return v == 0;
  const int64_t half = int64_t{1} << (n - 1);
  return v >= -half && v < half;
}
constexpr bool fits_signed4(int64_t v) { return v >= -8 && v <= 7; }
constexpr bool fits_signed6(int64_t v) { return v >= -32 && v <= 31; }
constexpr bool fits_11bits(int64_t v) { return v >= -1024 && v <= 1023; }
constexpr bool fits_minus_one12(uint16_t v) { return v >= 1 && v <= 4096; }
constexpr bool is_valid_enum9(uint32_t v) { return v <= 8; }
constexpr bool is_valid_enum12(uint32_t v) { return v <= 11; }
constexpr bool is_valid_channel_id(uint32_t v) { return v <= 30; }
constexpr bool is_valid_enum_no_24_30(uint32_t v) { return v <= 31 && (v < 24 || v > 30); }

// The largest stream either sink accepts: the writer's storage cannot grow
// past 2^31 bytes (allocation sizes are 32-bit and growth doubles), and the
// counter refuses what the writer could not hold.
inline constexpr uint64_t kMaxStreamBits = uint64_t{1} << 34;

// Field codings over Sink::put(value, n): n from 0 to 64, value below 2^n.
template <typename Sink>
class FieldCoder {
 public:
  [[nodiscard]] bool write_bit(bool b) { return put_(b ? 1 : 0, 1); }
  [[nodiscard]] bool write_bool(uint32_t v) { return v <= 1 && put_(v, 1); }
  // n bits of v, v below 2^n (n up to 64).
  [[nodiscard]] bool write_uint(uint64_t v, uint32_t n) { return fits_bits64(v, FieldSpec{n, 0}) && put_(v, n); }
  // The low n bits of v (n up to 32), v within -2^(n-1) .. 2^(n-1) - 1.
  [[nodiscard]] bool write_signed(int32_t v, uint32_t n) {
    if (!fits_signed(v, n)) return false;
    return put_(static_cast<uint64_t>(static_cast<uint32_t>(v)) & low_mask(n), n);
  }
  // Each value as write_signed does; the values before a refused one stay.
  [[nodiscard]] bool write_signed_values(const int32_t* values, uint64_t count, uint32_t n) {
    for (uint64_t i = 0; i < count; ++i)
      if (!write_signed(values[i], n)) return false;
    return true;
  }
  // v >> k one-bits (none when k is 64), a zero, then the k low bits of v.
  [[nodiscard]] bool write_rice(uint64_t v, uint32_t k) {
    if (k > 64) return false;
    const uint64_t q = k == 64 ? 0 : v >> k;
    // The three fields as one when they fit a word (fields go low bit
    // first): the common case costs one store instead of three. The low
    // bits move up in two shifts: with k = 0 a quotient of 63 fills the
    // word, and one shift by q + 1 = 64 would be undefined.
    if (k < 64 && q + 1 + k <= 64) {
      const auto n = static_cast<uint32_t>(q + 1 + k);
      return put_(low_mask(static_cast<uint32_t>(q)) | (((v & low_mask(k)) << q) << 1), n);
    }
    if (!put_ones_(q) || !put_(0, 1)) return false;
    return put_(v & low_mask(k), k);
  }
  // v in g-bit groups, most significant first, each followed by a bit that
  // is 1 when another group follows.
  [[nodiscard]] bool write_varint(uint64_t v, uint32_t g) {
    if (g == 0 || g > 32) return false;
    uint32_t groups = 1;
    while (groups * g < 64 && (v >> (groups * g)) != 0) ++groups;
    for (uint32_t i = groups; i-- > 0;) {
      const uint64_t group = i * g < 64 ? (v >> (i * g)) & low_mask(g) : 0;
      const uint64_t more = i != 0 ? 1 : 0;
      if (!put_(group | (more << g), g + 1)) return false;
    }
    return true;
  }
  // Three letters 'a' to 'z', each as letter - 'a' in 5 bits.
  [[nodiscard]] bool write_language(const char* lang) {
    for (int i = 0; i < 3; ++i)
      if (lang[i] < 'a' || lang[i] > 'z') return false;
    const uint64_t packed = uint64_t(lang[0] - 'a') | uint64_t(lang[1] - 'a') << 5 | uint64_t(lang[2] - 'a') << 10;
    return put_(packed, 15);
  }
  [[nodiscard]] bool write_minus_one12(uint16_t v) { return fits_minus_one12(v) && put_(v - 1U, 12); }
  // v one-bits, then a zero.
  [[nodiscard]] bool write_unary(uint64_t v) { return put_ones_(v) && put_(0, 1); }
  // v - offset in f.bits bits.
  [[nodiscard]] bool write_offset(uint64_t v, FieldSpec f) { return fits_bits64(v, f) && put_(v - f.offset, f.bits); }

 protected:
  static constexpr uint64_t low_mask(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

 private:
  bool put_(uint64_t v, uint32_t n) { return static_cast<Sink*>(this)->put(v, n); }
  bool put_ones_(uint64_t count) {
    while (count >= 64) {
      if (!put_(~uint64_t{0}, 64)) return false;
      count -= 64;
    }
    return put_(low_mask(static_cast<uint32_t>(count)), static_cast<uint32_t>(count));
  }
};

class BitWriter : public FieldCoder<BitWriter> {
 public:
  // Empty, over a new heap manager.
  BitWriter();
  // Empty, over the given manager (an empty one makes every growth fail).
  explicit BitWriter(memory::Manager manager) noexcept;
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;
  BitWriter(BitWriter&& other) noexcept;
  BitWriter& operator=(BitWriter&& other) noexcept;
  ~BitWriter();

  // Rewinds to the start and zeroes the used bytes; keeps the storage.
  void clear();
  // Makes the byte size n: grows the storage when needed (old bytes kept),
  // zero-fills new bytes. False, and nothing changed, when no storage can be
  // had.
  [[nodiscard]] bool resize(uint64_t n);

  // n (0 to 64) bits of v; v must be below 2^n (the field codings check).
  [[nodiscard]] bool put(uint64_t v, uint32_t n) {
    // Fast path: OR into the aligned 64-bit word that holds the position,
    // and into the next one when the field crosses it. Untouched bytes are
    // zero, so OR is enough. Aligned words matter: consecutive fields load
    // the word the previous field stored, which the processor forwards only
    // when address and size match.
    const uint64_t position = position_;
    const uint64_t word = position >> 6;
    if ((word + 2) * 8 <= size_) {
      uint8_t* at = data_ + word * 8;
      const uint32_t shift = static_cast<uint32_t>(position & 63);
      uint64_t low;
      std::memcpy(&low, at, 8);
      low |= v << shift;
      std::memcpy(at, &low, 8);
      if (shift + n > 64) {
        uint64_t high;
        std::memcpy(&high, at + 8, 8);
        high |= v >> (64 - shift);
        std::memcpy(at + 8, &high, 8);
      }
      position_ = position + n;
      return true;
    }
    return put_slow_(v, n);
  }

  // A run of fields kept in a register and stored a word at a time, for
  // long lists of values: the same codings and bits as the writer's own,
  // without a load and store of the buffer per field. While a run is open
  // the writer takes no other field; the run hands its bits over when it
  // ends (finish, or its destructor after a failure).
  class Run : public FieldCoder<Run> {
   public:
    explicit Run(BitWriter& writer) : writer_(writer) { ok_ = start_(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() { (void)finish(); }

    // n (0 to 64) bits of v; v must be below 2^n.
    [[nodiscard]] bool put(uint64_t v, uint32_t n) {
      pending_ |= v << fill_;
      const uint32_t total = fill_ + n;
      if (total < 64) {
        fill_ = total;
        return true;
      }
      if (at_ == end_ && !grow_()) return false;
      std::memcpy(at_, &pending_, 8);
      at_ += 8;
      pending_ = fill_ == 0 ? 0 : v >> (64 - fill_);
      fill_ = total - 64;
      return true;
    }
    // Room for `words` more whole words past the word being filled, so
    // that fields written through a cursor need no check of their own;
    // false when the storage cannot grow (the run has then failed).
    [[nodiscard]] bool reserve(uint64_t words) {
      return static_cast<uint64_t>(end_ - at_) >= (words + 1) * 8 || grow_to_(words + 1);
    }
    // The run's place held apart for a stretch of fields written within
    // the room `reserve` made, by code that keeps it in registers (stores
    // through the pointer could alias the run's own fields, which would go
    // to memory and back at every field): the word being filled, its bits
    // so far and how many (below 64). Handed back with `take`.
    struct Cursor {
      uint8_t* at;
      uint64_t pending;
      uint32_t fill;
    };
    Cursor cursor() const { return {at_, pending_, fill_}; }
    void take(const Cursor& c) {
      at_ = c.at;
      pending_ = c.pending;
      fill_ = c.fill;
    }
    // Stores the last word and moves the writer past the run; false when
    // the run could not start or its storage could not grow.
    [[nodiscard]] bool finish();

   private:
    bool start_();
    bool grow_();
    // Grows the storage until `words` whole words from the one being
    // filled lie inside it.
    bool grow_to_(uint64_t words);

    BitWriter& writer_;
    uint8_t* at_ = nullptr;   // the word being filled
    uint8_t* end_ = nullptr;  // past the last whole word of storage
    uint64_t pending_ = 0;    // that word's bits so far
    uint32_t fill_ = 0;       // how many (below 64)
    bool ok_ = false;
    bool open_ = false;
  };

  const uint8_t* data() const { return data_; }
  // Bytes of storage (zero beyond what was written).
  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }
  // The bits of the byte being filled already used.
  uint32_t bit_position() const { return static_cast<uint32_t>(position_ & 7); }
  uint64_t bit_size() const { return position_; }
  // Bytes handed on: the whole bytes, plus one for a partial last byte.
  uint64_t byte_size() const { return (position_ + 7) >> 3; }
  const memory::Manager& manager() const { return manager_; }

 private:
  static_assert(std::endian::native == std::endian::little, "the fast path stores little-endian words");
  bool put_slow_(uint64_t v, uint32_t n);
  void release_() noexcept;

  memory::Manager manager_;
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  uint64_t position_ = 0;  // bits written
};

// The counting twin of BitWriter: the same codings and checks, no bytes.
class BitCounter : public FieldCoder<BitCounter> {
 public:
  [[nodiscard]] bool put(uint64_t, uint32_t n) {
    if (n > 64 || bits_ + n > kMaxStreamBits) return false;
    bits_ += n;
    return true;
  }
  uint64_t bit_size() const { return bits_; }
  void clear() { bits_ = 0; }

 private:
  uint64_t bits_ = 0;
};

// Free field writers over either sink.
template <typename Sink>
[[nodiscard]] bool write_unary16(Sink& w, uint16_t count) {
  return w.write_unary(count);
}
template <typename Sink>
[[nodiscard]] bool write_unary(Sink& w, uint32_t count) {
  return w.write_unary(count);
}
template <typename Sink>
[[nodiscard]] bool write_unary64(Sink& w, uint64_t count) {
  return w.write_unary(count);
}
template <typename Sink>
[[nodiscard]] bool write_offset_field(Sink& w, uint32_t v, FieldSpec f) {
  return fits_bits(v, f) && w.write_offset(v, f);
}
template <typename Sink>
[[nodiscard]] bool write_offset_field64(Sink& w, uint64_t v, FieldSpec f) {
  return w.write_offset(v, f);
}

}  // namespace vimo::zu::schema
