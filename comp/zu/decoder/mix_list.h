#pragma once
// A list of stream-to-stream mixes with Q23 gains (0x800000 = 1.0), applied
// to float stream collections.

#include <cstdint>

#include "comp/zu/stream/streams.h"
#include "core/std/dynamic_vector.h"

namespace vimo::zu {

struct MixEntry {
  uint64_t source = 0;
  uint64_t destination = 0;
  int64_t gain = 0;  // Q23 at the source's bit depth
  uint64_t reserved = 0;
};

struct MixList {
  vector::Dynamic<MixEntry> entries;

  // Mixes every entry's source (found in a) into its destination (found in
  // a, else in b), the gain brought from the source's to the destination's
  // bit depth. Entries whose source equals the destination or whose source
  // is absent are skipped. False for a destination in neither collection, a
  // block-size mismatch, a bit depth outside 1..32 or a stream shorter than
  // its block; entries before the failing one stay applied.
  [[nodiscard]] static bool apply(const MixList& list, streams::details::FloatStreams& a,
                                  streams::details::FloatStreams& b);
};

}  // namespace vimo::zu
