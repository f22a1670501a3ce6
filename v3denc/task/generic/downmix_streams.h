#pragma once
// A matrix of stream-to-stream contributions applied to a copy of a block:
// each entry adds a gained copy of one stream to another, in list order, so
// an entry reads what earlier entries already mixed into its source.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "v3denc/core/audio/block.h"

namespace vimo::v3denc::v1::task::zu::sasc {

struct DownmixEntry {
  uint64_t source_id = 0;
  uint64_t destination_id = 0;
  int64_t gain = 0;  // Q23: 0x800000 is unity
};

// Stream index -> the id the downmix entries name it by (absent: none).
using StreamIds = std::map<uint64_t, std::optional<uint64_t>>;

// Q23 gain moved from a source of `source_depth` significant bits to a
// destination of `destination_depth` bits (divided, truncating toward zero,
// or multiplied by the power of two of the difference); nullopt when the
// result does not fit in 64 bits.
std::optional<int64_t> align_gain(int64_t gain, int32_t source_depth, int32_t destination_depth);

// Makes `out` a copy of `in` (samples, range, streams, bit depths, fill
// position) and mixes every entry whose source and destination differ into
// it. Entries naming an id without a stream, or a stream without samples, are
// skipped. False when two mixed streams differ in length or a gain cannot be
// aligned.
template <class S>
bool downmix(const audio::Block<S>& in, audio::Block<S>& out, const std::vector<DownmixEntry>& entries,
             const StreamIds& ids);

extern template bool downmix<float>(const audio::Block<float>&, audio::Block<float>&,
                                    const std::vector<DownmixEntry>&, const StreamIds&);
extern template bool downmix<int32_t>(const audio::Block<int32_t>&, audio::Block<int32_t>&,
                                      const std::vector<DownmixEntry>&, const StreamIds&);

}  // namespace vimo::v3denc::v1::task::zu::sasc
