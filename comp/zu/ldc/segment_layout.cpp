/*
 * Reads the header of a coded vector and then drives the decoding of its values. read_header tells
 * an all-zero vector from a coded one, finds the coded length and cuts the default groups to it;
 * read_segments then splits that length into segments and reads one technique per segment.
 * read_ldc_field walks the finished layout in the same order and zero-fills what is left. Counts
 * from the stream are checked against the bits left before storage is reserved for them.
 */
#include "comp/zu/ldc/segment_layout.h"

#include <algorithm>

namespace vimo::zu::ldc::decoder {

namespace {

// Fixed codes spend a flag on width 0; otherwise 5 bits hold the width less one, so a stored 7
// means 8 and the range is 1 to 32. Ternary codes have no parameter, and the remaining kinds read
// a 4-bit k.
bool read_code(bitstream::Reader& reader, Code& code) {
  uint32_t kind = 0;
  if (!reader.read_guarded(2, kind)) return false;
  code.technique = kind;
  uint32_t bit = 0;
  switch (kind) {
    case Code::kFixed:
      if (!reader.read_flag(bit)) return false;
      if (bit == 0) {
        code.width = 0;
        return true;
      }
      // A width cut short fails rather than keeping a width from an
      // earlier vector.
      if (!reader.read_guarded(5, code.width)) return false;
      code.width += 1;
      return true;
    case Code::kTernary:
      return true;
    default:
      return reader.read_guarded(4, code.k);
  }
}

// Only the fields of the form just read are set: a dense group leaves the value and run codes as
// they were, so the sparse flag must be looked at first.
bool read_technique(bitstream::Reader& reader, Group& group) {
  uint32_t bit = 0;
  if (!reader.read_flag(bit)) return false;
  group.sparse = static_cast<uint8_t>(bit);
  if (bit == 0) return read_code(reader, group.dense_code);
  if (!reader.read_flag(bit)) return false;
  group.layout = bit;
  return read_code(reader, group.value_code) && read_code(reader, group.run_code);
}

// Shortest technique header of a segment: the flag and a 2-bit kind.
constexpr uint64_t kMinTechniqueBits = 3;

// At least `bits` left (a negative count has none).
bool bits_for(const bitstream::Reader& reader, uint64_t bits) {
  return reader.bits_left >= 0 && bits <= static_cast<uint64_t>(reader.bits_left);
}

// count * each, saturated.
uint64_t times(uint64_t count, uint64_t each) {
  // A saturated product is more than the reader can have left, so an overflowing count fails the
  // check in bits_for instead of wrapping to a small one.
  uint64_t r = 0;
  return __builtin_mul_overflow(count, each, &r) ? ~uint64_t{0} : r;
}

}  // namespace

bool read_field(bitstream::Reader& reader, uint32_t width, uint64_t& out) {
  // A field of width 0 takes no bits from the stream, and its value can only be zero.
  if (width == 0) {
    out = 0;
    return true;
  }
  return reader.read_guarded(width, out);
}

bool read_partition(bitstream::Reader& reader, GroupSizes groups, uint64_t total, uint64_t min_bits_per_part,
                    ::vimo::vector::Dynamic<uint64_t>& parts, uint32_t& width) {
  const uint64_t g = groups.size();
  if (g == 0) return false;
  (void)parts.resize(0);
  uint32_t custom = 0;
  if (g > 1 && !reader.read_flag(custom)) return false;
  if (!custom) {
    if (!bits_for(reader, times(g, min_bits_per_part)) || !parts.reserve(g)) return false;
    for (uint64_t size : groups) (void)parts.push_back(size);
    return true;
  }
  // With two groups, the only split other than the default is one part holding everything, so the
  // flag says it all.
  if (g == 2) return parts.push_back(total);
  const uint32_t f = field_width(g - 1);
  width = f;
  uint64_t m = 0;
  if (!read_field(reader, f, m)) return false;
  m += 1;
  // Checked before reserving, so a few bits cannot ask for a large list. With m = 3 and f = 3, at
  // least 2 * 3 + 3 * 3 = 15 bits must follow.
  if (m > g || !bits_for(reader, times(m - 1, f) + times(m, min_bits_per_part)) || !parts.reserve(m)) return false;
  uint64_t used = 0;
  uint64_t sum = 0;
  // Stops before the last part, which has no count in the stream and takes what is left of total.
  // Groups 8, 8, 16, 32 with a first count of 2 give 16, then total - 16.
  for (uint64_t i = 0; i + 1 < m; ++i) {
    uint64_t c = 0;
    if (!read_field(reader, f, c)) return false;
    c += 1;
    if (c > g - used) return false;  // the groups ran out
    uint64_t length = 0;
    for (uint64_t j = used; j < used + c; ++j) {
      if (__builtin_add_overflow(length, groups[j], &length)) return false;
    }
    used += c;
    if (__builtin_add_overflow(sum, length, &sum)) return false;
    (void)parts.push_back(length);
  }
  if (sum >= total) return false;  // nothing left for the last part
  (void)parts.push_back(total - sum);
  return true;
}

bool read_header(SegmentLayout& layout, bitstream::Reader& reader, uint64_t n, GroupSizes groups) {
  if (groups.empty()) return false;
  if (groups.size() > 1) {
    uint64_t sum = 0;
    for (uint64_t g : groups) {
      if (__builtin_add_overflow(sum, g, &sum)) return false;
    }
    if (sum != n) return false;
  }
  layout.segment_count = 0;
  (void)layout.segments.resize(0);
  uint32_t bit = 0;
  if (!reader.read_flag(bit)) return false;
  layout.coded = static_cast<uint8_t>(bit);
  layout.coded_length = 0;
  layout.limited = 0;
  // With no segments in the layout, read_ldc_field goes straight to filling its output with zeros.
  if (bit == 0) return true;  // all zeros
  if (!reader.read_flag(bit)) return false;
  layout.limited = static_cast<uint8_t>(bit);
  uint64_t length = n;
  if (layout.limited) {
    uint64_t v = 0;
    if (!read_field(reader, field_width(n - 1), v) || v >= n) return false;
    length = v + 1;
    // The groups cut to the coded length.
    (void)layout.scratch.resize(0);
    // Groups 8, 8, 16 cut to length 12 become 8 and 4. They go to scratch because read_partition
    // clears segments while it still reads the groups.
    uint64_t left = length;
    for (uint64_t g : groups) {
      if (left == 0) break;
      const uint64_t take = std::min(g, left);
      if (!layout.scratch.push_back(take)) return false;
      left -= take;
    }
    layout.coded_length = length;
    return read_segments(layout, reader, length, GroupSizes(layout.scratch.data(), layout.scratch.size()));
  }
  layout.coded_length = length;
  return read_segments(layout, reader, length, groups);
}

bool read_segments(SegmentLayout& layout, bitstream::Reader& reader, uint64_t coded_length, GroupSizes groups) {
  // The count stays zero until every technique has been read, so a failed read leaves no segments
  // to decode.
  layout.segment_count = 0;
  if (!read_partition(reader, groups, coded_length, kMinTechniqueBits, layout.segments, layout.width)) return false;
  const uint64_t m = layout.segments.size();
  // Matters for two groups merged into one, which read_partition returns without checking the bits
  // left.
  if (!bits_for(reader, times(m, kMinTechniqueBits)) || !layout.contexts.reserve(m)) return false;
  for (uint64_t i = 0; i < m; ++i) {
    if (!read_technique(reader, layout.contexts[i])) return false;
  }
  layout.segment_count = m;
  return true;
}

}  // namespace vimo::zu::ldc::decoder

namespace vimo::zu::decoder {

bool read_ldc_field(bitstream::Reader& reader, std::span<uint32_t> values, const ldc::decoder::SegmentLayout& layout,
                    bool is_signed) {
  uint64_t at = 0;
  for (uint64_t i = 0; i < layout.segment_count; ++i) {
    const uint64_t length = layout.segments[i];
    // Written as a subtraction because at never exceeds the size, whereas at + length could
    // overflow.
    if (length > values.size() - at) return false;
    if (!ldc::decoder::decode_group(reader, values.subspan(at, length), layout.contexts[i], is_signed)) return false;
    at += length;
  }
  // Zeros past the coded values, which zigzag decoding leaves zeros.
  std::fill(values.begin() + static_cast<std::ptrdiff_t>(at), values.end(), 0u);
  return true;
}

}  // namespace vimo::zu::decoder
