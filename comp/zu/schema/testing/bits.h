#pragma once
// Test helper: the bits of a schema bit writer in stream order as '0' and
// '1', and its bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "comp/zu/schema/bit_writer.h"

namespace vimo::zu::schema::testing {

inline std::string bits_of(const BitWriter& w, uint64_t from = 0) {
  std::string out;
  for (uint64_t i = from; i < w.bit_size(); ++i) out += ((w.data()[i / 8] >> (i % 8)) & 1) ? '1' : '0';
  return out;
}

inline std::vector<uint8_t> bytes_of(const BitWriter& w) { return {w.data(), w.data() + w.byte_size()}; }

// n bits of v in stream order.
inline std::string field(uint64_t v, uint32_t n) {
  std::string out;
  for (uint32_t i = 0; i < n; ++i) out += ((v >> i) & 1) ? '1' : '0';
  return out;
}

}  // namespace vimo::zu::schema::testing
