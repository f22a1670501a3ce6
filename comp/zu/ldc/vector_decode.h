#pragma once
// Decoding one LDC-coded vector: a differential flag, the segment header
// over the caller's grouping and the segments' values, then the sign mapping
// and, for a differential vector, the running sum.

#include <cstdint>
#include <span>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/ldc/segment_layout.h"

namespace vimo::zu::ldc::decoder {

// The caller's default groupings: one for a directly coded vector, one for a
// differentially coded one.
struct GroupLists {
  GroupSizes direct;
  GroupSizes differential;
};

// Reused from vector to vector; only grows.
struct VectorContext {
  VectorContext() = default;
  explicit VectorContext(memory::Manager manager) : layout(std::move(manager)) {}

  uint8_t differential = 0;
  SegmentLayout layout;
};

// Decodes values.size() values. An empty span reads nothing. A differential
// vector is signed whatever `is_signed` says, and summed up after the mapping.
[[nodiscard]] bool decode_vector(bitstream::Reader& reader, VectorContext& context, std::span<int32_t> values,
                                 bool is_signed, const GroupLists& groups);

}  // namespace vimo::zu::ldc::decoder
