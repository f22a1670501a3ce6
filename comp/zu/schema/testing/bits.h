#pragma once
// Test helper: the bits of a schema bit writer in stream order as '0' and
// '1', and its bytes.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"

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

// The bits of a chunked writer in stream order.
inline std::string bits_of(const binary::BitWriter& w) {
  std::vector<uint8_t> bytes(w.byte_size());
  if (w.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return "unpackable";
  std::string out;
  for (uint64_t i = 0; i < w.total_bits(); ++i) out += ((bytes[i / 8] >> (i % 8)) & 1) ? '1' : '0';
  return out;
}

// The payload size code of s bits: with d = s - 1 and q = (d >> 8) + 1 =
// 2^n + r, n one-bits, a zero, then d's low 8 bits and r in n + 8 bits.
inline std::string size_code(uint64_t s) {
  const uint64_t d = s - 1, q = (d >> 8) + 1;
  const uint32_t n = static_cast<uint32_t>(std::bit_width(q)) - 1;
  return std::string(n, '1') + "0" + field((d & 0xFF) | ((q - (uint64_t{1} << n)) << 8), n + 8);
}

}  // namespace vimo::zu::schema::testing
