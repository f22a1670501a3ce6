#include "comp/zu/ldc/value_code.h"

#include <iterator>

namespace vimo::zu::ldc {

bool write_parameter4(uint32_t parameter, BitWriter& writer) { return writer.write_uint(parameter, 4); }

bool write_code_choice(const CodeChoice& code, BitWriter& writer) {
  switch (code.kind) {
    case ValueCode::FixedWidth:
      if (code.width > 32) return false;
      if (code.width == 0) return writer.write_bit(false);
      return writer.write_bit(true) && writer.write_uint(code.width - 1, 5);
    case ValueCode::TruncatedUnary:
      return true;
    case ValueCode::Rice:
    case ValueCode::ExpGolomb:
      return write_parameter4(code.parameter, writer);
  }
  return false;
}

bool write_kind_and_choice(const CodeChoice& code, BitWriter& writer) {
  return writer.write_uint(static_cast<uint32_t>(code.kind), 2) && write_code_choice(code, writer);
}

bool write_sparse_header(const GroupCoding& coding, BitWriter& writer) {
  return writer.write_uint(static_cast<uint32_t>(coding.sparse_mode), 1) &&
         write_kind_and_choice(coding.values, writer) && write_kind_and_choice(coding.runs, writer);
}

bool write_group_coding(const GroupCoding& coding, BitWriter& writer) {
  if (!writer.write_bit(coding.sparse != 0)) return false;
  return coding.sparse ? write_sparse_header(coding, writer) : write_kind_and_choice(coding.plain, writer);
}

bool write_group_header(uint8_t grouped, uint64_t group_count, uint64_t count_width, uint64_t merge_width,
                        std::span<const uint64_t> merge_counts, BitWriter& writer) {
  if (grouped || group_count != 1) {
    if (!writer.write_bit(grouped != 0)) return false;
  }
  if (grouped && count_width != 0) {
    if (count_width > 64 || merge_width > 64) return false;
    if (group_count == 0 || merge_counts.size() + 1 < group_count ||
        !writer.write_uint(group_count - 1, static_cast<uint32_t>(count_width)))
      return false;
    for (uint64_t i = 0; i + 1 < group_count; ++i) {
      if (merge_counts[i] == 0 || !writer.write_uint(merge_counts[i] - 1, static_cast<uint32_t>(merge_width)))
        return false;
    }
  }
  return true;
}

namespace {

// One value with one code, into either the writer or a run of it.
template <typename Sink>
bool put_value(uint32_t v, const CodeChoice& code, Sink& writer) {
  switch (code.kind) {
    case ValueCode::FixedWidth:
      if (code.width > 32) return false;
      return writer.write_uint(v, static_cast<uint32_t>(code.width));
    case ValueCode::TruncatedUnary:
      // 0 -> "0", 1 -> "10", 2 -> "11".
      if (v > 2) return false;
      return v == 0 ? writer.put(0, 1) : writer.put(v == 1 ? 0b01 : 0b11, 2);
    case ValueCode::Rice:
      if (code.parameter > 32) return false;
      return writer.write_rice(v, code.parameter);
    case ValueCode::ExpGolomb: {
      const uint32_t k = code.parameter;
      if (k > 32) return false;
      const uint64_t q = (uint64_t{v} >> k) + 1;
      const uint32_t n = bitwidth(q);
      const uint32_t suffix_bits = n - 1 + k;
      if (suffix_bits > 32) return false;
      const uint64_t low = k == 0 ? 0 : uint64_t{v} & ((uint64_t{1} << k) - 1);
      const uint64_t suffix = low | ((q - (uint64_t{1} << (n - 1))) << k);
      // n - 1 one-bits and the zero-bit in one field (n - 1 <= 32), and the
      // suffix with them when all fit one word (fields go low bit first).
      const uint64_t prefix = (uint64_t{1} << (n - 1)) - 1;
      if (n + suffix_bits <= 64) return writer.put(prefix | (suffix << n), n + suffix_bits);
      return writer.put(prefix, n) && writer.put(suffix, suffix_bits);
    }
  }
  return false;
}

// The code of v as one field of at most 64 bits, the bits put_value writes
// for it; false when it needs more than one field or is out of the code's
// range (put_value then writes it or refuses it). The parameter is checked
// by the caller.
template <ValueCode kKind>
inline bool one_field(uint32_t v, const CodeChoice& code, uint64_t& field, uint32_t& n) {
  if constexpr (kKind == ValueCode::FixedWidth) {
    n = static_cast<uint32_t>(code.width);
    field = v;
    return (uint64_t{v} >> n) == 0;
  } else if constexpr (kKind == ValueCode::TruncatedUnary) {
    field = v == 0 ? 0 : (v == 1 ? 0b01 : 0b11);
    n = v == 0 ? 1 : 2;
    return v <= 2;
  } else if constexpr (kKind == ValueCode::Rice) {
    const uint32_t k = code.parameter;
    const uint64_t q = uint64_t{v} >> k;
    if (q + 1 + k > 64) return false;
    field = ((uint64_t{1} << q) - 1) | (((uint64_t{v} & ((uint64_t{1} << k) - 1)) << q) << 1);
    n = static_cast<uint32_t>(q + 1 + k);
    return true;
  } else {
    const uint32_t k = code.parameter;
    const uint64_t q = (uint64_t{v} >> k) + 1;
    const uint32_t w = bitwidth(q);
    const uint32_t suffix_bits = w - 1 + k;
    if (suffix_bits > 32 || w + suffix_bits > 64) return false;
    const uint64_t low = uint64_t{v} & ((uint64_t{1} << k) - 1);
    const uint64_t suffix = low | ((q - (uint64_t{1} << (w - 1))) << k);
    field = ((uint64_t{1} << (w - 1)) - 1) | (suffix << w);
    n = w + suffix_bits;
    return true;
  }
}

// Every entry of a list with one code, the code chosen once for the list.
// The fields are gathered in a word held in a register and handed to the
// run 64 bits at a time: the run's word lives in memory that its stores may
// alias, so a put per value chained a load and a store of it from one value
// to the next. Fields go low bit first, so a word of several fields is their
// concatenation: the bits are those of a put per value.
template <ValueCode kKind>
bool put_each(std::span<const uint32_t> list, const CodeChoice& code, BitWriter::Run& run) {
  CodeChoice fixed = code;
  fixed.kind = kKind;
  if constexpr (kKind == ValueCode::FixedWidth) {
    if (code.width > 32) return false;
  } else if constexpr (kKind != ValueCode::TruncatedUnary) {
    if (code.parameter > 32) return false;
  }
  uint64_t word = 0;
  uint32_t fill = 0;  // bits in word, below 64
  for (uint32_t v : list) {
    uint64_t field = 0;
    uint32_t n = 0;
    if (!one_field<kKind>(v, fixed, field, n)) [[unlikely]] {
      if (!run.put(word, fill) || !put_value(v, fixed, run)) return false;
      word = 0;
      fill = 0;
      continue;
    }
    word |= field << fill;
    const uint32_t total = fill + n;
    if (total < 64) {
      fill = total;
      continue;
    }
    // Whole words only: the run's own split then always goes one way.
    if (!run.put(word, 64)) return false;
    word = fill == 0 ? 0 : field >> (64 - fill);
    fill = total - 64;
  }
  return run.put(word, fill);
}

}  // namespace

bool write_value(uint32_t v, const CodeChoice& code, BitWriter& writer) { return put_value(v, code, writer); }

bool write_values(std::span<const uint32_t> list, const CodeChoice& code, BitWriter& writer) {
  if (code.kind == ValueCode::FixedWidth) {
    if (code.width > 32) return false;
    if (code.width == 0) {
      for (uint32_t v : list)
        if (v != 0) return false;
      return true;
    }
  }
  // One loop per code kind, in the order of the kinds' values.
  using PutEach = bool (*)(std::span<const uint32_t>, const CodeChoice&, BitWriter::Run&);
  static constexpr PutEach kLoops[] = {&put_each<ValueCode::FixedWidth>, &put_each<ValueCode::TruncatedUnary>,
                                       &put_each<ValueCode::Rice>, &put_each<ValueCode::ExpGolomb>};
  const auto kind = static_cast<uint32_t>(code.kind);
  if (kind >= std::size(kLoops)) return false;
  BitWriter::Run run(writer);
  const bool ok = kLoops[kind](list, code, run);
  return run.finish() && ok;
}

namespace {

// Zero runs become one 0 each, followed by the run's further zeros, except
// a final run of one zero.
bool write_zero_run(std::span<const uint32_t> group, const GroupCoding& coding, BitWriter::Run& run) {
  const uint64_t m = group.size();
  uint64_t i = 0;
  while (i < m) {
    const uint32_t v = group[i];
    if (!put_value(v, coding.values, run)) return false;
    ++i;
    if (v != 0) continue;
    uint64_t zeros = 0;
    while (i < m && group[i] == 0) {
      ++zeros;
      ++i;
    }
    if (i == m && zeros == 0) break;  // a final lone zero has no run
    if (!put_value(static_cast<uint32_t>(zeros), coding.runs, run)) return false;
  }
  return true;
}

// The zeros before each non-zero value, then the value - 1; a final run of
// zeros once more at the end.
bool write_run_level(std::span<const uint32_t> group, const GroupCoding& coding, BitWriter::Run& run) {
  uint32_t zeros = 0;
  for (uint32_t v : group) {
    if (v == 0) {
      ++zeros;
      continue;
    }
    if (!put_value(zeros, coding.runs, run) || !put_value(v - 1, coding.values, run)) return false;
    zeros = 0;
  }
  return zeros == 0 || put_value(zeros, coding.runs, run);
}

}  // namespace

bool write_group(std::span<const uint32_t> group, const GroupCoding& coding, BitWriter& writer) {
  if (!coding.sparse) return write_values(group, coding.plain, writer);
  BitWriter::Run run(writer);
  const bool ok = coding.sparse_mode == SparseMode::ZeroRun ? write_zero_run(group, coding, run)
                                                            : write_run_level(group, coding, run);
  return run.finish() && ok;
}

namespace group_sizes {

bool split_uniform(List& out, uint64_t n, uint64_t length) {
  if (!out.resize(0)) return false;
  if (length == 0) return n == 0;
  for (uint64_t at = 0; at < n; at += length)
    if (!out.push_back(n - at < length ? n - at : length)) return false;
  return true;
}

bool assign_split_first(List& out, std::span<const uint64_t> list) {
  if (!out.resize(0)) return false;
  for (uint64_t i = 0; i < list.size(); ++i) {
    if (i == 0 && list[0] > 1) {
      if (!out.push_back(1) || !out.push_back(list[0] - 1)) return false;
    } else if (!out.push_back(list[i])) {
      return false;
    }
  }
  return true;
}

bool assign_even(List& out, uint64_t n, uint64_t first, uint64_t length) {
  if (!out.resize(0) || n == 0 || length == 0) return false;
  const uint64_t head = first < n ? first : n;
  if (head != 0 && !out.push_back(head)) return false;
  const uint64_t rest = n - head;
  for (uint64_t i = 0; i < rest / length; ++i)
    if (!out.push_back(length)) return false;
  const uint64_t r = rest % length;
  if (r == 0) return true;
  if (!out.empty() && out.back() / 3 >= r) {
    out.back() += r;
    return true;
  }
  return out.push_back(r);
}

}  // namespace group_sizes

}  // namespace vimo::zu::ldc
