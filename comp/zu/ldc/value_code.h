#pragma once
// The value codes of the LDC coder and the writers of a group's coding
// record. Every writer appends through the schema bit writer (least
// significant bit first) and answers false when a value cannot be written
// with the code or the buffer cannot grow; the bits written before a failure
// stay and the caller discards the result.

#include <cstdint>
#include <span>

#include "comp/zu/schema/bit_writer.h"
#include "core/std/dynamic_vector.h"

namespace vimo::zu::ldc {

// Kind of a value code, 2 bits in the stream.
enum class ValueCode : uint32_t { FixedWidth = 0, TruncatedUnary = 1, Rice = 2, ExpGolomb = 3 };

// One value code with its parameter.
struct CodeChoice {
  uint64_t width = 0;      // FixedWidth: bits per value, 0..32
  uint32_t parameter = 0;  // Rice, ExpGolomb: k, 0..15
  ValueCode kind = ValueCode::FixedWidth;

  friend bool operator==(const CodeChoice&, const CodeChoice&) = default;
};

enum class SparseMode : uint32_t { ZeroRun = 0, RunLevel = 1 };

// How one group of values is coded. The value and run lists of a sparse
// group are derived from the group's values while writing, so the record
// holds only the codes.
struct GroupCoding {
  uint8_t sparse = 0;
  CodeChoice plain;
  SparseMode sparse_mode = SparseMode::ZeroRun;
  CodeChoice values;
  CodeChoice runs;

  friend bool operator==(const GroupCoding&, const GroupCoding&) = default;
};

// Bits needed to write x: 0 for 0.
// Without a branch: the search takes the widths of many small lists, 0
// among them at random, and a branch on 0 went each way by chance (x | 1
// has the width of x but for 0, whose one is taken away).
inline uint32_t bitwidth(uint64_t x) {
  return 64 - static_cast<uint32_t>(__builtin_clzll(x | 1)) - static_cast<uint32_t>(x == 0);
}

// 0, -1, 1, -2, 2 ... -> 0, 1, 2, 3, 4 ...; done in unsigned arithmetic so
// every 32-bit value maps.
inline uint32_t zigzag(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return (u << 1) ^ (0u - (u >> 31));
}

using schema::BitWriter;

// 4 bits of a code parameter (0..15).
[[nodiscard]] bool write_parameter4(uint32_t parameter, BitWriter& writer);
// The parameter of a code (the caller writes the 2-bit kind before it).
[[nodiscard]] bool write_code_choice(const CodeChoice& code, BitWriter& writer);
// The 2-bit kind, then the parameter.
[[nodiscard]] bool write_kind_and_choice(const CodeChoice& code, BitWriter& writer);
// Mode bit, then kind and parameter of the value code and of the run code.
[[nodiscard]] bool write_sparse_header(const GroupCoding& coding, BitWriter& writer);
// The sparse bit and the rest of a group's coding record.
[[nodiscard]] bool write_group_coding(const GroupCoding& coding, BitWriter& writer);

// The grouping of a vector or of a matrix's row groups: the grouped bit,
// left out when a single ungrouped group leaves nothing to say; for a custom
// grouping with a non-zero width, the group count less one and every group's
// merge count less one but the last's, `count_width` and `merge_width` bits
// each. Fails on a width above 64, no groups, a zero merge count or fewer
// merge counts than groups but one.
[[nodiscard]] bool write_group_header(uint8_t grouped, uint64_t group_count, uint64_t count_width, uint64_t merge_width,
                                      std::span<const uint64_t> merge_counts, BitWriter& writer);

// The largest value of a list (0 for none): the longest code a writer
// needs room for, and the list summaries' bound.
[[nodiscard]] uint32_t largest_value(const uint32_t* list, uint64_t n);

// One value with one code.
[[nodiscard]] bool write_value(uint32_t v, const CodeChoice& code, BitWriter& writer);
// Every entry of a list with one code.
[[nodiscard]] bool write_values(std::span<const uint32_t> list, const CodeChoice& code, BitWriter& writer);
// The same for signed values, each zigzag-mapped as it is written.
[[nodiscard]] bool write_signed_values(std::span<const int32_t> list, const CodeChoice& code, BitWriter& writer);
// The values of one group, plain or through its sparse layout.
[[nodiscard]] bool write_group(std::span<const uint32_t> group, const GroupCoding& coding, BitWriter& writer);
// The same for signed values, each zigzag-mapped as it is written.
[[nodiscard]] bool write_signed_group(std::span<const int32_t> group, const GroupCoding& coding, BitWriter& writer);

// Builders of the default group sizes both ends share. The lists are the
// caller's; they are cleared first and fail only when storage cannot grow.
namespace group_sizes {
using List = ::vimo::vector::Dynamic<uint64_t>;
// ceil(n / length) groups of `length`, the last one holding the remainder.
[[nodiscard]] bool split_uniform(List& out, uint64_t n, uint64_t length);
// A copy whose first entry, when above 1, is split into 1 and the rest.
[[nodiscard]] bool assign_split_first(List& out, std::span<const uint64_t> list);
// A first group of min(first, n) (none when 0), then groups of `length`;
// a remainder joins the last group when last / 3 >= remainder, else stands
// alone. Fails when n or length is 0.
[[nodiscard]] bool assign_even(List& out, uint64_t n, uint64_t first, uint64_t length);
}  // namespace group_sizes

}  // namespace vimo::zu::ldc
