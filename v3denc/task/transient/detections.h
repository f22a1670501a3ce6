#pragma once
// Per-stream attack flags of a block: for every active stream one byte per
// sample of the range, 1 where the sample belongs to an attack, else 0.
// Streams are indexed by stream number; an inactive stream has no flags.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "comp/base/time/range.h"
#include "v3denc/task/transient/decision.h"

namespace vimo::v3denc::v1::transient {

struct Detections {
  time::Range range{};
  std::vector<uint64_t> active;               // the selected streams, in order
  std::vector<std::vector<uint8_t>> streams;  // by stream index

  uint64_t length() const { return range.stop > range.start ? static_cast<uint64_t>(range.length()) : 0; }

  // Selects the streams; each listed one is sized to the range (new flags
  // 0), the others lose their flags.
  void set_streams(const std::vector<uint64_t>& list) {
    uint64_t top = 0;
    for (uint64_t s : list) top = std::max(top, s + 1);
    if (streams.size() < top) streams.resize(top);
    for (uint64_t s : active)
      if (std::find(list.begin(), list.end(), s) == list.end()) streams[s].clear();
    active = list;
    for (uint64_t s : active) streams[s].resize(length(), 0);
  }

  // Moves to r: flags of the part both ranges share keep their positions in
  // time, every other flag becomes 0. A range of another rate keeps nothing.
  void set_range(const time::Range& r) {
    const bool overlap =
        r.sample_rate == range.sample_rate && r.start < range.stop && range.start < r.stop && length() > 0;
    const int64_t shift = r.start - range.start;
    const uint64_t n = r.stop > r.start ? static_cast<uint64_t>(r.length()) : 0;
    for (uint64_t s : active) {
      auto& f = streams[s];
      if (!overlap) {
        f.assign(n, 0);
        continue;
      }
      if (shift > 0) {
        f.erase(f.begin(), f.begin() + std::min<int64_t>(shift, static_cast<int64_t>(f.size())));
      } else if (shift < 0) {
        f.insert(f.begin(), static_cast<uint64_t>(-shift), 0);
      }
      f.resize(n, 0);
    }
    range = r;
  }

  // Moves to r for a writer of every flag of every active stream before
  // anything reads them: each is only sized to the range, its flags
  // unspecified until written.
  void set_range_for_overwrite(const time::Range& r) {
    const uint64_t n = r.stop > r.start ? static_cast<uint64_t>(r.length()) : 0;
    for (uint64_t s : active) streams[s].resize(n);
    range = r;
  }

  // The flags of stream s; empty for a stream that is not active.
  std::span<uint8_t> flags_of(uint64_t s) {
    return s < streams.size() ? std::span<uint8_t>(streams[s]) : std::span<uint8_t>();
  }
  std::span<const uint8_t> flags_of(uint64_t s) const {
    return s < streams.size() ? std::span<const uint8_t>(streams[s]) : std::span<const uint8_t>();
  }
};

}  // namespace vimo::v3denc::v1::transient

namespace vimo::v3denc::v1::task::transient {
using ::vimo::v3denc::v1::transient::Decision;
using ::vimo::v3denc::v1::transient::Detections;
}  // namespace vimo::v3denc::v1::task::transient
