#pragma once
// A matrix of stream-to-stream contributions applied to a copy of a block:
// each entry adds a gained copy of one stream to another, in list order, so
// an entry reads what earlier entries already mixed into its source.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "comp/zu/sasc/scg_plan.h"
#include "v3denc/core/audio/block.h"

namespace vimo::v3denc::v1::task::zu::sasc {

// One step of a stream coding group's plan: source id, destination id, Q23
// gain (0x800000 is unity) and the layer, which mixing does not read.
using DownmixEntry = vimo_zu_sasc_scg_Layer_t;

// Stream index -> the id the downmix entries name it by (absent: none).
using StreamIds = std::map<uint64_t, std::optional<uint64_t>>;

// Q23 gain moved from a source of `source_depth` significant bits to a
// destination of `destination_depth` bits (divided, truncating toward zero,
// or multiplied by the power of two of the difference); nullopt when the
// result does not fit in 64 bits.
[[nodiscard]] std::optional<int64_t> align_gain(int64_t gain, int32_t source_depth, int32_t destination_depth);

// Makes `out` a copy of `in` (samples, range, streams, bit depths, fill
// position) and mixes every entry whose source and destination differ into
// it. Entries naming an id without a stream, or a stream without samples, are
// skipped. False when two mixed streams differ in length or a gain cannot be
// aligned.
//
// With `taken` (which must be `in`), an active stream that no entry names as
// its destination is moved from `in` into `out` instead of copied: `in`
// gets out's old buffer for it, of unspecified samples. Only for a caller
// that is the one reader of `in` in its block and whose producer writes
// every sample of `in` anew for the next one.
template <class S>
[[nodiscard]] bool downmix(const v1::audio::Block<S>& in, v1::audio::Block<S>& out, const DownmixEntry* entries,
                           uint64_t count, const StreamIds& ids, v1::audio::Block<S>* taken = nullptr);

template <class S>
[[nodiscard]] bool downmix(const v1::audio::Block<S>& in, v1::audio::Block<S>& out,
                           const std::vector<DownmixEntry>& entries, const StreamIds& ids) {
  return downmix(in, out, entries.data(), entries.size(), ids);
}

extern template bool downmix<float>(const v1::audio::Block<float>&, v1::audio::Block<float>&, const DownmixEntry*,
                                    uint64_t, const StreamIds&, v1::audio::Block<float>*);
extern template bool downmix<int32_t>(const v1::audio::Block<int32_t>&, v1::audio::Block<int32_t>&, const DownmixEntry*,
                                      uint64_t, const StreamIds&, v1::audio::Block<int32_t>*);

}  // namespace vimo::v3denc::v1::task::zu::sasc
