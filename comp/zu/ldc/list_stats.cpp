#include "comp/zu/ldc/list_stats.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "comp/zu/ldc/value_code.h"
#include "core/std/vector_clones.h"

namespace vimo::zu::ldc {

// The shifted sums of one value are sixteen lanes of per-lane shifts in
// the 32-byte build, which the baseline's 16-byte lanes do not have.
VIMO_INTEGER_CLONES void ListStats::add(uint32_t v) {
  ++m;
  nonzero += v != 0;
  max = v > max ? v : max;
  for (uint32_t k = 0; k <= kMaxK; ++k) rice[k] += v >> k;
  const uint32_t w = bitwidth(v);
  width_sum += w;
  ++width[w];
  ++ones_from[ones_shift(v, w)];
}

namespace {

typedef uint32_t WordLanes __attribute__((vector_size(32)));

// The shifted sums of a list split at bit 16: sums[k] += sum of
// (v & 0xFFFF) >> k for k = 0..15 and sums[16] += sum of v >> 16, so that
// sum of v >> k = (sums[16] << (16 - k)) + sums[k] exactly. Every term is
// below 2^16, so 32-bit lanes take 2^16 of them before they are folded into
// the 64-bit totals. Also the largest value and the count of non-zero ones.
// With every value below 2^Width (Width at most 16) the sums from k = Width
// on, and that of v >> 16, are zero and are left as they are: a list of
// 16-bit residuals is mostly 9 to 13 bits wide, and a third of the lanes'
// work went into adding zeros. With every value below 2^Width for a Width
// from 17 to 24 (24-bit residuals) the vector lanes sum v >> k itself,
// 2^(32 - Width) terms a lane before a fold, without the split's mask and
// high part (the values past the lanes are split as ever: both add up to
// the same sums of v >> k).
template <uint32_t Width>
[[gnu::always_inline]] inline void split_sums_below(const uint32_t* list, uint64_t n, uint64_t* sums, uint32_t& max,
                                                    uint64_t& nonzero) {
  constexpr bool kWhole = Width > 16 && Width <= 24;
  constexpr bool kWide = Width > 24;
  constexpr uint32_t kShifts = Width > 16 ? ListStats::kMaxK + 1 : Width;
  constexpr uint64_t kWidth = sizeof(WordLanes) / sizeof(uint32_t);
  // Terms per lane before a fold.
  constexpr uint64_t kFold = uint64_t{1} << (kWhole ? 32 - Width : 16);
  WordLanes top = {};
  uint64_t nz = 0;
  uint64_t i = 0;
  while (n - i >= kWidth) {
    const uint64_t rounds = std::min<uint64_t>((n - i) / kWidth, kFold);
    WordLanes acc[ListStats::kMaxK + 2] = {};
    WordLanes count = {};
    for (uint64_t r = 0; r < rounds; ++r, i += kWidth) {
      WordLanes v;
      std::memcpy(&v, list + i, sizeof v);
      top = v > top ? v : top;
      count -= static_cast<WordLanes>(v != 0);
      WordLanes low = v;
      if constexpr (kWide) {
        low &= 0xFFFF;
        acc[ListStats::kMaxK + 1] += v >> 16;
      }
#pragma GCC unroll 16
      for (uint32_t k = 0; k < kShifts; ++k) acc[k] += low >> k;
    }
    for (uint32_t k = 0; k < kShifts; ++k)
      for (uint64_t l = 0; l < kWidth; ++l) sums[k] += acc[k][l];
    if constexpr (kWide)
      for (uint64_t l = 0; l < kWidth; ++l) sums[ListStats::kMaxK + 1] += acc[ListStats::kMaxK + 1][l];
    for (uint64_t l = 0; l < kWidth; ++l) nz += count[l];
  }
  uint32_t mx = max;
  for (uint64_t l = 0; l < kWidth; ++l) mx = top[l] > mx ? top[l] : mx;
  for (; i < n; ++i) {
    const uint32_t v = list[i];
    mx = v > mx ? v : mx;
    nz += v != 0;
    sums[ListStats::kMaxK + 1] += v >> 16;
    for (uint32_t k = 0; k <= ListStats::kMaxK; ++k) sums[k] += (v & 0xFFFF) >> k;
  }
  max = mx;
  nonzero += nz;
}

// split_sums_below for lists whose largest value is `widest` bits wide.
VIMO_INTEGER_CLONES void split_sums(const uint32_t* list, uint64_t n, uint32_t widest, uint64_t* sums, uint32_t& max,
                                    uint64_t& nonzero) {
  if (widest <= 10) return split_sums_below<10>(list, n, sums, max, nonzero);
  if (widest <= 12) return split_sums_below<12>(list, n, sums, max, nonzero);
  if (widest <= 14) return split_sums_below<14>(list, n, sums, max, nonzero);
  if (widest <= 16) return split_sums_below<16>(list, n, sums, max, nonzero);
  if (widest <= 24) return split_sums_below<24>(list, n, sums, max, nonzero);
  split_sums_below<32>(list, n, sums, max, nonzero);
}

#ifdef VIMO_HAS_AVX2_CHECK
// The split sums of split_sums from the count of the values that have each
// bit set (bit j of every value adds 2^(j - k) to the sum of v >> k), for
// lists of values below 2^Width, Width from 8 to 24 (the residuals of
// 16- and 24-bit samples): counting the bits costs about a third of summing
// sixteen shifts of every value. The bits of 128 values at a time are added in
// bit-sliced counters (each of the 256 bits of a vector one counter, a
// carry-save adder joining three vectors into their sum and carry bits),
// whose sixteens are counted bit by bit for each 128 and the rest at the
// end: bit b of the bytes of a vector from a byte mask of the vector moved
// up by 7 - b, whose every fourth bit is one byte of the 32-bit lanes. The
// values past the last 128 are counted with zeros after them, which set no
// bit. Neither the largest value nor the count of non-zero values is kept:
// the caller knows both.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline void carry_save(__m256i& high, __m256i& low, __m256i a,
                                                                          __m256i b, __m256i c) {
  const __m256i u = _mm256_xor_si256(a, b);
  high = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(u, c));
  low = _mm256_xor_si256(u, c);
}

// Adds `weight` (a shift) times the count of the set bits of each position
// j below Width of the eight lanes of `slice` to counts[j].
template <uint32_t Width>
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline void add_positions(__m256i slice, uint32_t weight,
                                                                             uint64_t* counts) {
#pragma GCC unroll 8
  for (uint32_t b = 0; b < 8; ++b) {
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(slice, static_cast<int>(7 - b))));
#pragma GCC unroll 4
    for (uint32_t q = 0; q < 4; ++q) {
      if (8 * q + b >= Width) continue;
      counts[8 * q + b] += static_cast<uint64_t>(_mm_popcnt_u32(mask & (0x11111111u << q))) << weight;
    }
  }
}

[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline __m256i load_lanes(const uint32_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The eight vectors of 64 values from `at` into the ones, twos and fours;
// their carry out of the fours in `eights_out`.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline void add_half_block(const uint32_t* at, __m256i& ones,
                                                                              __m256i& twos, __m256i& fours,
                                                                              __m256i& eights_out) {
  __m256i twos_a, twos_b, fours_a, fours_b;
  carry_save(twos_a, ones, ones, load_lanes(at + 0), load_lanes(at + 8));
  carry_save(twos_b, ones, ones, load_lanes(at + 16), load_lanes(at + 24));
  carry_save(fours_a, twos, twos, twos_a, twos_b);
  carry_save(twos_a, ones, ones, load_lanes(at + 32), load_lanes(at + 40));
  carry_save(twos_b, ones, ones, load_lanes(at + 48), load_lanes(at + 56));
  carry_save(fours_b, twos, twos, twos_a, twos_b);
  carry_save(eights_out, fours, fours, fours_a, fours_b);
}

// The sixteen vectors of 128 values from `at` into the counters.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline __m256i add_block(const uint32_t* at, __m256i& ones,
                                                                            __m256i& twos, __m256i& fours,
                                                                            __m256i& eights) {
  __m256i eights_a, eights_b, sixteens;
  add_half_block(at, ones, twos, fours, eights_a);
  add_half_block(at + 64, ones, twos, fours, eights_b);
  carry_save(sixteens, eights, eights, eights_a, eights_b);
  return sixteens;
}

template <uint32_t Width>
[[gnu::target("avx2,popcnt")]] void bit_plane_sums(const uint32_t* list, uint64_t n, uint64_t* sums) {
  static_assert(Width >= 8 && Width <= 24);
  constexpr uint64_t kBlock = 128;
  uint64_t counts[Width] = {};
  __m256i ones = _mm256_setzero_si256();
  __m256i twos = ones, fours = ones, eights = ones;
  uint64_t i = 0;
  for (; i + kBlock <= n; i += kBlock) add_positions<Width>(add_block(list + i, ones, twos, fours, eights), 4, counts);
  if (i < n) {
    alignas(32) uint32_t last[kBlock] = {};
    std::memcpy(last, list + i, (n - i) * sizeof(uint32_t));
    add_positions<Width>(add_block(last, ones, twos, fours, eights), 4, counts);
  }
  add_positions<Width>(ones, 0, counts);
  add_positions<Width>(twos, 1, counts);
  add_positions<Width>(fours, 2, counts);
  add_positions<Width>(eights, 3, counts);
  for (uint32_t k = 0; k <= ListStats::kMaxK; ++k) {
    uint64_t sum = 0;
    for (uint32_t j = k; j < 16 && j < Width; ++j) sum += counts[j] << (j - k);
    sums[k] += sum;
  }
  uint64_t high = 0;
  for (uint32_t j = 16; j < Width; ++j) high += counts[j] << (j - 16);
  sums[ListStats::kMaxK + 1] += high;
}

bool has_avx2_popcnt() {
  static const bool has = cpu::has_avx2() && __builtin_cpu_supports("popcnt") != 0;
  return has;
}

// Below this many values a list of at most 14 bits sums its shifts: the
// counts of one block and the four counters' cost what summing a few dozen
// values does.
constexpr uint64_t kPlanesFrom = 64;

// The split sums of a list whose largest value is `widest` bits wide by
// its bit counts; false (nothing added) where they do not pay or the
// processor has not the instructions. Residuals of 16-bit samples, mostly
// 9 to 14 bits wide, took a shift and an add a bit a value, twice what
// their bit counts take.
bool split_sums_by_bits(const uint32_t* list, uint64_t n, uint32_t widest, uint64_t* sums) {
  if (widest > 24 || (widest <= 14 && n < kPlanesFrom) || !has_avx2_popcnt()) return false;
  if (widest <= 8) {
    bit_plane_sums<8>(list, n, sums);
  } else if (widest <= 12) {
    bit_plane_sums<12>(list, n, sums);
  } else if (widest <= 16) {
    bit_plane_sums<16>(list, n, sums);
  } else {
    bit_plane_sums<24>(list, n, sums);
  }
  return true;
}
#else
bool split_sums_by_bits(const uint32_t*, uint64_t, uint32_t, uint64_t*) { return false; }
#endif

// Counts by bit pattern of the values of a list, in four interleaved copies
// (neighbouring values mostly share their bins, and one copy would chain
// every increment on the one before). Per value v: its bit width, its
// ones_shift, and in `trailing[kind]` its trailing zeros t (32 for 0), by
// what v - 1 changes of the two first: kind 2 for a power of two, 1 for
// another v whose ones_shift equals t, 0 for the rest. Every table is
// indexed by the count itself, so that the copies of neighbouring bins
// are summed in vector lanes.
struct BitCounts {
  static constexpr uint32_t kCopies = 4;
  static constexpr uint32_t kBins = 33;  // counts 0 to 32
  uint32_t width[kCopies][kBins];
  uint32_t ones[kCopies][kBins];
  uint32_t trailing[kCopies][3 * kBins];  // kind kBins + t

  // Bins 0 to size - 1 of a table, its copies summed, added to `out`; the
  // table's first copy at `first`, the others `Stride` entries apart. The
  // copies' sum fits 32 bits: they count at most the list's 2^31 values.
  template <size_t Stride>
  static void fold(const uint32_t* first, uint64_t* out, size_t size) {
    for (size_t b = 0; b < size; ++b) {
      uint32_t sum = 0;
      for (uint32_t c = 0; c < kCopies; ++c) sum += first[c * Stride + b];
      out[b] += sum;
    }
  }
  void fold_width(uint64_t* out, size_t size) const { fold<kBins>(&width[0][0], out, size); }
  void fold_ones(uint64_t* out, size_t size) const { fold<kBins>(&ones[0][0], out, size); }
  void fold_trailing(uint32_t kind, uint64_t* out, size_t size) const {
    fold<3 * kBins>(&trailing[0][kind * kBins], out, size);
  }
};

typedef int32_t IntLanes __attribute__((vector_size(32)));
typedef float FloatLanes __attribute__((vector_size(32)));

// The biased exponent of each lane converted to a float, the lane taken as
// a signed number (only the exponent's bits are kept, so 2^31, the least
// signed number, gives 31 + 127 as its magnitude does); 0 for 0.
// (Results through a reference: a 32-byte vector returned by value changes
// the calling convention with the instruction set.)
[[gnu::always_inline]] inline void lane_exponents(const WordLanes& v, WordLanes& exponents) {
  const FloatLanes f = __builtin_convertvector(reinterpret_cast<const IntLanes&>(v), FloatLanes);
  std::memcpy(&exponents, &f, sizeof exponents);
  exponents = exponents >> 23 & 0xFF;
}

// The same for lanes below 2^31, whose floats have no sign bit to clear.
[[gnu::always_inline]] inline void positive_exponents(const WordLanes& v, WordLanes& exponents) {
  const FloatLanes f = __builtin_convertvector(reinterpret_cast<const IntLanes&>(v), FloatLanes);
  std::memcpy(&exponents, &f, sizeof exponents);
  exponents = exponents >> 23;
}

// The bit width of each lane of y (0 to 32) from `halved`, a number below
// 2^31 with the top bit of y >> 1 and no two neighbouring ones, which lies
// below 4/3 of that bit and so rounds to a float of its exponent: the width
// is that exponent less 125. When halved is 0, y is 0 or 1, its own width:
// the exponent of 0 is 0, less 125 a number past every y in unsigned
// order, and otherwise the width is at most y (2^(w - 1) >= w), so the
// lesser of the two is the width without a compare and a blend.
[[gnu::always_inline]] inline void lane_widths(const WordLanes& y, const WordLanes& halved, WordLanes& widths) {
  WordLanes e;
  positive_exponents(halved, e);
  e -= 125;
  widths = e < y ? e : y;
}

// The three bins of eight values (see count_bits): their bit widths,
// ones_shifts and kind * kBins + trailing zeros. The bit counts come from
// the exponents of floats (see lane_widths): the leading and trailing
// zeros, masks and kinds of one value at a time took as many instructions
// again as the whole of the counting.
[[gnu::always_inline]] inline void lane_bins(const uint32_t* at, WordLanes* bin) {
  WordLanes v;
  std::memcpy(&v, at, sizeof v);
  // The tops of v's runs of ones (bit i set, bit i + 1 clear) share v's
  // top bit; the tops of its runs of zeros below a one (bit i clear, bit
  // i + 1 set) share the top bit of x, the highest zero below v's top,
  // so their width is the ones_shift. Neither has two neighbouring ones.
  const WordLanes above = v >> 1;
  const WordLanes one_tops = v & ~above;
  const WordLanes zero_tops = above & ~v;
  lane_widths(v, one_tops >> 1, bin[0]);
  lane_widths(zero_tops, zero_tops >> 1, bin[1]);
  const WordLanes lowest = v & (0u - v);
  WordLanes e;
  lane_exponents(lowest, e);
  // Zero (exponent 0) lands past every t, as the lesser of the two makes
  // it 32 (written as the lesser, which is one instruction).
  e -= 127;
  const WordLanes past = WordLanes{} + 32;
  const WordLanes t = past < e ? past : e;
  const WordLanes kind = (0u - static_cast<WordLanes>(bin[1] == t)) + (0u - static_cast<WordLanes>(v == lowest));
  static_assert(BitCounts::kBins == 33);
  bin[2] = (kind << 5) + kind + t;
}

// The three bins of one value, as lane_bins gives them.
[[gnu::always_inline]] inline void value_bins(uint32_t v, uint32_t& w, uint32_t& ones, uint32_t& trailing) {
  w = bitwidth(v);
  const uint32_t x = v ^ static_cast<uint32_t>((uint64_t{1} << w) - 1);
  const auto t = static_cast<uint32_t>(__builtin_ctzll(uint64_t{v} | uint64_t{1} << 32));
  const uint32_t lowest = v & (0u - v);
  ones = bitwidth(x);
  const uint32_t kind = static_cast<uint32_t>(x + 1 == lowest) + static_cast<uint32_t>(v == lowest);
  trailing = kind * BitCounts::kBins + t;
}

// The tables are cleared whole, in one call (a few dozen vector stores);
// only the bins that values of bit width up to `widest` reach are folded:
// widths and ones_shifts up to it, trailing zeros below it (a list of
// residuals reaches a third of the table or less, and folding the whole of
// it cost about half as much again as counting 512 values).
// Without a branch: residuals mix zeros, powers of two and the rest at
// random, and a mispredicted branch per value cost more than the counts.
// With x the zero bits of v below its top bit and b its lowest set bit,
// ones_shift equals the trailing zeros t exactly when x is the t low bits
// (x + 1 == b), which a power of two (v == b) satisfies too: the kind is
// the sum of the two. Zero lands at t = 32, a bin no fold reads. The bins
// of eight values at a time are worked out in vector lanes, and only the
// increments go value by value.
[[gnu::always_inline]] inline void count_each(const uint32_t* list, uint64_t n, BitCounts& h) {
  std::memset(&h, 0, sizeof h);
  uint64_t i = 0;
  constexpr uint64_t kLanes = sizeof(WordLanes) / sizeof(uint32_t);
  static_assert(kLanes % BitCounts::kCopies == 0);
  for (; i + kLanes <= n; i += kLanes) {
    WordLanes bin[3];
    lane_bins(list + i, bin);
    uint32_t at[3][kLanes];
    std::memcpy(at, bin, sizeof at);
#pragma GCC unroll 8
    for (uint32_t l = 0; l < kLanes; ++l) {
      const uint32_t c = l % BitCounts::kCopies;
      ++h.width[c][at[0][l]];
      ++h.ones[c][at[1][l]];
      ++h.trailing[c][at[2][l]];
    }
  }
  for (uint32_t l = 0; i < n; ++i, ++l) {
    const uint32_t c = l % BitCounts::kCopies;
    uint32_t w = 0, ones = 0, trailing = 0;
    value_bins(list[i], w, ones, trailing);
    ++h.width[c][w];
    ++h.ones[c][ones];
    ++h.trailing[c][trailing];
  }
}

// Lists up to 23 bits wide count each value's width and ones_shift as one
// bin of a table of both (width * Side + ones_shift, a ones_shift being
// below its value's width; Side 16 up to 15 bits, 24 above), whose rows and
// columns give the two counts: two increments a value where there were
// three, the increments being most of the counting. The rows a list's
// widest value does not reach are neither cleared nor read. A short list
// counts each as before: the table's rows cost what counting a hundred
// values does.
constexpr uint64_t kJointFrom = 128;

template <uint32_t Side>
[[gnu::always_inline]] inline void count_joint(const uint32_t* list, uint64_t n, uint32_t widest, BitCounts& h) {
  constexpr uint64_t kLanes = sizeof(WordLanes) / sizeof(uint32_t);
  constexpr uint32_t kParts = Side / kLanes;  // vectors a row
  static_assert(Side % kLanes == 0 && Side <= 24 && BitCounts::kBins == 33);
  alignas(32) uint32_t joint[BitCounts::kCopies][Side * Side];
  const uint32_t rows = widest + 1;
  // Only what the counts reach is cleared, in vector stores (the
  // compiler's memset of the whole went a word at a time, as many
  // instructions as counting a hundred values): the rows up to the widest,
  // and of each kind's trailing zeros those below it, which a value of
  // that width has, and 32, the bin of 0.
  const WordLanes zero = {};
  for (uint32_t w = 0; w < rows; ++w)
    for (auto& copy : joint)
      for (uint32_t part = 0; part < kParts; ++part) std::memcpy(&copy[w * Side + part * kLanes], &zero, sizeof zero);
  for (auto& copy : h.trailing) {
    for (uint32_t kind = 0; kind < 3; ++kind) {
      for (uint32_t part = 0; part < kParts; ++part)
        std::memcpy(&copy[kind * BitCounts::kBins + part * kLanes], &zero, sizeof zero);
      copy[kind * BitCounts::kBins + 32] = 0;
    }
  }
  uint64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    WordLanes bin[3];
    lane_bins(list + i, bin);
    const WordLanes both = bin[0] * Side + bin[1];
    uint32_t at[2][kLanes];
    std::memcpy(at[0], &both, sizeof at[0]);
    std::memcpy(at[1], &bin[2], sizeof at[1]);
#pragma GCC unroll 8
    for (uint32_t l = 0; l < kLanes; ++l) {
      const uint32_t c = l % BitCounts::kCopies;
      ++joint[c][at[0][l]];
      ++h.trailing[c][at[1][l]];
    }
  }
  for (uint32_t l = 0; i < n; ++i, ++l) {
    const uint32_t c = l % BitCounts::kCopies;
    uint32_t w = 0, ones = 0, trailing = 0;
    value_bins(list[i], w, ones, trailing);
    ++joint[c][w * Side + ones];
    ++h.trailing[c][trailing];
  }
  // Rows to widths, columns to ones_shifts, in the first copy of each
  // table (the others zero up to the widest bin, which the folds read).
  WordLanes columns[kParts] = {};
  for (uint32_t w = 0; w < rows; ++w) {
    WordLanes row[kParts] = {};
    for (uint32_t c = 0; c < BitCounts::kCopies; ++c) {
      for (uint32_t part = 0; part < kParts; ++part) {
        WordLanes lanes;
        std::memcpy(&lanes, &joint[c][w * Side + part * kLanes], sizeof lanes);
        row[part] += lanes;
      }
    }
    WordLanes sum = {};
    for (uint32_t part = 0; part < kParts; ++part) {
      columns[part] += row[part];
      sum += row[part];
    }
    uint32_t total = 0;
    for (uint32_t l = 0; l < kLanes; ++l) total += sum[l];
    h.width[0][w] = total;
  }
  for (uint32_t b = 0; b < rows; ++b) h.ones[0][b] = columns[b / kLanes][b % kLanes];
  for (uint32_t c = 1; c < BitCounts::kCopies; ++c) {
    for (uint32_t part = 0; part < kParts; ++part) {
      std::memcpy(&h.width[c][part * kLanes], &zero, sizeof zero);
      std::memcpy(&h.ones[c][part * kLanes], &zero, sizeof zero);
    }
  }
}

// The counts of a list whose largest value is `widest` bits wide; the
// width and ones_shift tables up to that width only.
VIMO_INTEGER_CLONES void count_bits(const uint32_t* list, uint64_t n, uint32_t widest, BitCounts& h) {
  if (n >= kJointFrom && widest < 16) return count_joint<16>(list, n, widest, h);
  if (n >= kJointFrom && widest < 24) return count_joint<24>(list, n, widest, h);
  count_each(list, n, h);
}

// Folds a list's split sums into `rice`.
void add_rice(std::array<uint64_t, ListStats::kMaxK + 1>& rice, const uint64_t* sums) {
  for (uint32_t k = 0; k <= ListStats::kMaxK; ++k) rice[k] += (sums[ListStats::kMaxK + 1] << (16 - k)) + sums[k];
}

// The first value at or after `from` that is zero (`Zero`) or not zero
// (n when none): the values are looked at a block at a time, as a mask of
// the ones wanted (a loop the compiler vectorises), and the first set bit
// of the first mask that has one is the answer. A scan value by value left
// the branch that ends it to chance, once a run.
template <bool Zero>
[[gnu::always_inline]] inline uint64_t next_where(const uint32_t* list, uint64_t from, uint64_t n) {
  constexpr uint64_t kBlock = 32;
  uint64_t i = from;
  for (; i + kBlock <= n; i += kBlock) {
    uint32_t wanted = 0;
    for (uint32_t b = 0; b < kBlock; ++b) wanted |= static_cast<uint32_t>((list[i + b] == 0) == Zero) << b;
    if (wanted != 0) return i + static_cast<uint64_t>(std::countr_zero(wanted));
  }
  while (i < n && (list[i] == 0) != Zero) ++i;
  return i;
}

// The first zero at or after `from` (n when none).
VIMO_INTEGER_CLONES uint64_t next_zero(const uint32_t* list, uint64_t from, uint64_t n) {
  return next_where<true>(list, from, n);
}

// The least value of a list, in a loop the compiler vectorises.
VIMO_INTEGER_CLONES uint32_t least(const uint32_t* list, uint64_t n) {
  uint32_t mn = ~0u;
  for (uint64_t i = 0; i < n; ++i) mn = list[i] < mn ? list[i] : mn;
  return mn;
}

// Lists whose values all lie within 2^kSmallWidth of their least (quantised
// spectra from zero, their scale factors around the block's step) are
// counted value by value into a table and their sums made from its bins:
// one increment per value instead of the shifted sums and the three
// bit-pattern counts, which cost several times as much. The counts are the
// same sums, so the statistics are identical.
constexpr uint32_t kSmallWidth = 5;
constexpr uint32_t kSmallValues = 1u << kSmallWidth;

struct SmallCounts {
  static constexpr uint32_t kCopies = 4;  // as BitCounts: no chain of increments on one bin
  uint32_t bins[kCopies][kSmallValues];
};

// Counts of low + b into counts[b] for every b of the table (zero past the
// list's largest value), so that the bins are read out in a loop of fixed
// length, whose end is no branch to guess; `Offset` false when low is 0
// (most lists: no subtraction per value).
// Counts of the values of a list whose bins are all below `Bins`, by
// comparing each vector of values with every bin from 1 up (bin 0 takes
// the rest): a list of a few distinct values (a spectrum's high bands,
// mostly zeros and ones) hit the same bin value after value, and each
// increment there waited on the one before.
template <uint32_t Bins, bool Offset>
[[gnu::always_inline]] inline void count_by_comparison(const uint32_t* list, uint64_t n, uint32_t low,
                                                       uint64_t* counts) {
  constexpr uint64_t kWidth = sizeof(WordLanes) / sizeof(uint32_t);
  WordLanes acc[Bins] = {};
  uint64_t i = 0;
  // 32-bit lanes: a list comes in parts of at most 2^31 values.
  for (; i + kWidth <= n; i += kWidth) {
    WordLanes v;
    std::memcpy(&v, list + i, sizeof v);
    if constexpr (Offset) v -= low;
#pragma GCC unroll 8
    for (uint32_t b = 1; b < Bins; ++b) acc[b] -= static_cast<WordLanes>(v == b);
  }
  uint64_t tail[Bins] = {};
  for (; i < n; ++i) {
    const uint32_t v = Offset ? list[i] - low : list[i];
    for (uint32_t b = 1; b < Bins; ++b) tail[b] += v == b;
  }
  uint64_t others = 0;
  for (uint32_t b = 1; b < Bins; ++b) {
    uint64_t total = tail[b];
    for (uint64_t l = 0; l < kWidth; ++l) total += acc[b][l];
    counts[b] = total;
    others += total;
  }
  counts[0] = n - others;
  for (uint32_t b = Bins; b < kSmallValues; ++b) counts[b] = 0;
}

template <bool Offset>
[[gnu::always_inline]] inline void count_from(const uint32_t* list, uint64_t n, uint32_t low, uint32_t values,
                                              SmallCounts& h, uint64_t* counts) {
  // Long lists of at most four or eight distinct values are counted by
  // comparison.
  constexpr uint64_t kCompared = 64;
  if (n >= kCompared && values <= 4) return count_by_comparison<4, Offset>(list, n, low, counts);
  if (n >= kCompared && values <= 8) return count_by_comparison<8, Offset>(list, n, low, counts);
  auto bin = [low](uint32_t v) { return Offset ? v - low : v; };
  // Short lists (a spectrum's low bands) count into one copy: their few
  // increments chain little, and clearing and folding the other copies
  // would cost more than the counting. The table has a fixed size, which
  // clears in a few vector stores.
  constexpr uint64_t kShort = 32;
  if (n < kShort) {
    uint32_t bins[kSmallValues] = {};
    for (uint64_t i = 0; i < n; ++i) ++bins[bin(list[i])];
    for (uint32_t v = 0; v < kSmallValues; ++v) counts[v] = bins[v];
    return;
  }
  h = SmallCounts{};
  uint64_t i = 0;
  for (; i + SmallCounts::kCopies <= n; i += SmallCounts::kCopies) {
#pragma GCC unroll 4
    for (uint32_t c = 0; c < SmallCounts::kCopies; ++c) ++h.bins[c][bin(list[i + c])];
  }
  for (uint32_t c = 0; i < n; ++i, ++c) ++h.bins[c][bin(list[i])];
  for (uint32_t v = 0; v < kSmallValues; ++v) {
    uint64_t total = 0;
    for (uint32_t c = 0; c < SmallCounts::kCopies; ++c) total += h.bins[c][v];
    counts[v] = total;
  }
}

// `values`: the list's values lie from low to low + values - 1.
VIMO_INTEGER_CLONES void count_small(const uint32_t* list, uint64_t n, uint32_t low, uint32_t values, SmallCounts& h,
                                     uint64_t* counts) {
  if (low == 0)
    count_from<false>(list, n, 0, values, h, counts);
  else
    count_from<true>(list, n, low, values, h, counts);
}

// Adds `count` values v to the sums, as `add` does for each.
void add_counted(ListStats& s, uint32_t v, uint64_t count) {
  const uint32_t w = bitwidth(v);
  for (uint32_t k = 0; k < w && k <= ListStats::kMaxK; ++k) s.rice[k] += count * (v >> k);
  s.width_sum += count * w;
  s.width[w] += count;
  s.ones_from[ones_shift(v, w)] += count;
}

// Adds counts[b] values b - Less for each b from Less below Bins (a bin
// past the list's largest value counts nothing, and none is counted from
// Bins on), as
// add_counted does bin by bin, from the counts at or above each value
// (the suffix sums): v >> k is the number of multiples j 2^k from 2^k to v,
// so the shifted sums are sums of suffix sums at the multiples of 2^k, the
// widths' sum those at the powers of two; a width's count is the difference
// of the sums at its two powers, and the values whose ones_shift is at most
// s are those whose v >> s is all ones (or zero), a few ranges of values
// each. No branch and no loop whose end moves with the list's largest value:
// a spectrum's small lists hold a few values each, and the loop over their
// bins was most of their cost.
template <uint32_t Less, uint32_t Bins = kSmallValues>
void add_small_table(ListStats& s, const uint64_t* counts) {
  static_assert(std::has_single_bit(Bins) && Bins <= kSmallValues);
  constexpr uint32_t kWidth = std::bit_width(Bins) - 1;
  // at[v]: the values v or above, 0 past the table.
  uint64_t at[Bins + 1];
  at[Bins] = 0;
  uint64_t above = 0;
#pragma GCC unroll 32
  for (uint32_t i = 0; i < Bins; ++i) {
    const uint32_t v = Bins - 1 - i;
    if (v + Less < Bins) above += counts[v + Less];
    at[v] = above;
  }
  // Shifted sums, from the widest shift down: each adds the multiples of
  // 2^k that are not multiples of 2^(k + 1).
  uint64_t rice[kWidth];
  uint64_t sum = 0;
#pragma GCC unroll 5
  for (uint32_t i = 0; i < kWidth; ++i) {
    const uint32_t k = kWidth - 1 - i;
#pragma GCC unroll 16
    for (uint32_t x = uint32_t{1} << k; x < Bins; x += uint32_t{2} << k) sum += at[x];
    rice[k] = sum;
  }
  for (uint32_t k = 0; k < kWidth; ++k) s.rice[k] += rice[k];
  uint64_t width_sum = 0;
  s.width[0] += at[0] - at[1];
#pragma GCC unroll 5
  for (uint32_t w = 1; w <= kWidth; ++w) {
    const uint32_t from = uint32_t{1} << (w - 1);
    width_sum += at[from];
    s.width[w] += at[from] - at[2 * from];
  }
  s.width_sum += width_sum;
  // The values whose ones_shift is s or less: v >> s is 0, 1, 3, 7 ...
  uint64_t below = 0;
#pragma GCC unroll 6
  for (uint32_t shift = 0; shift <= kWidth; ++shift) {
    uint64_t upto = 0;
#pragma GCC unroll 6
    for (uint32_t ones = 0; (ones << shift) < Bins; ones = 2 * ones + 1) {
      const uint32_t end = (ones + 1) << shift;
      upto += at[ones << shift] - (end < Bins ? at[end] : 0);
    }
    s.ones_from[shift] += upto - below;
    below = upto;
  }
}

// Bit width and ones_shift of each value below kSmallValues.
struct SmallBits {
  uint8_t width;
  uint8_t ones;
};
constexpr std::array<SmallBits, kSmallValues> kSmallBits = [] {
  std::array<SmallBits, kSmallValues> table{};
  for (uint32_t v = 0; v < kSmallValues; ++v) {
    const auto w = static_cast<uint32_t>(std::bit_width(v));
    const uint32_t mask = (1u << w) - 1;
    table[v] = {static_cast<uint8_t>(w), static_cast<uint8_t>(std::bit_width(~v & mask))};
  }
  return table;
}();

// Adds one value as ListStats::add does, a small one from the table: its
// shifted sums past kSmallWidth - 1 are zero.
[[gnu::always_inline]] inline void add_value(ListStats& s, uint32_t v) {
  if (v >= kSmallValues) {
    s.add(v);
    return;
  }
  ++s.m;
  s.nonzero += v != 0;
  s.max = v > s.max ? v : s.max;
  for (uint32_t k = 0; k < kSmallWidth; ++k) s.rice[k] += v >> k;
  const SmallBits bits = kSmallBits[v];
  s.width_sum += bits.width;
  ++s.width[bits.width];
  ++s.ones_from[bits.ones];
}

// add_lists for a list of values from `low` to `mx`, less than
// kSmallValues apart; `Offset` false when low is 0.
template <bool Offset>
void add_small_lists(std::span<const uint32_t> list, uint32_t low, uint32_t mx, ListStats& plain,
                     ListStats* nonzero_less) {
  if constexpr (!Offset) low = 0;
  SmallCounts h;
  uint64_t counts[kSmallValues];  // of low + b at b
  const uint32_t values = mx - low + 1;
  if constexpr (Offset)
    count_small(list.data(), list.size(), low, values, h, counts);
  else
    count_small(list.data(), list.size(), 0, values, h, counts);
  // Every field is a sum (or the largest value): added in place.
  const uint64_t nonzero = list.size() - (low == 0 ? counts[0] : 0);
  plain.m += list.size();
  plain.nonzero += nonzero;
  plain.max = std::max(plain.max, mx);
  if constexpr (!Offset) {
    // A list of at most eight values reads the first eight bins only.
    if (values <= 8)
      add_small_table<0, 8>(plain, counts);
    else
      add_small_table<0>(plain, counts);
  } else {
    for (uint32_t b = 0; b < values; ++b)
      if (counts[b] != 0) add_counted(plain, low + b, counts[b]);
  }
  if (nonzero_less != nullptr) {
    ListStats& q = *nonzero_less;
    // The ones become zeros.
    const uint64_t ones = low <= 1 && mx >= 1 ? counts[1 - low] : 0;
    q.m += nonzero;
    q.nonzero += nonzero - ones;
    q.max = std::max(q.max, mx == 0 ? 0 : mx - 1);
    if constexpr (!Offset) {
      if (values <= 8)
        add_small_table<1, 8>(q, counts);
      else
        add_small_table<1>(q, counts);
    } else {
      for (uint32_t b = low == 0 ? 1 : 0; b < values; ++b)
        if (counts[b] != 0) add_counted(q, low + b - 1, counts[b]);
    }
  }
}

// The first non-zero value at or after `from` (n when none).
VIMO_INTEGER_CLONES uint64_t next_nonzero(const uint32_t* list, uint64_t from, uint64_t n) {
  return next_where<false>(list, from, n);
}

}  // namespace

void ListStats::add_list(std::span<const uint32_t> list, bool minus_one) {
  ListStats plain;
  ListStats less;
  add_lists(list, plain, minus_one ? &less : nullptr);
  merge(minus_one ? less : plain);
}

VIMO_INTEGER_CLONES void ListStats::add_lists(std::span<const uint32_t> list, ListStats& plain,
                                              ListStats* nonzero_less) {
  // A list of a few values (a short window's narrow groups, the gaps of a
  // sparse group) is added value by value: counting into a table and
  // summing its bins cost several hundred instructions whatever the
  // length, a value a few dozen.
  constexpr uint64_t kFew = 8;
  if (list.size() <= kFew) {
    for (const uint32_t v : list) {
      add_value(plain, v);
      if (nonzero_less != nullptr && v != 0) add_value(*nonzero_less, v - 1);
    }
    return;
  }
  // The counters are 32 bits wide: a longer list goes in parts.
  constexpr uint64_t kPart = uint64_t{1} << 31;
  for (uint64_t at = 0; at < list.size(); at += kPart) {
    const std::span<const uint32_t> part = list.subspan(at, std::min<uint64_t>(kPart, list.size() - at));
    const uint64_t n = part.size();
    const uint32_t top = largest_value(part.data(), n);
    if (top < kSmallValues) {
      add_small_lists<false>(part, 0, top, plain, nonzero_less);
      continue;
    }
    // A list whose first value is far below its largest is wide (residuals
    // mostly are): only the others are looked at for their least.
    if (top - part[0] < kSmallValues) {
      if (const uint32_t low = least(part.data(), n); top - low < kSmallValues) {
        add_small_lists<true>(part, low, top, plain, nonzero_less);
        continue;
      }
    }
    uint64_t sums[kMaxK + 2] = {};
    uint32_t mx = top;
    uint64_t nz = 0;
    // The bit counts leave the largest value (top) and the count of
    // non-zero values (those of width above 0) to the caller.
    const bool by_bits = split_sums_by_bits(part.data(), n, bitwidth(top), sums);
    if (!by_bits) {
      mx = 0;
      split_sums(part.data(), n, bitwidth(top), sums, mx, nz);
    }
    BitCounts h;
    const uint32_t widest = bitwidth(mx);
    count_bits(part.data(), n, widest, h);
    ListStats p;
    p.m = n;
    p.max = mx;
    add_rice(p.rice, sums);
    h.fold_width(p.width.data(), widest + 1);
    h.fold_ones(p.ones_from.data(), widest + 1);
    if (by_bits) nz = n - p.width[0];
    p.nonzero = nz;
    for (uint32_t w = 1; w <= widest; ++w) p.width_sum += p.width[w] * w;
    if (nonzero_less != nullptr) {
      // v - 1 of the non-zero values, from the same counts: (v - 1) >> k is
      // (v >> k) - 1 exactly when the k low bits of v are zero; a power of
      // two 2^t loses its top bit and has no zero bit left (width t,
      // ones_shift 0); another v with ones_shift s equal to its trailing
      // zeros t has bits t and above all ones up to the top, and v - 1 a
      // zero at bit t (ones_shift t + 1); every other v keeps both.
      uint64_t powers[32] = {};
      h.fold_trailing(2, powers, widest);
      uint64_t same[33] = {};
      h.fold_trailing(1, same, widest);
      uint64_t zeros_by[32] = {};  // the non-zero values by trailing zeros
      for (uint32_t kind = 0; kind < 3; ++kind) h.fold_trailing(kind, zeros_by, widest);
      const uint64_t zeros = n - nz;
      ListStats q;
      q.m = nz;
      q.nonzero = nz - powers[0];
      q.max = mx == 0 ? 0 : mx - 1;
      uint64_t aligned = 0;  // non-zero values with at least k low zero bits
      for (uint32_t k = 32; k-- > 0;) {
        aligned += zeros_by[k];
        if (k <= kMaxK) q.rice[k] = p.rice[k] - aligned;
      }
      uint64_t all_powers = 0;
      for (uint32_t t = 0; t < 32; ++t) all_powers += powers[t];
      // Only a power of two loses a bit of its width.
      q.width_sum = p.width_sum - all_powers;
      for (uint32_t b = 0; b < 33; ++b) {
        q.width[b] = p.width[b] - (b == 0 ? zeros : 0) - (b >= 1 ? powers[b - 1] : 0) + (b < 32 ? powers[b] : 0);
        q.ones_from[b] = p.ones_from[b] - (b == 0 ? zeros - all_powers : 0) - (b < 32 ? same[b] + powers[b] : 0) +
                         (b >= 1 ? same[b - 1] : 0);
      }
      nonzero_less->merge(q);
    }
    plain.merge(p);
  }
}

VIMO_INTEGER_CLONES void ListStats::merge(const ListStats& o) {
  m += o.m;
  nonzero += o.nonzero;
  max = o.max > max ? o.max : max;
  width_sum += o.width_sum;
  // The other's counts above the width of its largest value are zero (no
  // value is wider, no ones_shift exceeds its value's width, and v >> k is
  // zero from k = width on): most lists are narrow, and adding zeros is
  // all the rest of the loops would do.
  if (o.max < kNarrowLimit) {
    // A narrow one's counts are added in a fixed number, without a loop
    // whose end moves with the width from call to call.
    for (uint32_t k = 0; k < kNarrow; ++k) {
      rice[k] += o.rice[k];
      width[k] += o.width[k];
      ones_from[k] += o.ones_from[k];
    }
    return;
  }
  const uint32_t top = bitwidth(o.max);
  for (uint32_t k = 0; k < top && k <= kMaxK; ++k) rice[k] += o.rice[k];
  for (uint32_t w = 0; w <= top; ++w) {
    width[w] += o.width[w];
    ones_from[w] += o.ones_from[w];
  }
}

VIMO_INTEGER_CLONES void ListStats::assign_sum(const ListStats& a, const ListStats& b) {
  // Whole tables when this one or either summand is wide (what this one
  // held past the narrow counts is overwritten), else the narrow counts
  // alone: past them all three are zero. Loops of a fixed length, which
  // cost less than ones cut at the widest value's width, in 32-byte lanes
  // where the processor has them.
  const bool wide = (max | a.max | b.max) >= kNarrowLimit;
  m = a.m + b.m;
  nonzero = a.nonzero + b.nonzero;
  width_sum = a.width_sum + b.width_sum;
  max = a.max > b.max ? a.max : b.max;
  if (wide) {
    for (uint32_t k = 0; k <= kMaxK; ++k) rice[k] = a.rice[k] + b.rice[k];
    for (uint32_t w = 0; w < width.size(); ++w) {
      width[w] = a.width[w] + b.width[w];
      ones_from[w] = a.ones_from[w] + b.ones_from[w];
    }
    return;
  }
  for (uint32_t k = 0; k < kNarrow; ++k) {
    rice[k] = a.rice[k] + b.rice[k];
    width[k] = a.width[k] + b.width[k];
    ones_from[k] = a.ones_from[k] + b.ones_from[k];
  }
}

uint64_t ListStats::exp_golomb_widths(uint32_t k) const {
  uint64_t s = 0;
  for (uint32_t w = k + 1; w < width.size(); ++w) s += width[w] * (w - k);
  for (uint32_t t = 0; t <= k && t < ones_from.size(); ++t) s += ones_from[t];
  return s;
}

std::array<uint64_t, ListStats::kMaxK + 1> ListStats::exp_golomb_widths_each() const {
  // From k to k + 1 every value wider than k + 1 loses a bit of its excess
  // width and the values whose ones_shift is k + 1 gain their extra bit.
  uint64_t excess = width_sum;    // sum over w > k of width[w] (w - k)
  uint64_t wider = m - width[0];  // count of the values wider than k
  uint64_t ones = ones_from[0];
  std::array<uint64_t, kMaxK + 1> each{};
  for (uint32_t k = 0;; ++k) {
    each[k] = excess + ones;
    if (k == kMaxK) break;
    excess -= wider;
    wider -= width[k + 1];
    ones += ones_from[k + 1];
  }
  return each;
}

void SpanStats::assign(std::span<const uint32_t> list) {
  // Each summary is cleared once (finish_ sets the non-zero values' one
  // from the plain one): they are several hundred bytes each.
  plain.clear();
  nonzero_less.clear();
  ListStats::add_lists(list, plain, &nonzero_less);
  finish_(list);
}

void SpanStats::assign_runs(std::span<const uint32_t> list, const ListStats& plain_sums,
                            const ListStats& nonzero_less_sums) {
  plain.copy(plain_sums);
  nonzero_less.copy(nonzero_less_sums);
  finish_(list);
}

void SpanStats::finish_(std::span<const uint32_t> list) {
  inner_runs.clear();
  gaps.clear();
  lead = trail = 0;
  nonzero.copy(plain);
  const uint64_t zeros = plain.m - plain.nonzero;
  nonzero.m -= zeros;
  nonzero.width[0] -= zeros;
  nonzero.ones_from[0] -= zeros;
  const uint64_t n = list.size();
  if (n != 0 && plain.nonzero == n) {
    // No zero: every gap is 0.
    gaps.add_zeros(n - 1);
    return;
  }
  // Run by run: the non-zero values between two zeros are neighbours (gap
  // 0, the common case of dense values), counted and added at the end as
  // zeros (add(0) for each would sum every shift of a 0 once per value),
  // and their end is found a block at a time.
  uint64_t i = next_nonzero(list.data(), 0, n);
  if (i == n) {
    lead = trail = n;
    return;
  }
  lead = i;
  if (4 * (n - plain.nonzero) >= n) {
    sparse_runs_(list);
    return;
  }
  uint64_t no_gap = 0;
  // The gaps (each at least 1) go in batches through add_lists, which sums
  // a list of small values several times faster than add does one by one;
  // r - 1 of a zero run is v - 1 of its gap.
  uint32_t batch[256];
  uint32_t held = 0;
  auto flush = [&]() {
    ListStats::add_lists({batch, held}, gaps, &inner_runs);
    held = 0;
  };
  for (;;) {
    const uint64_t zero = next_zero(list.data(), i + 1, n);  // ends the run from i
    no_gap += zero - i - 1;
    if (zero == n) {
      trail = 0;
      break;
    }
    const uint64_t next = next_nonzero(list.data(), zero, n);
    if (next == n) {
      trail = n - zero;
      break;
    }
    if (held == std::size(batch)) flush();
    batch[held++] = static_cast<uint32_t>(next - zero);
    i = next;
  }
  flush();
  gaps.add_zeros(no_gap);
}

namespace {

// The gaps are gathered a part of the list at a time.
constexpr uint64_t kGapPart = 256;

// The positions 0..7 of the set bits of each byte, lowest first, a byte
// each from the word's low end.
constexpr std::array<uint64_t, 256> kSetBits = [] {
  std::array<uint64_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t found = 0;
    for (uint64_t p = 0; p < 8; ++p)
      if (((b >> p) & 1) != 0) table[b] |= p << (8 * found++);
  }
  return table;
}();

// The gaps before each non-zero value of list[from, to), at most kGapPart
// values, the first counted from the non-zero value at `previous`, which
// moves to the last; answers their count. Without a branch on the values:
// the non-zero values of 32 at a time are a mask, each byte of which puts
// all eight of its table's positions after those found so far and moves on
// by its count of set bits (the next byte's overwrite the rest), and the
// gaps are the differences of neighbouring positions. Visiting the set bits
// one by one left the branch that ends each block to chance, about once a
// block.
VIMO_INTEGER_CLONES uint32_t nonzero_gaps(const uint32_t* list, uint64_t from, uint64_t to, uint64_t& previous,
                                          uint32_t* gap) {
  uint32_t at[kGapPart + 8];  // positions less `from`, room for a byte's eight
  uint32_t count = 0;
  uint64_t i = from;
  for (; i + 32 <= to; i += 32) {
    uint32_t mask = 0;
    for (uint32_t b = 0; b < 32; ++b) mask |= static_cast<uint32_t>(list[i + b] != 0) << b;
    const auto base = static_cast<uint32_t>(i - from);
    for (uint32_t q = 0; q < 4; ++q) {
      const uint32_t bits = (mask >> (8 * q)) & 0xFF;
      uint8_t lanes[8];
      std::memcpy(lanes, &kSetBits[bits], sizeof lanes);
      for (uint32_t l = 0; l < 8; ++l) at[count + l] = base + 8 * q + lanes[l];
      count += static_cast<uint32_t>(std::popcount(bits));
    }
  }
  for (; i < to; ++i) {
    at[count] = static_cast<uint32_t>(i - from);
    count += static_cast<uint32_t>(list[i] != 0);
  }
  if (count == 0) return 0;
  gap[0] = static_cast<uint32_t>(from + at[0] - previous - 1);
  for (uint32_t j = 1; j < count; ++j) gap[j] = at[j] - at[j - 1] - 1;
  previous = from + at[count - 1];
  return count;
}

#ifdef VIMO_HAS_AVX2_CHECK
// nonzero_gaps with the positions of each byte widened from the table in
// one instruction and stored whole (the compiler's code for the baseline
// widened them one by one), and the last values of the part, fewer than
// 32, counted as a block of their own followed by zeros, which add no
// position: a value at a time they took eight instructions each.
[[gnu::target("avx2,popcnt")]] uint32_t nonzero_gaps_avx2(const uint32_t* list, uint64_t from, uint64_t to,
                                                          uint64_t& previous, uint32_t* gap) {
  alignas(32) uint32_t at[kGapPart + 8];
  alignas(32) uint32_t last[32];
  uint32_t count = 0;
  const __m256i zero = _mm256_setzero_si256();
  for (uint64_t i = from; i < to; i += 32) {
    const uint32_t* block = list + i;
    if (to - i < 32) {
      std::memset(last, 0, sizeof last);
      std::memcpy(last, list + i, (to - i) * sizeof(uint32_t));
      block = last;
    }
    uint32_t mask = 0;
    for (uint32_t q = 0; q < 4; ++q) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * q));
      const auto zeros = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, zero))));
      mask |= (~zeros & 0xFF) << (8 * q);
    }
    const auto base = static_cast<int32_t>(i - from);
    for (uint32_t q = 0; q < 4; ++q) {
      const uint32_t bits = (mask >> (8 * q)) & 0xFF;
      const __m256i lanes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kSetBits[bits])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + count),
                          _mm256_add_epi32(lanes, _mm256_set1_epi32(base + static_cast<int32_t>(8 * q))));
      count += static_cast<uint32_t>(_mm_popcnt_u32(bits));
    }
  }
  if (count == 0) return 0;
  gap[0] = static_cast<uint32_t>(from + at[0] - previous - 1);
  for (uint32_t j = 1; j < count; ++j) gap[j] = at[j] - at[j - 1] - 1;
  previous = from + at[count - 1];
  return count;
}
#endif

// nonzero_gaps in the processor's best build.
uint32_t part_gaps(const uint32_t* list, uint64_t from, uint64_t to, uint64_t& previous, uint32_t* gap) {
#ifdef VIMO_HAS_AVX2_CHECK
  if (has_avx2_popcnt()) return nonzero_gaps_avx2(list, from, to, previous, gap);
#endif
  return nonzero_gaps(list, from, to, previous, gap);
}

}  // namespace

void SpanStats::sparse_runs_(std::span<const uint32_t> list) {
  // Zeros and values alternate too often for the runs to be passed over a
  // block at a time: the gaps between neighbouring non-zero values after the
  // first are gathered a part of the list at a time, and each part's go to
  // add_lists, the zero gaps of neighbouring values too (as add_zeros counts
  // them).
  const uint64_t n = list.size();
  uint32_t gap[kGapPart];
  uint64_t previous = lead;
  for (uint64_t base = lead + 1; base < n; base += kGapPart) {
    const uint32_t count = part_gaps(list.data(), base, std::min(base + kGapPart, n), previous, gap);
    ListStats::add_lists({gap, count}, gaps, &inner_runs);
  }
  trail = n - 1 - previous;
}

void SpanStats::append(const SpanStats& next) {
  const bool here = nonzero.m != 0;
  const bool there = next.nonzero.m != 0;
  if (here && there) {
    const uint64_t gap = trail + next.lead;
    gaps.add(static_cast<uint32_t>(gap));
    if (gap > 0) inner_runs.add(static_cast<uint32_t>(gap - 1));
    trail = next.trail;
  } else if (there) {
    lead = plain.m + next.lead;
    trail = next.trail;
  } else if (here) {
    trail += next.plain.m;
  } else {
    lead = trail = plain.m + next.plain.m;
  }
  gaps.merge(next.gaps);
  inner_runs.merge(next.inner_runs);
  plain.merge(next.plain);
  nonzero.merge(next.nonzero);
  nonzero_less.merge(next.nonzero_less);
}

void SpanStats::assign_joined(const SpanStats& first, const SpanStats& next) {
  // The ends and the gap between the two come first: `first` may be this
  // span itself.
  const bool here = first.nonzero.m != 0;
  const bool there = next.nonzero.m != 0;
  const uint64_t gap = first.trail + next.lead;
  uint64_t new_lead = first.lead;
  uint64_t new_trail = next.trail;
  if (here && !there) {
    new_trail = first.trail + next.plain.m;
  } else if (!here && there) {
    new_lead = first.plain.m + next.lead;
  } else if (!here) {
    new_lead = new_trail = first.plain.m + next.plain.m;
  }
  plain.assign_sum(first.plain, next.plain);
  nonzero.assign_sum(first.nonzero, next.nonzero);
  nonzero_less.assign_sum(first.nonzero_less, next.nonzero_less);
  inner_runs.assign_sum(first.inner_runs, next.inner_runs);
  gaps.assign_sum(first.gaps, next.gaps);
  if (here && there) {
    gaps.add(static_cast<uint32_t>(gap));
    if (gap > 0) inner_runs.add(static_cast<uint32_t>(gap - 1));
  }
  lead = new_lead;
  trail = new_trail;
}

const ListStats ListView::empty_{};

std::array<uint64_t, ListStats::kMaxK + 1> ListView::exp_golomb_widths_each() const {
  ExpGolombWidths widths(*this);
  std::array<uint64_t, ListStats::kMaxK + 1> each{};
  for (auto& e : each) e = widths.next();
  return each;
}

ListStats ListView::stats() const {
  ListStats s = *base_;
  s.add_zeros(zeros_);
  for (uint32_t e = 0; e < extras_; ++e) s.add(extra_[e]);
  return s;
}

bool SpanStats::zero_run_lists(ListStats& values, ListStats& runs) const {
  ListView v;
  ListView r;
  if (!zero_run_lists(v, r)) return false;
  values = v.stats();
  runs = r.stats();
  return true;
}

bool SpanStats::run_level_lists(ListStats& values, ListStats& runs) const {
  ListView v;
  ListView r;
  if (!run_level_lists(v, r)) return false;
  values = v.stats();
  runs = r.stats();
  return true;
}

}  // namespace vimo::zu::ldc
