#pragma once
// Iteration over the set bits of a channel mask (bit n = channel id n,
// 31 usable bits) in ascending order.

#include <cstdint>

namespace vimo::channel {

inline constexpr uint32_t kMaskEnd = 31;

struct Mask {
  uint32_t bits = 0;
  bool has(uint32_t n) const { return n < kMaskEnd && ((bits >> n) & 1) != 0; }
};

// The lowest set bit at or above `from`; kMaskEnd when none.
inline uint32_t next_channel(uint32_t mask, uint32_t from) {
  if (from >= kMaskEnd) return kMaskEnd;
  const uint32_t rest = (mask & 0x7FFFFFFFu) >> from;
  return rest == 0 ? kMaskEnd : from + static_cast<uint32_t>(__builtin_ctz(rest));
}

struct MaskIterator {
  uint32_t mask = 0;
  uint32_t index = kMaskEnd;

  uint32_t operator*() const { return index; }
  MaskIterator& operator++() {
    index = next_channel(mask, index + 1);
    return *this;
  }
  friend bool operator==(const MaskIterator& a, const MaskIterator& b) { return a.index == b.index; }
};

struct MaskRange {
  explicit MaskRange(uint32_t mask) : first{mask, next_channel(mask, 0)}, last{mask, kMaskEnd} {}
  MaskIterator begin() const { return first; }
  MaskIterator end() const { return last; }
  bool empty() const { return first == last; }

  MaskIterator first;
  MaskIterator last;
};

}  // namespace vimo::channel
