#include "comp/zu/ldc/value_code.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "core/std/vector_clones.h"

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

VIMO_INTEGER_CLONES uint32_t largest_value(const uint32_t* list, uint64_t n) {
  uint32_t top = 0;
  for (uint64_t i = 0; i < n; ++i) top = list[i] > top ? list[i] : top;
  return top;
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

// A list's values as coded: unsigned ones as they stand, signed ones
// zigzag-mapped as they are read (no pass of their own).
inline uint32_t coded(uint32_t v) { return v; }
inline uint32_t coded(int32_t v) { return zigzag(v); }

// The largest coded value of a list, in loops the compiler vectorises.
inline uint32_t top_of(const uint32_t* list, uint64_t n) { return largest_value(list, n); }
// The zigzag map grows with v from 0 up and with -v below 0, so the largest
// coded value is that of the largest value or of the least: two compares a
// lane and no map.
VIMO_INTEGER_CLONES uint32_t top_of(const int32_t* list, uint64_t n) {
  int32_t high = 0;
  int32_t low = 0;
  for (uint64_t i = 0; i < n; ++i) {
    high = list[i] > high ? list[i] : high;
    low = list[i] < low ? list[i] : low;
  }
  return std::max(zigzag(high), zigzag(low));
}

// Bits of the longest code of a list whose largest value is `top`, when
// every value's code is one field (a code's length never falls as its value
// grows); 65 when some value needs more than one field or cannot be coded.
template <ValueCode kKind>
uint32_t longest_field(uint32_t top, const CodeChoice& code) {
  uint64_t field = 0;
  uint32_t n = 0;
  return one_field<kKind>(top, code, field, n) ? n : 65;
}

// The code of v as one_field gives it, for a value known to fit one field:
// `parameter` is the width or k.
template <ValueCode kKind>
inline uint64_t bounded_field(uint32_t v, uint32_t parameter, uint32_t& n) {
  const uint32_t k = parameter;
  if constexpr (kKind == ValueCode::FixedWidth) {
    n = k;
    return v;
  } else if constexpr (kKind == ValueCode::Rice) {
    const auto q = static_cast<uint32_t>(uint64_t{v} >> k);
    n = q + 1 + k;
    return ((uint64_t{1} << q) - 1) | (((uint64_t{v} & ((uint64_t{1} << k) - 1)) << q) << 1);
  } else {
    const uint64_t q = (uint64_t{v} >> k) + 1;
    const uint32_t w = bitwidth(q);
    n = 2 * w - 1 + k;
    const uint64_t low = uint64_t{v} & ((uint64_t{1} << k) - 1);
    const uint64_t suffix = low | ((q - (uint64_t{1} << (w - 1))) << k);
    return ((uint64_t{1} << (w - 1)) - 1) | (suffix << w);
  }
}

// The longest field the byte cursor takes: with fewer than 8 bits left
// over, a field of up to 56 bits still ends inside the 64-bit word.
constexpr uint32_t kCursorField = 56;

// A run's place byte by byte, for a stretch of fields of at most
// kCursorField bits: the word from the byte being filled on, and its bits
// below 8. Each field is ORed in and the word stored whole, then the
// pointer moves past the bytes it filled: no branch on the fields' lengths,
// which no predictor knows, and two steps of the chain a field. The bytes
// past the place stay zero (the word's bits above its fill are zero).
struct ByteCursor {
  uint8_t* start;  // the run's word where the stretch began
  uint8_t* at;
  uint64_t pending;
  uint32_t fill;

  explicit ByteCursor(const BitWriter::Run::Cursor& c) : start(c.at) {
    std::memcpy(c.at, &c.pending, 8);
    at = c.at + (c.fill >> 3);
    pending = c.pending >> (c.fill & 56);
    fill = c.fill & 7;
  }
  // n (0 to kCursorField) bits of v, v below 2^n.
  void append(uint64_t v, uint32_t n) {
    pending |= v << fill;
    fill += n;
    std::memcpy(at, &pending, 8);
    at += fill >> 3;
    pending >>= fill & 56;
    fill &= 7;
  }
  // The run's place as whole words again.
  BitWriter::Run::Cursor cursor() const {
    const auto offset = static_cast<uint64_t>(at - start);
    uint8_t* word = start + (offset & ~uint64_t{7});
    uint64_t bits = 0;
    std::memcpy(&bits, word, 8);
    return {word, bits, static_cast<uint32_t>((offset & 7) * 8 + fill)};
  }
};

// The values of a list whose every code is one field of at most `longest`
// (up to kCursorField) bits, within the room the run has made for them: no
// value needs a check of its own. Fields of two values go as one where any
// two fit, which leaves out half the appends.
template <ValueCode kKind, typename T>
inline ByteCursor put_bounded(const T* v, uint64_t m, uint32_t parameter, uint32_t longest, ByteCursor c) {
  uint64_t i = 0;
  if (2 * longest <= kCursorField) {
    for (; i + 1 < m; i += 2) {
      uint32_t n0 = 0, n1 = 0;
      const uint64_t f0 = bounded_field<kKind>(coded(v[i]), parameter, n0);
      const uint64_t f1 = bounded_field<kKind>(coded(v[i + 1]), parameter, n1);
      c.append(f0 | (f1 << n0), n0 + n1);
    }
  }
  for (; i < m; ++i) {
    uint32_t n = 0;
    const uint64_t f = bounded_field<kKind>(coded(v[i]), parameter, n);
    c.append(f, n);
  }
  return c;
}

// The longest field eight values are coded side by side for: every field
// fits a 32-bit lane and two of them a cursor's field.
constexpr uint32_t kLaneField = kCursorField / 2;

#ifdef VIMO_HAS_AVX2_CHECK
// Eight values' codes side by side, each lane with the steps of
// bounded_field (every field is at most kLaneField bits, so every shift
// stays inside a 32-bit lane); the fields of each two values joined in a
// 64-bit lane, and those of four when `four` (the longest field is then at
// most a quarter of a cursor's field) or when the four fit (see `quads`),
// and appended in order. The last values go one by one.
template <ValueCode kKind, typename T>
[[gnu::target("arch=x86-64-v3")]] ByteCursor put_lanes(const T* v, uint64_t m, uint32_t parameter, bool four,
                                                       ByteCursor c) {
  const __m256i one = _mm256_set1_epi32(1);
  const __m128i k = _mm_cvtsi32_si128(static_cast<int>(parameter));
  const __m256i low_mask = _mm256_set1_epi32(static_cast<int>((uint32_t{1} << (parameter & 31)) - 1));
  const __m256i k_plus_one = _mm256_set1_epi32(static_cast<int>(parameter + 1));
  const __m256i halves = _mm256_set1_epi64x(0xFFFFFFFF);
  alignas(32) uint64_t fields[4];
  alignas(32) uint64_t lengths[4];
  // Where the longest field is too long for fours but the usual one is
  // short (a Rice or Exp-Golomb code of a small parameter: residuals whose
  // few large values set the longest), eight values whose two fours fit a
  // cursor's field each go in two appends, the others in four: the appends
  // are most of the work. A larger parameter's fours mostly do not fit, and
  // the test would only add a branch that goes either way.
  const bool quads = !four && kKind != ValueCode::FixedWidth && 4 * (parameter + 3) <= kCursorField;
  uint64_t i = 0;
  for (; i + 8 <= m; i += 8) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
    if constexpr (std::is_signed_v<T>) x = _mm256_xor_si256(_mm256_slli_epi32(x, 1), _mm256_srai_epi32(x, 31));
    __m256i f;
    __m256i n;
    if constexpr (kKind == ValueCode::FixedWidth) {
      f = x;
      n = _mm256_set1_epi32(static_cast<int>(parameter));
    } else if constexpr (kKind == ValueCode::Rice) {
      const __m256i q = _mm256_srl_epi32(x, k);
      const __m256i ones = _mm256_sub_epi32(_mm256_sllv_epi32(one, q), one);
      const __m256i low = _mm256_and_si256(x, low_mask);
      f = _mm256_or_si256(ones, _mm256_sllv_epi32(low, _mm256_add_epi32(q, one)));
      n = _mm256_add_epi32(q, k_plus_one);
    } else {
      const __m256i q = _mm256_add_epi32(_mm256_srl_epi32(x, k), one);
      // bitwidth(q) from the exponent of q as a float, exact for q below
      // 2^24 (q is at most 2^kLaneField here).
      const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(q)), 23);
      const __m256i w = _mm256_sub_epi32(exponent, _mm256_set1_epi32(126));
      const __m256i top = _mm256_sllv_epi32(one, _mm256_sub_epi32(w, one));
      const __m256i suffix =
          _mm256_or_si256(_mm256_and_si256(x, low_mask), _mm256_sll_epi32(_mm256_sub_epi32(q, top), k));
      f = _mm256_or_si256(_mm256_sub_epi32(top, one), _mm256_sllv_epi32(suffix, w));
      n = _mm256_add_epi32(_mm256_add_epi32(w, w), _mm256_sub_epi32(k_plus_one, _mm256_set1_epi32(2)));
    }
    // Lane 2j + 1's field above lane 2j's.
    const __m256i n_low = _mm256_and_si256(n, halves);
    const __m256i pairs =
        _mm256_or_si256(_mm256_and_si256(f, halves), _mm256_sllv_epi64(_mm256_srli_epi64(f, 32), n_low));
    const __m256i pair_lengths = _mm256_add_epi64(n_low, _mm256_srli_epi64(n, 32));
    if (four || quads) {
      const __m256i joined = _mm256_or_si256(pairs, _mm256_sllv_epi64(_mm256_srli_si256(pairs, 8), pair_lengths));
      const __m256i joined_lengths = _mm256_add_epi64(pair_lengths, _mm256_srli_si256(pair_lengths, 8));
      // Lanes 0 and 2 hold the fours; a four longer than a cursor's field
      // (its bits past 64 lost) goes as its two pairs.
      const bool fit = four || (_mm256_movemask_pd(_mm256_castsi256_pd(
                                    _mm256_cmpgt_epi64(joined_lengths, _mm256_set1_epi64x(kCursorField)))) &
                                5) == 0;
      if (fit) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(fields), joined);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), joined_lengths);
        c.append(fields[0], static_cast<uint32_t>(lengths[0]));
        c.append(fields[2], static_cast<uint32_t>(lengths[2]));
        continue;
      }
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(fields), pairs);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), pair_lengths);
    for (int j = 0; j < 4; ++j) c.append(fields[j], static_cast<uint32_t>(lengths[j]));
  }
  return put_bounded<kKind, T>(v + i, m - i, parameter, kLaneField, c);
}
#endif

// put_bounded of each code kind, built also for processors with the
// variable shifts and bit counts of BMI2 and LZCNT, where each step of a
// code is one instruction that leaves its operands in place; with AVX2 and
// fields of at most kLaneField bits, eight values at a time.
template <ValueCode kKind, typename T>
VIMO_INTEGER_CLONES ByteCursor put_bounded_each(const T* v, uint64_t m, uint32_t parameter, uint32_t longest,
                                                ByteCursor c) {
  return put_bounded<kKind, T>(v, m, parameter, longest, c);
}

template <ValueCode kKind, typename T>
BitWriter::Run::Cursor put_bounded_run(const T* v, uint64_t m, uint32_t parameter, uint32_t longest,
                                       const BitWriter::Run::Cursor& from) {
  const ByteCursor c(from);
#ifdef VIMO_HAS_AVX2_CHECK
  if (longest <= kLaneField && cpu::has_avx2() && cpu::has_bmi2())
    return put_lanes<kKind, T>(v, m, parameter, 4 * longest <= kCursorField, c).cursor();
#endif
  return put_bounded_each<kKind, T>(v, m, parameter, longest, c).cursor();
}

// Every entry of a list with one code, the code chosen once for the list.
// A list whose largest value's code is one field of at most kCursorField
// bits goes through a byte cursor in runs of kBoundedRun values, each after
// one check of the room it needs. The rest gather their fields in a word
// held in a register and hand it to the run 64 bits at a time: the run's
// word lives in memory that its stores may alias, so a put per value
// chained a load and a store of it from one value to the next. Fields go
// low bit first, so a word of several fields is their concatenation: the
// bits are those of a put per value.
template <ValueCode kKind, typename T>
bool put_each(std::span<const T> list, const CodeChoice& code, BitWriter::Run& run) {
  CodeChoice fixed = code;
  fixed.kind = kKind;
  if constexpr (kKind == ValueCode::FixedWidth) {
    if (code.width > 32) return false;
  } else if constexpr (kKind != ValueCode::TruncatedUnary) {
    if (code.parameter > 32) return false;
  }
  if constexpr (kKind != ValueCode::TruncatedUnary) {
    const uint32_t longest = longest_field<kKind>(top_of(list.data(), list.size()), fixed);
    if (longest <= kCursorField) {
      constexpr uint64_t kBoundedRun = 256;
      const uint32_t parameter = kKind == ValueCode::FixedWidth ? static_cast<uint32_t>(code.width) : code.parameter;
      for (uint64_t at = 0; at < list.size(); at += kBoundedRun) {
        const uint64_t n = std::min<uint64_t>(kBoundedRun, list.size() - at);
        // n fields of at most `longest` bits fill at most this many words
        // past the word being filled; a byte cursor stores a word from the
        // last byte it reaches.
        if (!run.reserve((n * longest + 63) / 64 + 1)) return false;
        run.take(put_bounded_run<kKind, T>(list.data() + at, n, parameter, longest, run.cursor()));
      }
      return true;
    }
  }
  uint64_t word = 0;
  uint32_t fill = 0;  // bits in word, below 64
  for (const T x : list) {
    const uint32_t v = coded(x);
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

namespace {

template <typename T>
bool write_each(std::span<const T> list, const CodeChoice& code, BitWriter& writer) {
  if (code.kind == ValueCode::FixedWidth) {
    if (code.width > 32) return false;
    if (code.width == 0) {
      for (const T v : list)
        if (v != 0) return false;
      return true;
    }
  }
  // One loop per code kind, in the order of the kinds' values.
  using PutEach = bool (*)(std::span<const T>, const CodeChoice&, BitWriter::Run&);
  static constexpr PutEach kLoops[] = {&put_each<ValueCode::FixedWidth, T>, &put_each<ValueCode::TruncatedUnary, T>,
                                       &put_each<ValueCode::Rice, T>, &put_each<ValueCode::ExpGolomb, T>};
  const auto kind = static_cast<uint32_t>(code.kind);
  if (kind >= std::size(kLoops)) return false;
  BitWriter::Run run(writer);
  const bool ok = kLoops[kind](list, code, run);
  return run.finish() && ok;
}

}  // namespace

bool write_values(std::span<const uint32_t> list, const CodeChoice& code, BitWriter& writer) {
  return write_each(list, code, writer);
}

bool write_signed_values(std::span<const int32_t> list, const CodeChoice& code, BitWriter& writer) {
  return write_each(list, code, writer);
}

namespace {

// Zero runs become one 0 each, followed by the run's further zeros, except
// a final run of one zero; value(v) and run(v) write one value with the
// group's value and run code.
template <typename T, typename Value, typename Run>
inline bool zero_runs(std::span<const T> group, Value& value, Run& run) {
  const uint64_t m = group.size();
  uint64_t i = 0;
  while (i < m) {
    const uint32_t v = coded(group[i]);
    if (!value(v)) return false;
    ++i;
    if (v != 0) continue;
    uint64_t zeros = 0;
    while (i < m && group[i] == 0) {
      ++zeros;
      ++i;
    }
    if (i == m && zeros == 0) break;  // a final lone zero has no run
    if (!run(static_cast<uint32_t>(zeros))) return false;
  }
  return true;
}

// The zeros before each non-zero value, then the value - 1; a final run of
// zeros once more at the end.
template <typename T, typename Value, typename Run>
inline bool run_levels(std::span<const T> group, Value& value, Run& run) {
  uint32_t zeros = 0;
  for (const T x : group) {
    if (x == 0) {
      ++zeros;
      continue;
    }
    if (!run(zeros) || !value(coded(x) - 1)) return false;
    zeros = 0;
  }
  return zeros == 0 || run(zeros);
}

// What a code takes of a sparse group's fields: the largest value it holds
// (put_value refuses the rest) and its longest code of values up to `top`;
// 65 for a parameter or a kind the code does not have.
struct Reach {
  uint32_t limit = 0;
  uint32_t longest = 65;
};
Reach reach_of(uint32_t top, const CodeChoice& code) {
  switch (code.kind) {
    case ValueCode::FixedWidth:
      if (code.width > 32) return {};
      return {static_cast<uint32_t>((uint64_t{1} << code.width) - 1), static_cast<uint32_t>(code.width)};
    case ValueCode::TruncatedUnary:
      return {2, 2};
    case ValueCode::Rice:
      if (code.parameter > 32) return {};
      return {~0u, longest_field<ValueCode::Rice>(top, code)};
    case ValueCode::ExpGolomb:
      if (code.parameter > 32) return {};
      return {~0u, longest_field<ValueCode::ExpGolomb>(top, code)};
  }
  return {};
}

// bounded_field of a code chosen at run time, the kind checked by reach_of.
inline uint64_t field_of(uint32_t v, const CodeChoice& code, uint32_t& n) {
  switch (code.kind) {
    case ValueCode::FixedWidth:
      return bounded_field<ValueCode::FixedWidth>(v, static_cast<uint32_t>(code.width), n);
    case ValueCode::TruncatedUnary:
      n = v == 0 ? 1 : 2;
      return v == 0 ? 0 : (v == 1 ? 0b01 : 0b11);
    case ValueCode::Rice:
      return bounded_field<ValueCode::Rice>(v, code.parameter, n);
    default:
      return bounded_field<ValueCode::ExpGolomb>(v, code.parameter, n);
  }
}

// The values of a sparse group. Every value is at most the group's largest
// and every run at most its length, and a group of m values has at most 2m
// fields: where the longest code of either is at most kCursorField bits,
// the fields go through a byte cursor after one check of the room (each
// checked only against the largest value its code holds); else value by
// value through the run's checks.
template <typename T>
bool write_sparse(std::span<const T> group, const GroupCoding& coding, BitWriter& writer) {
  BitWriter::Run run(writer);
  const uint64_t m = group.size();
  const bool zero_run = coding.sparse_mode == SparseMode::ZeroRun;
  const Reach values = reach_of(top_of(group.data(), m), coding.values);
  const Reach runs = m > 0xFFFFFFFFu ? Reach{} : reach_of(static_cast<uint32_t>(m), coding.runs);
  const uint32_t longest = std::max(values.longest, runs.longest);
  bool ok = false;
  if (longest <= kCursorField && run.reserve((2 * m * longest + 63) / 64 + 1)) {
    ByteCursor c(run.cursor());
    auto put = [&c](uint32_t v, const CodeChoice& code, uint32_t limit) {
      if (v > limit) return false;
      uint32_t n = 0;
      const uint64_t field = field_of(v, code, n);
      c.append(field, n);
      return true;
    };
    auto value = [&](uint32_t v) { return put(v, coding.values, values.limit); };
    auto run_of = [&](uint32_t v) { return put(v, coding.runs, runs.limit); };
    ok = zero_run ? zero_runs(group, value, run_of) : run_levels(group, value, run_of);
    run.take(c.cursor());
  } else {
    auto value = [&](uint32_t v) { return put_value(v, coding.values, run); };
    auto run_of = [&](uint32_t v) { return put_value(v, coding.runs, run); };
    ok = zero_run ? zero_runs(group, value, run_of) : run_levels(group, value, run_of);
  }
  return run.finish() && ok;
}

}  // namespace

bool write_group(std::span<const uint32_t> group, const GroupCoding& coding, BitWriter& writer) {
  if (!coding.sparse) return write_values(group, coding.plain, writer);
  return write_sparse(group, coding, writer);
}

bool write_signed_group(std::span<const int32_t> group, const GroupCoding& coding, BitWriter& writer) {
  if (!coding.sparse) return write_signed_values(group, coding.plain, writer);
  return write_sparse(group, coding, writer);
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
