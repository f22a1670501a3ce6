#pragma once
// Small operations that the transformation processors share on the streams
// of a unit's pool: walking a stream-index bit set, scaling and mixing with
// Q23 gains, re-laying streams with history in front, and gathering the
// sample pointers of a set of streams into one view.

#include <cstdint>
#include <span>

#include "comp/zu/decoder/stream_pool.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::bitset {

// A cursor over a bit set stored as 32-bit words; member (w, b) is the index
// w * 32 + b. next() returns the bit of the next member within the current
// word, or word_count once the set is exhausted; the caller consumes
// word_index * 32 + bit, then adds 1 to bit before calling again.
struct Iterator {
  const uint32_t* words = nullptr;
  uint64_t word_count = 0;
  uint64_t word_index = 0;
  uint32_t bit = 0;

  uint64_t next();
  bool done() const { return word_index >= word_count; }
};

}  // namespace vimo::zu::bitset

namespace vimo::zu::decoder {

// Samples [start, end) of the stream times the gain; false when end < start
// or the stream holds fewer than end samples. Unity touches nothing.
[[nodiscard]] bool scale_stream_q23(AudioStream& stream, int64_t gain, uint64_t start, uint64_t end);
// destination[i] += gain * source[i] for i in [start, end), the gain first
// brought from the source's to the destination's bit depth. Both streams
// must have the same sample count, at least end; two integer streams stay
// integer, otherwise both are made float.
[[nodiscard]] bool mix_stream_q23(AudioStream& destination, AudioStream& source, int64_t gain, uint64_t start,
                                  uint64_t end);

// Writes n copies of value (zeros for either zero) and returns the pointer
// behind the last.
float* fill_or_clear(float* buffer, uint64_t n, float value);

// What a gather hands back: the sample pointers of up to 32 streams of one
// block by slot (a bed's channel ids, or the caller's positions).
struct StreamView {
  static constexpr uint32_t kSlots = 32;
  uint32_t sample_count = 0;
  uint32_t sample_rate = 0;
  StreamPosition position;
  float* samples[kSlots] = {};
  bool valid = false;
};

struct GatherEntry {
  uint64_t stream = 0;
  uint32_t slot = 0;
};

enum class GatherMode : uint32_t {
  Existing = 0,  // used, tagged, 512 samples of history, exactly n samples
  Fresh = 1,     // reused or claimed as float, history 1024, tagged
  Extend = 2,    // history prepended to a used stream, or claimed
  Reset = 3,     // freed first, then as Fresh
};

// The processor's side of a gather: its base rate, its rate factor and the
// bit depth of the streams it creates.
struct GatherSource {
  uint32_t sample_rate = 0;
  uint32_t rate_factor = 1;
  int32_t bit_depth = 0;
};

// The view is valid only when every entry succeeded; entries already handled
// before a failure stay as they were left.
StreamView gather_streams(const GatherSource& source, StreamPool& pool, std::span<const GatherEntry> list, uint32_t n,
                          uint32_t tag, GatherMode mode);

// Copies `count` 32-bit values into 64-bit ones. Ranges that overlap are
// handled too (the values are first moved to the upper half of the target).
void widen_indices(uint64_t* target, const uint32_t* source, uint64_t count);

// A list of 64-bit stream or group indices.
struct IndexList {
  vector::Dynamic<uint64_t> values;

  // The list becomes the given values widened to 64 bits. Growth takes
  // storage from `manager`; false, and the list unchanged, when it cannot.
  [[nodiscard]] bool assign_widened(std::span<const uint32_t> source, const memory::Manager& manager);
};

}  // namespace vimo::zu::decoder

namespace vimo::zu::decoder::pdu::transformation::poc {

// The object decoder's gather: modes Existing, Fresh and Extend as above
// (Reset is refused), and every stream must then hold exactly n samples; each
// leaves with a lead-in of 1024 (an Existing stream's 512 grown by 512) and
// its state word cleared.
StreamView gather_streams(const GatherSource& source, StreamPool& pool, std::span<const GatherEntry> list, uint32_t n,
                          uint32_t tag, GatherMode mode);

}  // namespace vimo::zu::decoder::pdu::transformation::poc
