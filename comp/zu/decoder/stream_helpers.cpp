/*
 * Walks bit sets, scales and mixes audio streams, and gathers pool streams into a view of float
 * sample pointers. The gather functions share gather_each(), which calls gather_one() per entry;
 * that finds, claims or extends the stream through the StreamPool methods and stamps it with
 * lead-in and tag. Failures are reported as false, a null pointer or a view that is not valid, and
 * some steps convert a stream's format in place. Index lists are widened from 32 to 64 bits even
 * where source and target overlap.
 */
#include "comp/zu/decoder/stream_helpers.h"

#include "core/std/vector_clones.h"

#include <cstring>

#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/mix/sample_gain.h"

namespace vimo::zu::bitset {

// Returns the next set bit's position within its word, while word_index tells which word. The
// found bit is not stepped over, so the caller must advance bit before the next call. With a word
// of binary 10010 and bit = 2, the shifted word is 100, two zeros are skipped and bit becomes 4.
// When no bit is left, word_index has reached word_count.
uint64_t Iterator::next() {
  // Moving to the next word first keeps the shift below 32, as shifting a 32-bit word by 32 is
  // undefined.
  if (bit == 32) {
    ++word_index;
    bit = 0;
  }
  while (word_index < word_count) {
    const uint32_t w = words[word_index] >> bit;
    if (w != 0) {
      bit += static_cast<uint32_t>(__builtin_ctz(w));
      return bit;
    }
    ++word_index;
    bit = 0;
  }
  return word_index;
}

}  // namespace vimo::zu::bitset

namespace vimo::zu::decoder {

bool scale_stream_q23(AudioStream& stream, int64_t gain, uint64_t start, uint64_t end) {
  // The range is checked ahead of the unity shortcut, so a bad range fails even when nothing would
  // be scaled. The length must fit the 32-bit count below.
  if (end < start || stream.sample_count < end || end - start > 0xFFFFFFFFu) return false;
  if (gain == kQ23Unity) return true;
  const uint32_t count = static_cast<uint32_t>(end - start);
  if (stream.format == AudioStream::kFloat) {
    scale_float_q23(stream.floats() + start, count, gain);
  } else if (stream.format == AudioStream::kInt) {
    scale_int_q23(stream.ints() + start, count, gain);
  }
  return true;
}

bool mix_stream_q23(AudioStream& destination, AudioStream& source, int64_t gain, uint64_t start, uint64_t end) {
  const uint64_t count = destination.sample_count;
  // Both streams must have the same length, so one range check covers both.
  if (source.sample_count != count || count < start || count < end || end < start) return false;
  if (destination.bit_depth < 1 || destination.bit_depth > 32 || source.bit_depth < 1 || source.bit_depth > 32) {
    return false;
  }
  const int64_t g = align_gain_q23(gain, destination.bit_depth, source.bit_depth);
  if (destination.format == AudioStream::kInt && source.format == AudioStream::kInt) {
    mix_in_int_q23(destination.ints() + start, source.ints() + start, end - start, g);
    return true;
  }
  // Unless both are integer, mixing is done in float. This converts the source as well as the
  // destination, and both stay converted afterwards.
  if (!destination.convert_format(AudioStream::kFloat) || !source.convert_format(AudioStream::kFloat)) return false;
  mix_in_float_q23(destination.floats() + start, source.floats() + start, end - start, g);
  return true;
}

// Returns the position after the filled part, so calls can be chained; with n = 0 the buffer is
// not touched.
float* fill_or_clear(float* buffer, uint64_t n, float value) {
  if (n == 0) return buffer;
  if (value == 0.0F) {
    std::memset(buffer, 0, n * sizeof(float));
  } else {
    for (uint64_t i = 0; i < n; ++i) buffer[i] = value;
  }
  return buffer + n;
}

AudioStream* StreamPool::get_or_claim_float(uint64_t index, std::optional<uint64_t> sample_count,
                                            StreamPosition position, std::optional<int32_t> bit_depth,
                                            std::optional<uint32_t> lead_in) {
  AudioStream* s = find_used(index);
  if (s != nullptr) {
    // Values the caller left out are not compared, but the position must match in any case. The
    // conversion comes last in the chain, so a stream that fails a comparison keeps its format.
    if ((sample_count && s->sample_count != *sample_count) || s->position() != position ||
        (lead_in && s->latency != *lead_in) || (bit_depth && s->bit_depth != *bit_depth) ||
        !s->convert_format(AudioStream::kFloat)) {
      return nullptr;
    }
  } else {
    s = claim_zeroed(index, sample_count, position, bit_depth, lead_in.value_or(0), AudioStream::kFloat);
  }
  return s != nullptr && s->format == AudioStream::kFloat ? s : nullptr;
}

// Puts kHistorySamples zeros before a stream's samples. n is the length after that: the old length
// plus the history, or just the history when the stream does not exist yet.
AudioStream* StreamPool::prepend_history(uint64_t index, StreamPosition position, uint64_t n) {
  AudioStream* s = find_used(index);
  if (s == nullptr) {
    s = claim(index, n, position, std::nullopt, 0, AudioStream::kFloat);
    if (s == nullptr || s->sample_count != kHistorySamples) return nullptr;
    std::memset(s->data, 0, kHistorySamples * 4);
    return s;
  }
  // Checked before anything changes: the stream stays as it was on failure.
  const uint64_t m = s->sample_count;
  if (n != m + kHistorySamples || position.rate_divisor == 0) return nullptr;
  if (!s->convert_format(AudioStream::kFloat)) return nullptr;
  if (spare_capacity < n) {
    uint64_t capacity = 0;
    void* fresh = take_buffer(n, capacity);
    if (fresh == nullptr) return nullptr;
    spare = fresh;
    spare_capacity = capacity;
  }
  // The longer version is built in the spare buffer, as the old samples are still needed for the
  // copy.
  auto* out = static_cast<float*>(spare);
  std::memset(out, 0, kHistorySamples * 4);
  if (m > 0) std::memcpy(out + kHistorySamples, s->data, m * 4);
  s->sample_count = n;
  // The lead-in is rescaled to the new divisor, so this must run before rate_divisor is
  // overwritten: 512 at divisor 2 becomes 1024 at divisor 1. The product is formed in 64 bits to
  // avoid overflow.
  s->latency = static_cast<uint32_t>(uint64_t{s->latency} * s->rate_divisor / position.rate_divisor);
  s->rate_divisor = position.rate_divisor;
  s->offset = position.offset;
  // The swap makes the new buffer the stream's own and keeps the old one as the spare.
  std::swap(s->data, spare);
  std::swap(s->capacity, spare_capacity);
  if (spare_capacity < n) {
    const SampleSpan fresh = allocate_zeroed(n);
    if (fresh.data == nullptr) return nullptr;
    spare = fresh.data;
    spare_capacity = fresh.capacity;
  }
  return s;
}

namespace {

constexpr uint32_t kLeadIn = 512;
constexpr uint32_t kGatheredLeadIn = 1024;

AudioStream* gather_one(const GatherSource& source, StreamPool& pool, uint64_t index, uint32_t n, uint32_t tag,
                        GatherMode mode) {
  const StreamPosition pair{source.rate_factor, 0};
  AudioStream* s = nullptr;
  switch (mode) {
    case GatherMode::Existing:
      s = pool.find_used(index);
      // An existing stream must already be complete; it is returned here and so skips the stamping
      // at the end.
      if (s == nullptr || !s->convert_format(AudioStream::kFloat) || s->extra != tag || s->latency != kLeadIn ||
          s->sample_count != n) {
        return nullptr;
      }
      return s;
    case GatherMode::Reset:
      // The slot is given up before the Fresh path looks the index up.
      if (index < pool.slots.size()) pool.slots[index].used = 0;
      [[fallthrough]];
    case GatherMode::Fresh:
      s = pool.get_or_claim_float(index, n, pair, source.bit_depth, std::nullopt);
      if (s == nullptr) return nullptr;
      break;
    case GatherMode::Extend:
      s = pool.find_used(index);
      if (s != nullptr) {
        // This admits a larger n too, but prepend_history() then insists on the exact sum.
        if (!s->convert_format(AudioStream::kFloat) || s->latency != kLeadIn ||
            n < s->sample_count + StreamPool::kHistorySamples) {
          return nullptr;
        }
        s = pool.prepend_history(index, pair, n);
      } else {
        s = pool.claim_zeroed(index, n, pair, source.bit_depth, 0, AudioStream::kFloat);
      }
      if (s == nullptr || s->sample_count < n) return nullptr;
      break;
    default:
      return nullptr;
  }
  s->marker = 0;
  s->latency = kGatheredLeadIn;
  s->extra = tag;
  return s;
}

}  // namespace

namespace {

// Runs `one` on every entry; the view is valid only when all succeeded.
template <typename One>
StreamView gather_each(const GatherSource& source, std::span<const GatherEntry> list, uint32_t n, One&& one) {
  StreamView view;
  view.sample_count = n;
  view.sample_rate = source.sample_rate;
  view.position = {source.rate_factor, 0};
  for (const GatherEntry& e : list) {
    // Checked before the stream is fetched, so an entry with a bad slot leaves the pool alone.
    // Entries handled earlier keep their changes when a later one fails.
    if (e.slot >= StreamView::kSlots) return view;
    AudioStream* s = one(e.stream);
    if (s == nullptr) return view;
    view.samples[e.slot] = s->floats();
  }
  view.valid = true;
  return view;
}

}  // namespace

StreamView gather_streams(const GatherSource& source, StreamPool& pool, std::span<const GatherEntry> list, uint32_t n,
                          uint32_t tag, GatherMode mode) {
  return gather_each(source, list, n, [&](uint64_t index) { return gather_one(source, pool, index, n, tag, mode); });
}

void widen_indices(uint64_t* target, const uint32_t* source, uint64_t count) {
  if (count == 0) return;
  const auto t = reinterpret_cast<uintptr_t>(target);
  const auto s = reinterpret_cast<uintptr_t>(source);
  // True when the two byte ranges overlap; the source takes 4 bytes per element, the target 8.
  if (t < s + count * sizeof(uint32_t) && s < t + count * sizeof(uint64_t)) {
    // With the values in the upper half of the target, writing element i
    // covers only values up to i, which have been read by then.
    auto* upper = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(target) + count * sizeof(uint32_t));
    std::memmove(upper, source, count * sizeof(uint32_t));
    for (uint64_t i = 0; i < count; ++i) {
      // Read before the store, which may cover it. With count = 3 the values sit at bytes 12 to
      // 23; target[1] covers bytes 8 to 15 and thus upper[0], already read, while target[2] covers
      // upper[1] and upper[2] itself.
      const uint32_t v = upper[i];
      target[i] = v;
    }
    return;
  }
  for (uint64_t i = 0; i < count; ++i) target[i] = source[i];
}

bool IndexList::assign_widened(std::span<const uint32_t> source, const memory::Manager& manager) {
  // New storage is filled completely before it replaces the old, so a failed resize leaves the
  // list as it was. When the capacity suffices, the list keeps its own manager and the argument
  // goes unused.
  if (source.size() > values.capacity() || !values.manager()) {
    vector::Dynamic<uint64_t> fresh(manager);
    if (!fresh.resize(source.size())) return false;
    widen_indices(fresh.data(), source.data(), source.size());
    values = std::move(fresh);
    return true;
  }
  if (!values.resize(source.size())) return false;
  widen_indices(values.data(), source.data(), source.size());
  return true;
}

}  // namespace vimo::zu::decoder

namespace vimo::zu::decoder::pdu::transformation::poc {

StreamView gather_streams(const GatherSource& source, StreamPool& pool, std::span<const GatherEntry> list, uint32_t n,
                          uint32_t tag, GatherMode mode) {
  return gather_each(source, list, n, [&](uint64_t index) -> AudioStream* {
    // Refused before gather_one() runs, so the slot is not given up.
    if (mode == GatherMode::Reset) return nullptr;
    AudioStream* s = gather_one(source, pool, index, n, tag, mode);
    // Stricter than gather_one(), which lets a longer stream pass when extending.
    if (s == nullptr || s->sample_count != n) return nullptr;
    // Matters for Existing, which gather_one() returns with a lead-in of 512. Once raised to 1024,
    // the stream no longer passes as Existing.
    s->latency = kGatheredLeadIn;
    s->marker = 0;
    return s;
  });
}

}  // namespace vimo::zu::decoder::pdu::transformation::poc
