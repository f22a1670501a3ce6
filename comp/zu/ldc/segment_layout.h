#pragma once
// How one LDC-coded vector is cut into segments, each with its own technique
// context, and the driver that decodes the segments' values into a vector.

#include <cstdint>
#include <span>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/ldc/context_pool.h"
#include "core/std/dynamic_vector.h"

namespace vimo::zu::ldc {

// A counted list of group sizes, supplied by the caller of a decode.
using GroupSizes = std::span<const uint64_t>;

// Bits needed for the values 0 to n - 1 (0 for n of 0 or 1).
inline uint32_t field_width(uint64_t n) { return n <= 1 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(n - 1)); }

}  // namespace vimo::zu::ldc

namespace vimo::zu::ldc::decoder {

struct SegmentLayout {
  SegmentLayout() = default;
  explicit SegmentLayout(memory::Manager manager) : segments(manager), scratch(manager), contexts(std::move(manager)) {}

  uint8_t coded = 0;
  uint64_t coded_length = 0;  // values from here on are zero
  uint8_t limited = 0;
  uint64_t segment_count = 0;
  ::vimo::vector::Dynamic<uint64_t> segments;  // segment lengths
  uint32_t width = 0;                          // width of the segment fields
  ::vimo::vector::Dynamic<uint64_t> scratch;   // the group list cut to the coded length
  ContextPool contexts;                        // one technique context per segment
};

// Reads the coded flag, the coded length and the segments of a vector of n
// values over the caller's groups, which must add up to n when there are
// several (an empty list fails).
[[nodiscard]] bool read_header(SegmentLayout& layout, bitstream::Reader& reader, uint64_t n, GroupSizes groups);
// Reads the segment partition over the groups and the technique header of
// every segment. Counts read from the stream are checked against the groups
// and the bits left before anything is reserved.
[[nodiscard]] bool read_segments(SegmentLayout& layout, bitstream::Reader& reader, uint64_t coded_length,
                                 GroupSizes groups);

// A field of `width` bits; width 0 reads nothing and gives 0.
[[nodiscard]] bool read_field(bitstream::Reader& reader, uint32_t width, uint64_t& out);

// Cuts `total` values into parts over consecutive groups: with more than one
// group a custom bit; custom over more than two groups reads the part count
// and each part's group count in w(g - 1) bits (`width`), the last part
// taking the rest, which must be positive; custom over two groups is one
// part of `total`; otherwise one part per group. Each part must be followed
// by at least `min_bits_per_part` bits; counts are checked against the groups
// and the bits left before anything is reserved.
[[nodiscard]] bool read_partition(bitstream::Reader& reader, GroupSizes groups, uint64_t total,
                                  uint64_t min_bits_per_part, ::vimo::vector::Dynamic<uint64_t>& parts,
                                  uint32_t& width);

}  // namespace vimo::zu::ldc::decoder

namespace vimo::zu::decoder {

// Decodes every segment of the layout with its technique into consecutive
// stretches of `values` (fails when they do not fit), zeroes the rest, and
// with `is_signed` maps every value by the zigzag rule.
[[nodiscard]] bool read_ldc_field(bitstream::Reader& reader, std::span<uint32_t> values,
                                  const ldc::decoder::SegmentLayout& layout, bool is_signed);

}  // namespace vimo::zu::decoder
