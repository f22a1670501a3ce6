/*
 * Adds up the blocks of a unit and compares units by length and rate without rounding. Lengths are
 * kept as fractions, samples over pattern blocks, because ids with alternating sizes have no whole
 * mean block size. Ratios are then reduced to powers of two, and a missing result at any step
 * passes through as "no answer" to compatible() and offset().
 */
#include "comp/zu/decoder/stream_info.h"

#include <bit>

#include "comp/base/zu/block_size.h"

namespace vimo::zu {

// Strips the trailing zero bits of both numbers and compares what remains. 96000 is 375 * 2^8 and
// 48000 is 375 * 2^7, giving 1; 44100 has the odd part 11025 and matches neither.
std::optional<int32_t> rate_ratio_log2(uint64_t a, uint64_t b) {
  // For zero, countr_zero gives 64, and shifting a 64-bit value by 64 is undefined.
  if (a == 0 || b == 0) return std::nullopt;
  const int za = std::countr_zero(a);
  const int zb = std::countr_zero(b);
  if ((a >> za) != (b >> zb)) return std::nullopt;
  return za - zb;
}

}  // namespace vimo::zu

namespace vimo::zu::decoder {

namespace {

// One full cycle of an id's block sizes: their sum and how many blocks it takes.
struct Pattern {
  uint64_t sum = 0;
  uint32_t count = 0;
};

std::optional<Pattern> pattern_of(int32_t id) {
  if (id < 0 || id > StreamInfo::kLargestSizedId) return std::nullopt;
  uint32_t sizes[5];
  uint32_t count = 5;
  // An empty pattern counts as a failure because callers divide by count.
  if (!schema::block_size_pattern(sizes, count, static_cast<uint32_t>(id)) || count == 0) return std::nullopt;
  Pattern p{0, count};
  for (uint32_t i = 0; i < count; ++i) p.sum += sizes[i];
  return p;
}

// Both ratios of two units: of their durations and of their rates.
struct Ratios {
  std::optional<int32_t> length;
  std::optional<int32_t> rate;
};

Ratios ratios(const StreamInfo& a, const StreamInfo& b) {
  const auto da = a.duration();
  // Units of one steady stream have the same duration: it is found once.
  const bool same =
      a.block_size_id == b.block_size_id && a.block_count == b.block_count && a.total_samples == b.total_samples;
  const auto db = same ? da : b.duration();
  if (!da || !db) return {};
  // Cross-multiplying compares the two means without dividing: (da.samples / da.pattern) /
  // (db.samples / db.pattern) equals x / y.
  const unsigned __int128 x = static_cast<unsigned __int128>(da->samples) * db->pattern;
  const unsigned __int128 y = static_cast<unsigned __int128>(db->samples) * da->pattern;
  // Sample counts stay far below 2^56, so the products fit 64 bits; a larger
  // one cannot come from a real stream.
  if ((x >> 64) != 0 || (y >> 64) != 0) return {};
  return {rate_ratio_log2(static_cast<uint64_t>(x), static_cast<uint64_t>(y)),
          rate_ratio_log2(a.sample_rate, b.sample_rate)};
}

}  // namespace

StreamInfo StreamInfo::from_config(const vimo_zu_schema_ConfigHeader_t& header) {
  StreamInfo info;
  info.block_size_id = static_cast<int32_t>(header.block_size_id);
  info.sample_rate = header.sample_rate;
  info.block_size = header.block_size;
  info.block_count = 1;
  // This takes the size stated in the header even for ids with a pattern. Five blocks of id 8
  // stated as 800 add up to 4000 here, while block_samples() gives 4004.
  info.total_samples = header.block_size;
  return info;
}

bool StreamInfo::merge(const StreamInfo& other) {
  if (block_count == 0) {
    *this = other;
    return true;
  }
  // All tests come before the first addition, so a refused merge leaves the record intact.
  if (block_size_id != other.block_size_id || sample_rate != other.sample_rate) return false;
  if (block_size_id == kCustomId && block_size != other.block_size) return false;
  total_samples += other.total_samples;
  block_count += other.block_count;
  return true;
}

std::optional<uint32_t> StreamInfo::id_block_size() const {
  if (block_size_id == kCustomId) return block_size;
  if (block_size_id < 0 || block_size_id > kLargestSizedId) return std::nullopt;
  if (schema::is_alternating_block_size_id(static_cast<uint32_t>(block_size_id))) return std::nullopt;
  return schema::block_size_of_id(static_cast<uint32_t>(block_size_id));
}

std::optional<uint64_t> StreamInfo::block_samples() const {
  if (block_size_id == kCustomId) return uint64_t{block_count} * block_size;
  const auto p = pattern_of(block_size_id);
  if (!p || block_count % p->count != 0) return std::nullopt;
  return uint64_t{block_count} / p->count * p->sum;
}

std::optional<StreamInfo::Duration> StreamInfo::duration() const {
  if (block_size_id == kCustomId) return Duration{total_samples, 1};
  const auto p = pattern_of(block_size_id);
  if (!p) return std::nullopt;
  // The block count need not fill whole patterns: two blocks of id 8 give 8008 / 5, a length that
  // block_samples() would refuse.
  return Duration{p->sum * block_count, p->count};
}

bool StreamInfo::compatible(const StreamInfo& other) const {
  const Ratios r = ratios(*this, other);
  // A unit with twice the samples at twice the rate lasts equally long, so equal exponents are
  // enough.
  return r.length && r.rate && *r.length == *r.rate;
}

std::optional<int32_t> StreamInfo::offset(const StreamInfo& other) const {
  const Ratios r = ratios(*this, other);
  if (!r.length || !r.rate) return std::nullopt;
  return *r.length - *r.rate;
}

}  // namespace vimo::zu::decoder
