#pragma once
// The encoding of every box the MP4 writers produce. A box tree is laid out
// first (every size fixed, start offsets recorded), then written into a
// buffer of exactly the laid-out size through big-endian puts that test the
// room left before they write anything.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace vimo::zu::mp4 {

// A view of bytes that every put or read advances from its begin. An invalid
// span has no room at all.
template <typename T>
struct Span {
  T* begin = nullptr;
  T* end = nullptr;
  bool valid = false;

  Span() = default;
  Span(T* data, uint64_t size) : begin(data), end(data + size), valid(data != nullptr || size == 0) {}

  uint64_t size() const { return valid && end >= begin ? static_cast<uint64_t>(end - begin) : 0; }
};

using ByteSpan = Span<uint8_t>;
using ConstByteSpan = Span<const uint8_t>;

// A box type: four bytes written in the order of its characters. Compares as
// unsigned bytes.
struct FourCC {
  uint8_t bytes[4];

  constexpr uint32_t value() const {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  }
  friend constexpr bool operator<(FourCC a, FourCC b) { return a.value() < b.value(); }
  friend constexpr bool operator==(FourCC a, FourCC b) { return a.value() == b.value(); }
};

constexpr FourCC fourcc(const char (&text)[5]) {
  return {{static_cast<uint8_t>(text[0]), static_cast<uint8_t>(text[1]), static_cast<uint8_t>(text[2]),
           static_cast<uint8_t>(text[3])}};
}

// The user-data tool item: 0xA9 't' 'o' 'o'.
inline constexpr FourCC kToolItem{{0xA9, 't', 'o', 'o'}};

// Whole seconds since 1904-01-01 00:00:00 UTC of a time given as
// 100-nanosecond ticks since 1970-01-01 00:00:00 UTC; times before 1904 give 0.
uint64_t to_mp4_time(int64_t ticks_since_1970) noexcept;
uint64_t to_mp4_time(std::chrono::system_clock::time_point time) noexcept;

// 100-nanosecond ticks since 1970 of a system-clock time point.
int64_t to_ticks(std::chrono::system_clock::time_point time) noexcept;

namespace writer {

inline constexpr uint64_t kMaxBox32 = 0xFFFFFFFFull;

// The laid-out state of one box: whether it is written, its total size and,
// for a full box, its version and flags.
struct BoxSlot {
  bool present = true;
  uint64_t size = 0;
  uint32_t version = 0;
  uint32_t flags = 0;
};

// One layout pass: the start offset of every box laid out (a later box of
// the same type replaces the entry), the cursor where the next box starts and
// the file size when it is known (it decides between 32- and 64-bit chunk
// offsets).
struct Layout {
  std::map<FourCC, uint64_t> offsets;
  uint64_t cursor = 0;
  std::optional<uint64_t> file_size;

  std::optional<uint64_t> offset(FourCC type) const {
    auto it = offsets.find(type);
    if (it == offsets.end()) return std::nullopt;
    return it->second;
  }
};

// Total size of a box with `payload` bytes after its header: the header is 8
// bytes (12 for a full box) while the total fits in 32 bits, else 16 (20).
constexpr uint64_t box_size(uint64_t payload, bool full) {
  const uint64_t small = payload + (full ? 12 : 8);
  return small <= kMaxBox32 ? small : payload + (full ? 20 : 16);
}

// The header bytes of a box of the given total size.
constexpr uint64_t header_size(uint64_t total, bool full) { return (total <= kMaxBox32 ? 8 : 16) + (full ? 4 : 0); }

// Puts `value` as `width` (1, 2, 4 or 8) bytes, most significant first. A
// span with less room writes nothing, prints the shortage line on standard
// output and fails.
[[nodiscard]] bool write_be(ByteSpan& span, uint64_t value, uint32_t width);
[[nodiscard]] inline bool put8(ByteSpan& s, uint64_t v) { return write_be(s, v, 1); }
[[nodiscard]] inline bool put16(ByteSpan& s, uint64_t v) { return write_be(s, v, 2); }
[[nodiscard]] inline bool put32(ByteSpan& s, uint64_t v) { return write_be(s, v, 4); }
[[nodiscard]] inline bool put64(ByteSpan& s, uint64_t v) { return write_be(s, v, 8); }

// Puts a text byte after byte (each with its own check); no terminator.
[[nodiscard]] bool write_text(ByteSpan& span, const char* text, uint64_t length);

// Puts n zero bytes after one check of n bytes; fails silently.
[[nodiscard]] bool write_zeros(ByteSpan& span, uint64_t n);

[[nodiscard]] bool write_fourcc(ByteSpan& span, FourCC type);

// Size field (the total, or 1 and a 64-bit largesize above 32 bits) and type.
[[nodiscard]] bool write_box_header(ByteSpan& span, uint64_t total, FourCC type);

// Version (below 256) and flags (below 2^24); anything wider fails silently
// and writes nothing.
[[nodiscard]] bool write_full_box_header(ByteSpan& span, uint32_t version, uint32_t flags);

// The box header of a laid-out slot, and for a full box its version and flags.
[[nodiscard]] bool write_slot_header(ByteSpan& span, const BoxSlot& slot, FourCC type, bool full);

}  // namespace writer
}  // namespace vimo::zu::mp4
