/*
 * Turns values into the big-endian bytes of MP4 boxes and system times into MP4 seconds. Numbers,
 * box types and text end up in write_be, which tests the remaining room, stores the bytes and
 * moves the span on. The header writers chain such puts and stop at the first failure, so fields
 * already put stay in the buffer.
 */
#include "comp/zu/mp4/writer/binary.h"

#include <cstdio>
#include <cstring>

namespace vimo::zu::mp4 {
namespace {

// 100-nanosecond ticks between 1904-01-01 and 1970-01-01.
constexpr int64_t kEpochOffsetTicks = 20828448000000000;

}  // namespace

uint64_t to_mp4_time(int64_t ticks) noexcept {
  // Without this test an earlier time would make the sum negative, and the unsigned cast would
  // turn it into a huge value.
  if (ticks < -kEpochOffsetTicks) return 0;
  if (ticks > INT64_MAX - kEpochOffsetTicks) return static_cast<uint64_t>((INT64_MAX - kEpochOffsetTicks)) / 10000000u;
  // Tick 0 gives 20828448000000000 / 10000000 = 2082844800; a started second is dropped.
  return static_cast<uint64_t>(ticks + kEpochOffsetTicks) / 10000000u;
}

int64_t to_ticks(std::chrono::system_clock::time_point time) noexcept {
  return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(time.time_since_epoch())
      .count();
}

uint64_t to_mp4_time(std::chrono::system_clock::time_point time) noexcept { return to_mp4_time(to_ticks(time)); }

namespace writer {
namespace {

void report_shortage(uint64_t left, uint32_t width) {
  std::printf("(buffer.size():%llu)(sizeof(T):%u)\n", static_cast<unsigned long long>(left), width);
  std::fflush(stdout);
}

}  // namespace

bool write_be(ByteSpan& span, uint64_t value, uint32_t width) {
  const uint64_t left = span.size();
  if (left < width) {
    report_shortage(left, width);
    return false;
  }
  // Bits above the width are dropped without notice: 0x12345 at width 2 stores 23 45.
  for (uint32_t i = 0; i < width; ++i) span.begin[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  span.begin += width;
  return true;
}

bool write_text(ByteSpan& span, const char* text, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i)
    if (!put8(span, static_cast<uint8_t>(text[i]))) return false;
  return true;
}

bool write_zeros(ByteSpan& span, uint64_t n) {
  if (span.size() < n) return false;
  // An invalid span may have a null begin, which memset must not receive even for zero bytes.
  if (n != 0) std::memset(span.begin, 0, n);
  span.begin += n;
  return true;
}

bool write_fourcc(ByteSpan& span, FourCC type) { return put32(span, type.value()); }

bool write_box_header(ByteSpan& span, uint64_t total, FourCC type) {
  if (!put32(span, total <= kMaxBox32 ? total : 1) || !write_fourcc(span, type)) return false;
  return total <= kMaxBox32 || put64(span, total);
}

bool write_full_box_header(ByteSpan& span, uint32_t version, uint32_t flags) {
  // Tested before the shift, as version 256 would otherwise lose its top bit and be stored as 0.
  if (version >= 256 || flags >= (1u << 24)) return false;
  return put32(span, uint64_t{version} << 24 | flags);
}

bool write_slot_header(ByteSpan& span, const BoxSlot& slot, FourCC type, bool full) {
  if (!write_box_header(span, slot.size, type)) return false;
  return !full || write_full_box_header(span, slot.version, slot.flags);
}

}  // namespace writer
}  // namespace vimo::zu::mp4
