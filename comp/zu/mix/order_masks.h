#pragma once
// Ambisonic orders held by a channel mask, and a check over tables of
// entries grouped in runs.

#include <cstdint>
#include <span>

namespace vimo::zu {

// The channel masks of the ambisonic orders 1 to 4 (first order without W
// and X as 0x5 ... up to 16 channels).
inline constexpr uint32_t kAmbisonicOrderMasks[] = {0x5, 0xF, 0x1FF, 0xFFFF};

// The leading entries of kAmbisonicOrderMasks wholly contained in the mask,
// up to the first that is not.
std::span<const uint32_t> contained_order_masks(uint32_t mask);

// A table of 48-byte entries: six 64-bit words each. Consecutive entries
// with the same first word form a run; an entry is active when its sixth
// word is not zero.
struct EntryTable {
  struct Entry {
    uint64_t words[6];
  };
  uint64_t count = 0;
  const Entry* data = nullptr;

  // True when every run holds an active entry (an empty table included).
  bool every_run_active() const;
};

}  // namespace vimo::zu
