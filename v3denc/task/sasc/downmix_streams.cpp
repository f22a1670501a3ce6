/*
 * Mixes streams of an audio block into one another by a list of gained steps, working on the
 * output block alone. downmix first fills the output by copying each stream or swapping its buffer
 * in, then walks the entries in order, looks up both ids with stream_of and scales the gain with
 * align_gain before adding. Since sources are read from the output too, the fill must be complete
 * before the first step.
 */
#include "v3denc/task/sasc/downmix_streams.h"

#include <limits>

#include "v3denc/task/gains/mix_in.h"

namespace vimo::v3denc::v1::task::zu::sasc {

namespace {

// The two overloads let the downmix template pick integer or float mixing by its sample type.
void mix_in(int32_t* d, const int32_t* s, uint32_t n, int64_t g) { gains::mix_in_int(d, s, n, g); }
void mix_in(float* d, const float* s, uint32_t n, int64_t g) { gains::mix_in_float(d, s, n, g); }

// A linear search in ascending stream order: if two streams carry the same id, the lower index
// wins.
std::optional<uint64_t> stream_of(const StreamIds& ids, uint64_t id) {
  for (const auto& [stream, named] : ids)
    if (named && *named == id) return stream;
  return std::nullopt;
}

template <class S>
int32_t depth_of(const v1::audio::Block<S>& b, uint64_t s) {
  // A stream's own depth goes before the depth of the block.
  return b.table[s].stream_bit_depth.value_or(b.bit_depth);
}

}  // namespace

std::optional<int64_t> align_gain(int64_t gain, int32_t source_depth, int32_t destination_depth) {
  const int64_t diff = static_cast<int64_t>(destination_depth) - source_depth;
  // Division, not a right shift, gives the truncation toward zero: -3 over one bit is -1, where a
  // shift would give -2. From 63 bits on the divisor would not fit in int64_t.
  if (diff < 0) return diff <= -63 ? 0 : gain / (int64_t{1} << -diff);
  if (diff >= 63) return gain == 0 ? std::optional<int64_t>(0) : std::nullopt;
  // The factor is at most 2^62 here, so the 128-bit product cannot overflow before the range
  // check.
  const __int128 v = static_cast<__int128>(gain) * (int64_t{1} << diff);
  if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min()) return std::nullopt;
  return static_cast<int64_t>(v);
}

namespace {

// Whether some entry that mixes adds into stream s.
bool is_destination(uint64_t s, const DownmixEntry* entries, uint64_t count, const StreamIds& ids) {
  for (uint64_t k = 0; k < count; ++k) {
    if (entries[k].source_id == entries[k].destination_id) continue;
    // An entry counts even if its source has no stream, which at worst costs a copy that was not
    // needed.
    if (stream_of(ids, entries[k].destination_id) == s) return true;
  }
  return false;
}

}  // namespace

template <class S>
bool downmix(const v1::audio::Block<S>& in, v1::audio::Block<S>& out, const DownmixEntry* entries, uint64_t count,
             const StreamIds& ids, v1::audio::Block<S>* taken) {
  if (taken != nullptr && taken != &in) return false;
  out.range = in.range;
  out.streams = in.streams;
  out.bit_depth = in.bit_depth;
  out.content_end = in.content_end;
  out.table.resize(in.table.size());
  for (size_t i = 0; i < in.table.size(); ++i) {
    out.table[i].active = in.table[i].active;
    out.table[i].stream_bit_depth = in.table[i].stream_bit_depth;
    // A stream that passes unchanged holds the input's very samples.
    if (taken != nullptr && in.table[i].active && !is_destination(i, entries, count, ids)) {
      // A stream that is only a source may be moved as well, because the mixing below reads it
      // from `out`.
      out.table[i].samples.swap(taken->table[i].samples);
      continue;
    }
    out.table[i].samples = in.table[i].samples;  // keeps the capacity
  }
  for (uint64_t k = 0; k < count; ++k) {
    const DownmixEntry& e = entries[k];
    if (e.source_id == e.destination_id) continue;
    const auto src = stream_of(ids, e.source_id);
    const auto dst = stream_of(ids, e.destination_id);
    if (!src || !dst || *src >= out.table.size() || *dst >= out.table.size()) continue;
    auto& from = out.table[*src].samples;
    auto& to = out.table[*dst].samples;
    if (from.empty() || to.empty()) continue;
    // A refusal here or at the gain leaves `out` with the earlier entries already mixed in, and
    // taken streams stay swapped.
    if (from.size() != to.size() || from.size() > std::numeric_limits<uint32_t>::max()) return false;
    const auto gain = align_gain(e.gain, depth_of(out, *src), depth_of(out, *dst));
    if (!gain) return false;
    // With a 16-bit source and a 24-bit destination, gain 0x8000 becomes 0x800000, unity, so a
    // sample of 1000 adds 1000.
    mix_in(to.data(), from.data(), static_cast<uint32_t>(to.size()), *gain);
  }
  return true;
}

template bool downmix<float>(const v1::audio::Block<float>&, v1::audio::Block<float>&, const DownmixEntry*, uint64_t,
                             const StreamIds&, v1::audio::Block<float>*);
template bool downmix<int32_t>(const v1::audio::Block<int32_t>&, v1::audio::Block<int32_t>&, const DownmixEntry*,
                               uint64_t, const StreamIds&, v1::audio::Block<int32_t>*);

}  // namespace vimo::v3denc::v1::task::zu::sasc
