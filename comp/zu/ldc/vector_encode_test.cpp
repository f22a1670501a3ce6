#include "comp/zu/ldc/vector_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/ldc/testing/same_coding.h"
#include "comp/zu/ldc/vector_decode.h"
#include "core/math/testing/bit_hash.h"

namespace vimo::zu::ldc {
namespace comp_zu_ldc_vector_encode_test {

// The written bits in writing order, as '0'/'1'.
std::string bit_string(const BitWriter& w, uint64_t from = 0) {
  std::string s;
  for (uint64_t i = from; i < w.bit_size(); ++i) s += ((w.data()[i >> 3] >> (i & 7)) & 1) ? '1' : '0';
  return s;
}

// A reader over everything written, with the zero tail it needs.
using ReadBack = testing::ReadBack;

TEST(LdcValueCodes, BitStringsOfTheValueCodes) {
  struct Case {
    CodeChoice code;
    std::vector<uint32_t> values;
    const char* bits;
  } cases[] = {
      {{0, 0, ValueCode::ExpGolomb}, {0}, "0"},
      {{0, 0, ValueCode::ExpGolomb}, {1}, "100"},
      {{0, 0, ValueCode::ExpGolomb}, {2}, "101"},
      {{0, 2, ValueCode::ExpGolomb},
       {5},
       "10"
       "10"
       "0"},  // q = 2: low bits 01, then q's bit 0
      {{0, 1, ValueCode::Rice}, {5}, "1101"},
      {{0, 0, ValueCode::TruncatedUnary},
       {0, 1, 2},
       "0"
       "10"
       "11"},
      {{3, 0, ValueCode::FixedWidth}, {6}, "011"},
      {{0, 0, ValueCode::FixedWidth}, {0, 0}, ""},
  };
  for (const Case& c : cases) {
    BitWriter w;
    ASSERT_TRUE(write_values(c.values, c.code, w));
    EXPECT_EQ(bit_string(w), c.bits) << static_cast<int>(c.code.kind) << " k " << c.code.parameter;
  }
}

TEST(LdcValueCodes, ValuesACodeCannotHoldFail) {
  BitWriter w;
  EXPECT_FALSE(write_value(3, {0, 0, ValueCode::TruncatedUnary}, w));
  EXPECT_FALSE(write_value(8, {3, 0, ValueCode::FixedWidth}, w));
  EXPECT_FALSE(write_value(1, {0, 0, ValueCode::FixedWidth}, w));
  EXPECT_FALSE(write_value(1, {33, 0, ValueCode::FixedWidth}, w));
  // The largest value still fits the 32-bit suffix at either end of k.
  EXPECT_TRUE(write_value(0xFFFFFFFFu, {0, 15, ValueCode::ExpGolomb}, w));
  EXPECT_TRUE(write_value(0xFFFFFFFFu, {0, 0, ValueCode::ExpGolomb}, w));
  EXPECT_FALSE(write_value(1, {0, 33, ValueCode::Rice}, w));
}

// A list written at once gives the bits of its values written one by one,
// from any bit position: long runs of short codes that fill words, codes
// that end exactly on a word boundary, and codes longer than a word (a Rice
// quotient past 63, an Exp-Golomb code of 65 bits) between them.
TEST(LdcValueCodes, AListIsTheBitsOfItsValuesOneByOne) {
  std::mt19937 rng(7);
  std::vector<uint32_t> small(300);
  for (uint32_t& v : small) v = rng() % 40;
  // Rice codes of 200 and 5000 with small parameters take hundreds of bits;
  // 63 and 64 at parameter 0, 244 and 248 at 2 take 64 and 65.
  const uint32_t longer[] = {200, 5000, 63, 64, 244, 248};
  std::vector<uint32_t> mixed = small;
  for (size_t i = 0; i < mixed.size(); i += 23) mixed[i] = longer[(i / 23) % std::size(longer)];
  std::vector<uint32_t> widest = small;
  for (size_t i = 0; i < widest.size(); i += 37) widest[i] = i % 2 ? 0xFFFFFFFFu : 200;
  struct Case {
    CodeChoice code;
    const std::vector<uint32_t>* values;
  } cases[] = {
      {{0, 0, ValueCode::Rice}, &small},       {{0, 0, ValueCode::Rice}, &mixed},
      {{0, 2, ValueCode::Rice}, &mixed},       {{0, 31, ValueCode::Rice}, &widest},
      {{0, 32, ValueCode::Rice}, &widest},     {{0, 0, ValueCode::ExpGolomb}, &widest},
      {{0, 3, ValueCode::ExpGolomb}, &small},  {{32, 0, ValueCode::FixedWidth}, &widest},
      {{6, 0, ValueCode::FixedWidth}, &small},
  };
  std::vector<uint32_t> unary(300);
  for (uint32_t& v : unary) v = rng() % 3;
  for (uint32_t lead = 0; lead < 64; lead += 21) {
    for (const Case& c : cases) {
      BitWriter whole;
      BitWriter single;
      ASSERT_TRUE(whole.write_uint(0, lead) && single.write_uint(0, lead));
      ASSERT_TRUE(write_values(*c.values, c.code, whole));
      for (uint32_t v : *c.values) ASSERT_TRUE(write_value(v, c.code, single));
      EXPECT_EQ(bit_string(whole), bit_string(single))
          << static_cast<int>(c.code.kind) << " k " << c.code.parameter << " lead " << lead;
    }
    BitWriter whole;
    BitWriter single;
    ASSERT_TRUE(whole.write_uint(0, lead) && single.write_uint(0, lead));
    ASSERT_TRUE(write_values(unary, {0, 0, ValueCode::TruncatedUnary}, whole));
    for (uint32_t v : unary) ASSERT_TRUE(write_value(v, {0, 0, ValueCode::TruncatedUnary}, single));
    EXPECT_EQ(bit_string(whole), bit_string(single)) << "lead " << lead;
  }
  // A value the code cannot hold fails the list wherever it stands.
  std::vector<uint32_t> bad = small;
  bad[150] = 64;
  BitWriter w;
  EXPECT_FALSE(write_values(bad, {6, 0, ValueCode::FixedWidth}, w));
  bad[150] = 3;
  EXPECT_FALSE(write_values(bad, {0, 0, ValueCode::TruncatedUnary}, w));
  EXPECT_FALSE(write_values(small, {0, 33, ValueCode::Rice}, w));
}

// A list as a whole against its values one by one, for every code at the
// edges of its range: widths 0 to 32, Rice parameters 0 to 32 with
// quotients past a word, Exp-Golomb codes with 32-bit suffixes and codes
// longer than a word; lists shorter and longer than eight values with
// tails of every length; after a lead of set bits that puts the list at
// every place in a word, and one that starts it a few bytes before the
// first storage ends (it grows mid-list); a marker after it. The bytes past
// the position stay zero (the writer ORs into them), and every byte written
// is what the writer gave before lists were written several values at a
// time (the hash).
TEST(LdcValueCodes, ListsAtTheEdgesOfEveryCodeAreTheirValuesOneByOne) {
  std::mt19937 rng(11);
  // n values up to `top`, each drawn below a random power of two so that
  // short and long codes mix, with the largest and 0 among them.
  auto list = [&](uint64_t n, uint32_t top) {
    std::vector<uint32_t> v(n);
    for (uint32_t& x : v) {
      const uint32_t bits = 1 + rng() % 32;
      const uint64_t below = std::min<uint64_t>(uint64_t{top} + 1, uint64_t{1} << bits);
      x = static_cast<uint32_t>(rng() % below);
    }
    v[n / 2] = top;
    if (n > 2) v[n - 2] = 0;
    return v;
  };
  struct Case {
    CodeChoice code;
    uint32_t top;
  };
  std::vector<Case> cases;
  for (uint64_t w : {1, 2, 7, 8, 16, 31, 32})
    cases.push_back({{w, 0, ValueCode::FixedWidth}, static_cast<uint32_t>((uint64_t{1} << w) - 1)});
  cases.push_back({{0, 0, ValueCode::TruncatedUnary}, 2});
  for (uint32_t k : {0, 1, 4, 15, 26, 31, 32}) {
    // Quotients up to 70 (a code of up to 71 + k bits), and up to the
    // largest 32-bit value.
    cases.push_back(
        {{0, k, ValueCode::Rice}, static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFFu, (uint64_t{71} << k) - 1))});
    cases.push_back({{0, k, ValueCode::Rice}, k >= 26 ? 0xFFFFFFFFu : (uint32_t{63} << k) | ((uint32_t{1} << k) - 1)});
  }
  // Codes of at most 14, 28 and 56 bits, and a little more (k = 6 and 50:
  // 57 bits).
  for (uint32_t k : {0, 1, 4, 6, 9, 15, 26})
    for (uint32_t q : {5u, 13u, 20u, 40u, 50u})
      if (uint64_t{q + 1} << k <= 0xFFFFFFFFu) cases.push_back({{0, k, ValueCode::Rice}, (q << k) | ((1u << k) - 1)});
  for (uint32_t k : {0, 1, 7, 15, 16, 31, 32}) {
    cases.push_back({{0, k, ValueCode::ExpGolomb}, 1000});
    cases.push_back({{0, k, ValueCode::ExpGolomb}, 0xFFFFFFFFu});
  }
  uint64_t hash = vimo::testing::kBitHashSeed;
  for (const Case& c : cases) {
    for (uint64_t n : {1, 7, 8, 9, 15, 16, 203, 600}) {
      const std::vector<uint32_t> values = list(n, c.top);
      for (uint32_t lead : {0, 1, 17, 63, 64, 65, 2030}) {
        BitWriter whole;
        BitWriter single;
        for (uint32_t at = 0; at < lead; at += 32) {
          const uint32_t bits = std::min(32u, lead - at);
          ASSERT_TRUE(whole.write_uint((uint64_t{1} << bits) - 1, bits));
          ASSERT_TRUE(single.write_uint((uint64_t{1} << bits) - 1, bits));
        }
        ASSERT_TRUE(write_values(values, c.code, whole));
        for (uint32_t v : values) ASSERT_TRUE(write_value(v, c.code, single));
        ASSERT_TRUE(whole.write_uint(0x15A5, 13) && single.write_uint(0x15A5, 13));
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.code.kind) << " w " << c.code.width << " k "
                                          << c.code.parameter << " top " << c.top << " n " << n << " lead " << lead);
        ASSERT_EQ(whole.bit_size(), single.bit_size());
        ASSERT_EQ(bit_string(whole), bit_string(single));
        // The signed values that map to these write the same bits.
        std::vector<int32_t> unmapped(values.size());
        for (uint64_t i = 0; i < values.size(); ++i)
          unmapped[i] = static_cast<int32_t>((values[i] >> 1) ^ (0u - (values[i] & 1)));
        BitWriter from_signed;
        ASSERT_TRUE(from_signed.write_uint(0, lead % 64));
        ASSERT_TRUE(write_signed_values(unmapped, c.code, from_signed));
        EXPECT_EQ(bit_string(from_signed, lead % 64),
                  bit_string(whole).substr(lead, from_signed.bit_size() - lead % 64));
        const uint8_t* data = whole.data();
        EXPECT_EQ(data[whole.bit_size() >> 3] >> (whole.bit_size() & 7), 0);
        EXPECT_TRUE(std::all_of(data + whole.byte_size(), data + whole.size(), [](uint8_t b) { return b == 0; }));
        hash = vimo::testing::bit_hash(std::span<const uint8_t>(data, whole.byte_size()), hash);
      }
    }
  }
  EXPECT_EQ(hash, 12438594659216540974ull);
}

// Signed lists whose every value codes at or next to the longest field a
// path takes (14, 28 and 56 bits and one more), the longest from the least
// value or from the largest: all equal, alternating the two, or the other
// side one step shorter. Each writes its values' codes one by one, so a
// list's longest code measured short shows in the bits.
TEST(LdcValueCodes, SignedListsAtEveryPathsLongestCodeAreTheirValuesOneByOne) {
  struct Case {
    CodeChoice code;
    uint32_t top;  // the largest coded value
  };
  std::vector<Case> cases;
  for (uint32_t bits : {13u, 14u, 15u, 27u, 28u, 29u, 55u, 56u, 57u}) {
    // Rice k = 0 codes v in v + 1 bits, k = 1 in v / 2 + 2.
    cases.push_back({{0, 0, ValueCode::Rice}, bits - 1});
    cases.push_back({{0, 0, ValueCode::Rice}, bits - 2});
    cases.push_back({{0, 1, ValueCode::Rice}, 2 * (bits - 2) + 1});
  }
  for (uint64_t w : {14, 15, 28, 29, 31, 32})
    cases.push_back({{w, 0, ValueCode::FixedWidth}, static_cast<uint32_t>((uint64_t{1} << w) - 1)});
  // Exp-Golomb k = 0 codes 2^13 - 1 in 25 bits and 2^14 - 1 in 27 ... 29.
  for (uint32_t top : {(1u << 13) - 2, (1u << 14) - 2, (1u << 14) - 1, (1u << 15) - 2, 0xFFFFFFFFu, 0xFFFFFFFEu})
    cases.push_back({{0, 0, ValueCode::ExpGolomb}, top});
  const auto signed_of = [](uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1))); };
  for (const Case& c : cases)
    for (int shape = 0; shape < 3; ++shape)
      for (uint64_t n : {1, 4, 8, 9, 16, 17, 300}) {
        // shape 0: all the top; 1: the top and one less alternating; 2: the
        // top last, the values before it one less.
        std::vector<uint32_t> coded(n, c.top);
        for (uint64_t i = 0; i < n; ++i)
          if ((shape == 1 && i % 2 == 1) || (shape == 2 && i + 1 < n)) coded[i] = c.top - 1;
        std::vector<int32_t> values(n);
        for (uint64_t i = 0; i < n; ++i) values[i] = signed_of(coded[i]);
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.code.kind) << " w " << c.code.width << " k "
                                          << c.code.parameter << " top " << c.top << " shape " << shape << " n " << n);
        for (uint32_t lead : {0u, 5u}) {
          BitWriter whole, single;
          ASSERT_TRUE(whole.write_uint(0, lead) && single.write_uint(0, lead));
          ASSERT_TRUE(write_signed_values(values, c.code, whole));
          for (uint32_t v : coded) ASSERT_TRUE(write_value(v, c.code, single));
          ASSERT_EQ(whole.bit_size(), single.bit_size());
          ASSERT_EQ(bit_string(whole), bit_string(single));
        }
      }
}

// Lists whose usual code is short and whose longest is not (residuals with
// a few large values): each eight values' two fours of fields are written
// as one where they fit a word's 56 bits, as pairs where they do not. Rice
// and Exp-Golomb codes at every parameter on both sides of where the fours
// are tried; fours of exactly 56 and 57 bits in either half of the eight,
// a long field in every lane, and random mixes; unsigned and signed, after
// leads that put the list at every kind of place in a word. Each list
// writes the bits of its values one by one.
TEST(LdcValueCodes, ListsOfShortCodesWithSomeLongOnesAreTheirValuesOneByOne) {
  std::mt19937 rng(29);
  // The value whose code at `code` is `bits` long (at least its shortest).
  auto value_of = [](const CodeChoice& code, uint32_t bits) {
    const uint32_t k = code.parameter;
    if (code.kind == ValueCode::Rice) return (bits - 1 - k) << k;
    // Exp-Golomb: 2 w - 1 + k bits for a quotient of width w.
    const uint32_t w = (bits + 1 - k) / 2;
    return ((1u << (w - 1)) - 1) << k;
  };
  auto shortest = [](const CodeChoice& code) { return code.parameter + 1; };
  std::vector<CodeChoice> codes;
  for (uint32_t k : {0u, 1u, 3u, 6u, 10u, 11u, 12u, 13u}) {
    codes.push_back({0, k, ValueCode::Rice});
    codes.push_back({0, k, ValueCode::ExpGolomb});
  }
  const auto signed_of = [](uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1))); };
  for (const CodeChoice& code : codes) {
    const uint32_t low = shortest(code);
    std::vector<std::vector<uint32_t>> lists;
    // Fours of 56 and 57 bits, and of 64, in the first or the second half
    // of eight values, the other half short; a 28-bit field (the longest
    // written eight at a time) in each lane.
    for (uint32_t four : {56u, 57u, 64u}) {
      for (uint32_t half = 0; half < 2; ++half) {
        std::vector<uint32_t> v(24, value_of(code, low));
        uint32_t rest = four - 3 * low;
        // An Exp-Golomb code is k + 1 bits and an even number more.
        if (code.kind == ValueCode::ExpGolomb && (rest - low) % 2 != 0) {
          v[9 + 4 * half] = value_of(code, low + 2);
          rest -= 2;
        }
        if (rest > 28 || rest < low) continue;
        v[8 + 4 * half] = value_of(code, rest);
        lists.push_back(v);
      }
    }
    for (uint32_t lane = 0; lane < 8; ++lane) {
      std::vector<uint32_t> v(17, value_of(code, low));
      v[8 + lane] = value_of(code, 28 - (code.kind == ValueCode::ExpGolomb && (28 - low) % 2 != 0));
      lists.push_back(v);
    }
    // Mostly short codes, one in twelve long: most fours fit, some not.
    for (int r = 0; r < 4; ++r) {
      std::vector<uint32_t> v(203 + static_cast<uint64_t>(r) * 131);
      for (uint32_t& x : v) {
        const uint32_t extra = rng() % 12 == 0 ? rng() % 16 : rng() % 3;
        x = (value_of(code, std::min(28u, low + extra)) | (rng() & ((1u << code.parameter) - 1)));
      }
      lists.push_back(v);
    }
    for (const std::vector<uint32_t>& values : lists) {
      std::vector<int32_t> unmapped(values.size());
      for (uint64_t i = 0; i < values.size(); ++i) unmapped[i] = signed_of(values[i]);
      for (uint32_t lead : {0u, 7u, 60u}) {
        BitWriter whole, from_signed, single;
        ASSERT_TRUE(whole.write_uint(0, lead) && from_signed.write_uint(0, lead) && single.write_uint(0, lead));
        ASSERT_TRUE(write_values(values, code, whole));
        ASSERT_TRUE(write_signed_values(unmapped, code, from_signed));
        for (uint32_t v : values) ASSERT_TRUE(write_value(v, code, single));
        SCOPED_TRACE(::testing::Message() << static_cast<int>(code.kind) << " k " << code.parameter << " n "
                                          << values.size() << " lead " << lead);
        ASSERT_EQ(whole.bit_size(), single.bit_size());
        EXPECT_EQ(bit_string(whole), bit_string(single));
        EXPECT_EQ(bit_string(from_signed), bit_string(single));
      }
    }
  }
}

// A value a code cannot hold fails the list wherever it stands: first, in
// the middle or at the end of eight values, in a tail; so do parameters
// past the codes' ranges.
TEST(LdcValueCodes, AListWithAValueItsCodeCannotHoldFailsWhereverItStands) {
  std::vector<uint32_t> values(203);
  for (uint64_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i % 3);
  for (uint64_t at : {0, 3, 7, 8, 13, 200, 202}) {
    std::vector<uint32_t> bad = values;
    bad[at] = 4;
    BitWriter w;
    EXPECT_FALSE(write_values(bad, {2, 0, ValueCode::FixedWidth}, w)) << at;
    bad[at] = 3;
    EXPECT_FALSE(write_values(bad, {0, 0, ValueCode::TruncatedUnary}, w)) << at;
    bad[at] = 1;
    EXPECT_FALSE(write_values({bad.data(), at + 1}, {0, 0, ValueCode::FixedWidth}, w)) << at;
  }
  // A coding whose groups hold more values than its coded length fails,
  // though the vector has them.
  vector::Coding coding{memory::Manager::heap()};
  coding.non_empty = 1;
  coding.coded_length = 8;
  coding.group_count = 1;
  ASSERT_TRUE(coding.group_sizes.push_back(9) && coding.group_codings.push_back({}));
  coding.group_codings[0].plain = {4, 0, ValueCode::FixedWidth};
  const std::vector<int32_t> nine(9, 1);
  BitWriter v;
  EXPECT_FALSE(vector::write_data(nine, true, coding, v));
  EXPECT_FALSE(vector::write_data(nine, false, coding, v));
  coding.coded_length = 9;
  EXPECT_TRUE(vector::write_data(nine, true, coding, v));
  BitWriter w;
  EXPECT_FALSE(write_values(values, {33, 0, ValueCode::FixedWidth}, w));
  EXPECT_FALSE(write_values(values, {64, 0, ValueCode::FixedWidth}, w));
  EXPECT_FALSE(write_values(values, {0, 33, ValueCode::Rice}, w));
  EXPECT_FALSE(write_values(values, {0, 33, ValueCode::ExpGolomb}, w));
  EXPECT_FALSE(write_values(values, {0, 64, ValueCode::ExpGolomb}, w));
  EXPECT_FALSE(write_values(values, {0, 0, static_cast<ValueCode>(4)}, w));
}

TEST(LdcValueCodes, SparseLayoutsOfZeroZeroFiveZero) {
  const std::vector<uint32_t> group = {0, 0, 5, 0};
  const CodeChoice fixed4{4, 0, ValueCode::FixedWidth};
  GroupCoding zero_run{1, {}, SparseMode::ZeroRun, fixed4, fixed4};
  GroupCoding run_level{1, {}, SparseMode::RunLevel, fixed4, fixed4};
  BitWriter a;
  ASSERT_TRUE(write_group(group, zero_run, a));
  // value 0, run 1, value 5, value 0 (no run after the last zero)
  EXPECT_EQ(bit_string(a),
            "0000"
            "1000"
            "1010"
            "0000");
  BitWriter b;
  ASSERT_TRUE(write_group(group, run_level, b));
  // run 2, value 4, final run 1
  EXPECT_EQ(bit_string(b),
            "0100"
            "0010"
            "1000");
}

// Sparse groups against their layouts written field by field: runs at the
// start, at the end, a final lone zero, no zeros at all, all zeros; every
// kind of value and run code, codes of up to 56 bits and longer, codes too
// narrow for a value or a run (the group fails); signed values write the
// bits of their mapping. The hash of every written byte is that of the
// fields written one by one (write_value), which the groups equal.
TEST(LdcValueCodes, SparseGroupsAreTheirLayoutsFieldByField) {
  std::mt19937 rng(3);
  const CodeChoice codes[] = {{0, 0, ValueCode::TruncatedUnary}, {1, 0, ValueCode::FixedWidth},
                              {9, 0, ValueCode::FixedWidth},     {32, 0, ValueCode::FixedWidth},
                              {0, 0, ValueCode::Rice},           {0, 3, ValueCode::Rice},
                              {0, 0, ValueCode::ExpGolomb},      {0, 5, ValueCode::ExpGolomb}};
  // The reference: the fields of the layout, one write_value each.
  auto reference = [](const std::vector<uint32_t>& g, const GroupCoding& c, BitWriter& w) {
    const uint64_t m = g.size();
    if (c.sparse_mode == SparseMode::RunLevel) {
      uint32_t zeros = 0;
      for (uint32_t v : g) {
        if (v == 0) {
          ++zeros;
          continue;
        }
        if (!write_value(zeros, c.runs, w) || !write_value(v - 1, c.values, w)) return false;
        zeros = 0;
      }
      return zeros == 0 || write_value(zeros, c.runs, w);
    }
    for (uint64_t i = 0; i < m;) {
      const uint32_t v = g[i++];
      if (!write_value(v, c.values, w)) return false;
      if (v != 0) continue;
      uint32_t zeros = 0;
      for (; i < m && g[i] == 0; ++i) ++zeros;
      if (i == m && zeros == 0) break;
      if (!write_value(zeros, c.runs, w)) return false;
    }
    return true;
  };
  uint64_t hash = vimo::testing::kBitHashSeed;
  int written = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const uint64_t m = 1 + rng() % (trial % 4 == 0 ? 300 : 20);
    std::vector<uint32_t> g(m);
    const uint32_t density = 1 + rng() % 4;  // one in `density` values non-zero
    const uint32_t bits = 1 + rng() % 12;
    for (uint32_t& v : g) v = rng() % density == 0 ? 1 + rng() % (1u << bits) : 0;
    if (trial % 5 == 1) g.back() = 0;
    if (trial % 7 == 2) std::fill(g.begin(), g.begin() + static_cast<int64_t>(m / 2), 0u);
    if (trial % 11 == 3) std::fill(g.begin(), g.end(), 0u);
    if (trial % 13 == 4) g[rng() % m] = (1u << 20) | 5;  // a Rice code of a million bits at k = 0
    GroupCoding coding{1,
                       {},
                       trial % 2 ? SparseMode::RunLevel : SparseMode::ZeroRun,
                       codes[rng() % std::size(codes)],
                       codes[rng() % std::size(codes)]};
    std::vector<int32_t> unmapped(m);
    for (uint64_t i = 0; i < m; ++i) unmapped[i] = static_cast<int32_t>((g[i] >> 1) ^ (0u - (g[i] & 1)));
    const uint32_t lead = static_cast<uint32_t>(rng() % 64);
    BitWriter expected, group, from_signed;
    ASSERT_TRUE(expected.write_uint(0, lead) && group.write_uint(0, lead) && from_signed.write_uint(0, lead));
    SCOPED_TRACE(trial);
    const bool ok = reference(g, coding, expected);
    ASSERT_EQ(write_group(g, coding, group), ok);
    ASSERT_EQ(write_signed_group(unmapped, coding, from_signed), ok);
    if (!ok) continue;
    ++written;
    ASSERT_EQ(bit_string(group), bit_string(expected));
    ASSERT_EQ(bit_string(from_signed), bit_string(expected));
    hash = vimo::testing::bit_hash(std::span<const uint8_t>(group.data(), group.byte_size()), hash);
  }
  EXPECT_GT(written, 100);
  EXPECT_EQ(hash, 9215384206532622831ull);

  // Truncated-unary values of every kind in both layouts; a value code
  // wider than 32 bits refuses the group.
  const std::vector<uint32_t> small = {2, 0, 1, 0, 0, 2, 1, 2, 0, 0, 0, 2};
  for (SparseMode mode : {SparseMode::ZeroRun, SparseMode::RunLevel}) {
    const GroupCoding unary{1, {}, mode, {0, 0, ValueCode::TruncatedUnary}, {0, 1, ValueCode::Rice}};
    BitWriter expected, group;
    ASSERT_TRUE(reference(small, unary, expected) && write_group(small, unary, group));
    EXPECT_EQ(bit_string(group), bit_string(expected));
    const GroupCoding wide{1, {}, mode, {33, 0, ValueCode::FixedWidth}, {0, 1, ValueCode::Rice}};
    EXPECT_FALSE(write_group(small, wide, group));
  }
  // The most fields a group can have, each as long as its codes allow: a
  // value and a run for every two values, 32 bits each, in a writer whose
  // storage must grow for them.
  std::vector<uint32_t> alternating(4001, 0);
  for (uint64_t i = 0; i < alternating.size(); i += 2) alternating[i] = 0xFFFFFFFFu;
  const GroupCoding widest{1, {}, SparseMode::ZeroRun, {32, 0, ValueCode::FixedWidth}, {32, 0, ValueCode::FixedWidth}};
  BitWriter expected, group;
  ASSERT_TRUE(reference(alternating, widest, expected) && write_group(alternating, widest, group));
  EXPECT_EQ(group.bit_size(), expected.bit_size());
  EXPECT_EQ(bit_string(group), bit_string(expected));
}

TEST(LdcGroupHeader, BitsOfTheHeaderAVectorAndAMatrixShare) {
  struct Case {
    uint8_t grouped;
    uint64_t count;
    uint64_t width;
    std::vector<uint64_t> merges;
    const char* bits;
  } cases[] = {
      {0, 1, 0, {1}, ""},               // one default group: nothing to say
      {0, 4, 2, {1, 1, 1, 1}, "0"},     // default groups
      {1, 1, 0, {2}, "1"},              // custom, but a zero width leaves the counts out
      {1, 3, 2, {2, 1, 3}, "1011000"},  // 1, count less one (01), merges less one but the last (10, 00)
  };
  for (const Case& c : cases) {
    BitWriter w;
    ASSERT_TRUE(write_group_header(c.grouped, c.count, c.width, c.width, c.merges, w)) << c.bits;
    EXPECT_EQ(bit_string(w), c.bits);
  }
  const std::vector<uint64_t> ones{1, 1, 1};
  BitWriter w;
  EXPECT_FALSE(write_group_header(1, 0, 2, 2, ones, w));                            // no groups
  EXPECT_FALSE(write_group_header(1, 3, 65, 2, ones, w));                           // width
  EXPECT_FALSE(write_group_header(1, 3, 2, 2, std::vector<uint64_t>{1, 0, 1}, w));  // zero merge count
  EXPECT_FALSE(write_group_header(1, 5, 3, 3, ones, w));                            // counts missing
}

TEST(LdcGroupSizes, Builders) {
  memory::Manager m = memory::Manager::heap();
  group_sizes::List out{m};
  auto as_vector = [&] { return std::vector<uint64_t>(out.begin(), out.end()); };
  ASSERT_TRUE(group_sizes::split_uniform(out, 10, 4));
  EXPECT_EQ(as_vector(), (std::vector<uint64_t>{4, 4, 2}));
  const uint64_t list[] = {4, 4, 2};
  ASSERT_TRUE(group_sizes::assign_split_first(out, list));
  EXPECT_EQ(as_vector(), (std::vector<uint64_t>{1, 3, 4, 2}));
  struct Even {
    uint64_t n, first, length;
    std::vector<uint64_t> groups;
  } cases[] = {
      {2000, 100, 960, {100, 960, 940}},
      {2000, 100, 600, {100, 600, 600, 700}},  // remainder 100 <= 600 / 3 joins the last group
      {50, 100, 960, {50}},
      {10, 0, 4, {4, 4, 2}},
      {3, 0, 4, {3}},
  };
  for (const Even& c : cases) {
    ASSERT_TRUE(group_sizes::assign_even(out, c.n, c.first, c.length));
    EXPECT_EQ(as_vector(), c.groups) << c.n << " " << c.first << " " << c.length;
  }
  EXPECT_FALSE(group_sizes::assign_even(out, 0, 1, 4));
  EXPECT_FALSE(group_sizes::assign_even(out, 4, 1, 0));
}

struct LdcVectorEncode : ::testing::Test {
  memory::Manager manager = memory::Manager::heap();
  Optimizer optimizer{manager};
  vector::Coding coding{manager};
  CodingOptions all = CodingOptions::all();

  // Configures, writes, checks bits == written, reads back through the decoder.
  void round_trip(const std::vector<int32_t>& values, bool is_signed, bool truncatable,
                  const std::vector<uint64_t>& groups, const CodingOptions& options) {
    uint64_t bits = 0;
    ASSERT_TRUE(optimizer.configure(bits, coding, values, is_signed, options, truncatable, groups));
    BitWriter w;
    ASSERT_TRUE(w.write_bit(false));  // the delta bit the decoder reads first
    ASSERT_TRUE(coding.write(w));
    ASSERT_TRUE(vector::write_data(values, is_signed, coding, w));
    ASSERT_EQ(w.bit_size(), bits + 1);
    ReadBack back(w);
    decoder::VectorContext context{manager};
    std::vector<int32_t> out(values.size(), 77);
    ASSERT_TRUE(decoder::decode_vector(back.reader, context, out, is_signed, {groups, groups}));
    EXPECT_EQ(out, values);
    EXPECT_EQ(back.reader.bits_left, 0);
  }
};

TEST_F(LdcVectorEncode, ZerosAndEmptyAreOneBit) {
  uint64_t bits = 0;
  const std::vector<int32_t> zeros(9, 0);
  const uint64_t groups[] = {9};
  ASSERT_TRUE(optimizer.configure(bits, coding, zeros, true, all, true, groups));
  EXPECT_EQ(bits, 1U);
  BitWriter w;
  ASSERT_TRUE(coding.write(w));
  EXPECT_EQ(bit_string(w), "0");
}

TEST_F(LdcVectorEncode, AllZeroGroupIsFixedWidthZero) {
  uint64_t cost = 0;
  GroupCoding g;
  const std::vector<uint32_t> zeros(20, 0);
  ASSERT_TRUE(optimizer.choose_group(zeros, all, g, cost));
  EXPECT_EQ(g.sparse, 0);
  EXPECT_EQ(g.plain, (CodeChoice{0, 0, ValueCode::FixedWidth}));
  EXPECT_EQ(cost, 4U);  // sparse bit + 2 kind bits + zero-width bit
}

TEST_F(LdcVectorEncode, TieRulesKeepTheEarlierCandidate) {
  uint64_t cost = 0;
  GroupCoding g;
  // Sparse groups off: they would win on runs of ones.
  CodingOptions all = this->all;
  all.flags[27] = 0;
  // 0/1 values: Rice k = 0 costs 2m + 6 and FixedWidth 1 costs m + 8; with
  // m = 2 both cost 10 and Rice, tried first, stays.
  const std::vector<uint32_t> two = {1, 1};
  ASSERT_TRUE(optimizer.choose_group(two, all, g, cost));
  EXPECT_EQ(g.plain.kind, ValueCode::Rice);
  // Never TruncatedUnary when the largest value is not 2.
  const std::vector<uint32_t> ones(8, 1);
  ASSERT_TRUE(optimizer.choose_group(ones, all, g, cost));
  EXPECT_EQ(g.plain, (CodeChoice{1, 0, ValueCode::FixedWidth}));
  EXPECT_EQ(cost, 8U + 8 + 1);
  CodingOptions only_tu{};
  only_tu.flags[2] = 1;
  EXPECT_FALSE(optimizer.choose_group(ones, only_tu, g, cost));
  // Plain over sparse on a tie, ZeroRun over RunLevel: a group of ones codes
  // RunLevel as 1 + 1 + (3 + 3) bits against plain FixedWidth 1 + 8 + 8.
  ASSERT_TRUE(optimizer.choose_group(ones, this->all, g, cost));
  EXPECT_EQ(g.sparse, 1);
  EXPECT_EQ(g.sparse_mode, SparseMode::RunLevel);
  EXPECT_EQ(cost, 8U);
}

// The code parameters and limits the choice keeps, checked on the code chosen
// and not only on its cost.
TEST_F(LdcVectorEncode, CodeChoiceEdges) {
  uint64_t cost = 0;
  GroupCoding g;
  // One value 2 costs 3 data bits with Rice k = 0, 1 and 2: the smallest k stays.
  CodingOptions rice{};
  rice.flags[3] = 1;
  const std::vector<uint32_t> two = {2};
  ASSERT_TRUE(optimizer.choose_group(two, rice, g, cost));
  EXPECT_EQ(g.plain, (CodeChoice{0, 0, ValueCode::Rice}));
  EXPECT_EQ(cost, 1U + 6 + 3);
  // A value of 2^31 or more never takes FixedWidth, though 32 bits would be
  // cheaper than any ExpGolomb code of it.
  CodingOptions fixed_or_exp{};
  fixed_or_exp.flags[1] = fixed_or_exp.flags[4] = 1;
  for (const uint32_t big : {0x80000000u, 0xFFFFFFFFu}) {
    const std::vector<uint32_t> one = {big};
    ASSERT_TRUE(optimizer.choose_group(one, fixed_or_exp, g, cost));
    EXPECT_EQ(g.plain.kind, ValueCode::ExpGolomb) << big;
    CodingOptions fixed{};
    fixed.flags[1] = 1;
    EXPECT_FALSE(optimizer.choose_group(one, fixed, g, cost)) << big;
  }
  const std::vector<uint32_t> below = {0x7FFFFFFFu};
  ASSERT_TRUE(optimizer.choose_group(below, fixed_or_exp, g, cost));
  EXPECT_EQ(g.plain, (CodeChoice{31, 0, ValueCode::FixedWidth}));
}

// Every group of 1 to `longest` values, each value below `values`.
std::vector<std::vector<uint32_t>> every_group(size_t longest, uint32_t values) {
  std::vector<std::vector<uint32_t>> groups;
  for (size_t n = 1; n <= longest; ++n) {
    std::vector<uint32_t> group(n, 0);
    for (uint64_t code = 0;; ++code) {
      uint64_t c = code;
      for (auto& v : group) {
        v = static_cast<uint32_t>(c % values);
        c /= values;
      }
      if (c != 0) break;
      groups.push_back(group);
    }
  }
  return groups;
}

// `all` with the plain codes only, with the sparse layouts only, and with
// one sparse layout each.
struct LayoutOptions {
  explicit LayoutOptions(const CodingOptions& all)
      : plain_only(all), sparse_only(all), zero_run_only(all), run_level_only(all) {
    plain_only.flags[27] = 0;
    for (int f = 1; f <= 4; ++f) sparse_only.flags[f] = 0;
    zero_run_only = sparse_only;
    zero_run_only.flags[25] = 0;
    run_level_only = sparse_only;
    run_level_only.flags[26] = 0;
  }
  CodingOptions plain_only, sparse_only, zero_run_only, run_level_only;
};

// Every group of up to six values 0..4: where the plain and the sparse
// costs tie, plain stays; where ZeroRun and RunLevel tie, ZeroRun stays.
TEST_F(LdcVectorEncode, SparseTiesKeepTheEarlierLayout) {
  const LayoutOptions o(all);
  int plain_ties = 0;
  int layout_ties = 0;
  for (const std::vector<uint32_t>& group : every_group(6, 5)) {
    uint64_t plain = 0, sparse = 0, zero_run = 0, run_level = 0, cost = 0;
    GroupCoding g;
    ASSERT_TRUE(optimizer.choose_group(group, o.plain_only, g, plain));
    if (optimizer.choose_group(group, o.sparse_only, g, sparse) && sparse == plain) {
      ++plain_ties;
      ASSERT_TRUE(optimizer.choose_group(group, all, g, cost));
      EXPECT_EQ(g.sparse, 0) << ::testing::PrintToString(group);
      EXPECT_EQ(cost, plain);
    }
    if (optimizer.choose_group(group, o.zero_run_only, g, zero_run) &&
        optimizer.choose_group(group, o.run_level_only, g, run_level) && zero_run == run_level) {
      ++layout_ties;
      ASSERT_TRUE(optimizer.choose_group(group, o.sparse_only, g, cost));
      EXPECT_EQ(g.sparse_mode, SparseMode::ZeroRun) << ::testing::PrintToString(group);
    }
  }
  EXPECT_GT(plain_ties, 0);
  EXPECT_GT(layout_ties, 0);
}

TEST_F(LdcVectorEncode, ChoiceMatchesBruteForceOverCodesAndParameters) {
  // The plain choice among single codes equals the cheapest written length
  // found by trying each kind and k, with the first-local-minimum rule for k.
  std::mt19937 rng(3);
  CodingOptions plain = all;
  plain.flags[27] = 0;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<uint32_t> group(1 + rng() % 12);
    for (auto& v : group) v = rng() % (1u << (rng() % 10));
    uint64_t cost = 0;
    GroupCoding g;
    ASSERT_TRUE(optimizer.choose_group(group, plain, g, cost));
    BitWriter w;
    ASSERT_TRUE(write_group_coding(g, w));
    ASSERT_TRUE(write_group(group, g, w));
    EXPECT_EQ(w.bit_size(), cost);
    // Any code's written size is at least the first local minimum it picked.
    for (ValueCode kind : {ValueCode::Rice, ValueCode::FixedWidth, ValueCode::ExpGolomb}) {
      CodingOptions one{};
      one.flags[kind == ValueCode::FixedWidth ? 1 : kind == ValueCode::Rice ? 3 : 4] = 1;
      uint64_t single = 0;
      GroupCoding gs;
      ASSERT_TRUE(optimizer.choose_group(group, one, gs, single));
      EXPECT_LE(cost, single);
      uint64_t best_written = ~uint64_t{0};
      for (uint32_t k = 0; k <= (kind == ValueCode::FixedWidth ? 0u : 15u); ++k) {
        BitWriter t;
        GroupCoding c;
        c.plain = {kind == ValueCode::FixedWidth ? bitwidth(*std::max_element(group.begin(), group.end())) : 0, k,
                   kind};
        ASSERT_TRUE(write_group_coding(c, t));
        ASSERT_TRUE(write_group(group, c, t));
        best_written = std::min<uint64_t>(best_written, t.bit_size());
        if (k == gs.plain.parameter) {
          EXPECT_EQ(t.bit_size(), single);
        }
      }
      EXPECT_LE(best_written, single);
    }
  }
}

TEST_F(LdcVectorEncode, TruncationOfTrailingZeros) {
  const std::vector<int32_t> v = {3, 0, 0, 0, 0, 0};
  const uint64_t groups[] = {6};
  uint64_t bits = 0;
  ASSERT_TRUE(optimizer.configure(bits, coding, v, false, all, true, groups));
  EXPECT_EQ(coding.truncated, 1);
  EXPECT_EQ(coding.coded_length, 1U);
  EXPECT_EQ(coding.length_width, 3U);  // bitwidth(6 - 2)
  ASSERT_TRUE(optimizer.configure(bits, coding, v, false, all, false, groups));
  EXPECT_EQ(coding.truncated, 0);
  EXPECT_EQ(coding.coded_length, 6U);
  // n = 2: truncated without length bits.
  const std::vector<int32_t> pair = {5, 0};
  const uint64_t two[] = {2};
  ASSERT_TRUE(optimizer.configure(bits, coding, pair, false, all, true, two));
  BitWriter w;
  ASSERT_TRUE(coding.write(w));
  EXPECT_EQ(bit_string(w).substr(0, 3),
            "11"
            "0");  // non-empty, truncated, then the group's sparse bit
}

TEST_F(LdcVectorEncode, RoundTripsThroughTheDecoder) {
  round_trip({1, -2, 3, 0, 0, 7, -100, 5, 0, 0, 0, 0}, true, true, {4, 4, 4}, all);
  round_trip({1, -2, 3, 0, 0, 7, -100, 5, 0, 0, 0, 0}, true, false, {4, 4, 4}, all);
  round_trip({0, 0, 0, 9, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}, false, true, {20}, all);
  round_trip({5, 6}, true, true, {1, 1}, all);
  round_trip({INT32_MIN, INT32_MAX, -1, 0}, true, false, {2, 2}, all);
  CodingOptions no_merge = all;
  no_merge.flags[0] = 0;
  round_trip({1, 1, 1, 1, 200, 300, -400, 1}, true, false, {2, 2, 2, 2}, no_merge);
}

TEST_F(LdcVectorEncode, SignedValuesSearchAndWriteAsTheirMappedValuesDo) {
  // A signed vector is mapped before its search: the coding, its cost and
  // the written bits are those of the mapped values given as unsigned ones,
  // for vectors of no, one and many values, the extremes of 32 bits, all
  // equal, alternating signs, trailing zeros, lengths that leave lane tails.
  std::vector<std::vector<int32_t>> cases = {
      {},
      {0},
      {1},
      {-1},
      {INT32_MAX},
      {INT32_MIN},
      {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
      std::vector<int32_t>(17, -5),
      {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1},
      {7, 0, -3, 0, 0, 0, 0, 0, 0},
      std::vector<int32_t>(33, 0),
  };
  std::mt19937 rng(12);
  for (const uint64_t n : {7U, 31U, 961U}) {
    std::vector<int32_t> v(n);
    for (auto& x : v) x = static_cast<int32_t>(rng()) >> (rng() % 32);
    cases.push_back(v);
  }
  for (const auto& values : cases) {
    std::vector<int32_t> mapped(values.size());
    for (size_t i = 0; i < values.size(); ++i) mapped[i] = static_cast<int32_t>(zigzag(values[i]));
    const std::vector<uint64_t> groups = {std::max<uint64_t>(values.size() / 3, 1), values.size()};
    for (const bool truncatable : {false, true}) {
      SCOPED_TRACE(::testing::Message() << values.size() << " values, truncatable " << truncatable);
      uint64_t signed_bits = 0;
      uint64_t mapped_bits = 0;
      vector::Coding from_mapped{manager};
      ASSERT_TRUE(optimizer.configure(signed_bits, coding, values, true, all, truncatable, groups));
      Optimizer other{manager};
      ASSERT_TRUE(other.configure(mapped_bits, from_mapped, mapped, false, all, truncatable, groups));
      EXPECT_EQ(signed_bits, mapped_bits);
      testing::expect_same_coding(coding, from_mapped);
      BitWriter a;
      BitWriter b;
      ASSERT_TRUE(coding.write(a) && vector::write_data(values, true, coding, a));
      ASSERT_TRUE(from_mapped.write(b) && vector::write_data(mapped, false, from_mapped, b));
      EXPECT_EQ(bit_string(a), bit_string(b));
      EXPECT_EQ(a.bit_size(), signed_bits);
    }
  }
}

TEST_F(LdcVectorEncode, RandomVectorsCountExactlyAndRoundTrip) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    const uint64_t n = 1 + rng() % 40;
    std::vector<int32_t> v(n);
    const int shape = trial % 4;
    for (auto& x : v) {
      const int32_t scale = 1 << (rng() % 12);
      x = shape == 0   ? static_cast<int32_t>(rng() % (2 * scale)) - scale
          : shape == 1 ? (rng() % 5 == 0 ? static_cast<int32_t>(rng() % 9) - 4 : 0)
          : shape == 2 ? static_cast<int32_t>(rng() % 3)
                       : static_cast<int32_t>(rng());
    }
    std::vector<uint64_t> groups;
    const uint64_t length = 1 + rng() % 9;
    for (uint64_t at = 0; at < n; at += length) groups.push_back(std::min(length, n - at));
    CodingOptions options = all;
    for (int f = 0; f < 28; ++f) options.flags[f] = (rng() % 4) != 0;
    options.flags[1] = 1;  // some code must always be able to write a value
    options.flags[3] = 1;
    SCOPED_TRACE(trial);
    round_trip(v, shape != 2, (trial & 1) != 0, groups, options);
  }
}

// Lists long enough to be written several values at a time, with tails of
// every length, signed values of every magnitude to the ends of 32 bits and
// runs of zeros: each counts what it writes and reads back.
TEST_F(LdcVectorEncode, LongVectorsOfEveryMagnitudeRoundTrip) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 60; ++trial) {
    const uint64_t n = 8 + rng() % 300;
    const uint32_t bits = 1 + static_cast<uint32_t>(trial % 32);
    std::vector<int32_t> v(n);
    for (auto& x : v) {
      const auto u = static_cast<uint32_t>(rng()) >> (32 - bits);
      x = rng() % 7 == 0 ? 0 : static_cast<int32_t>(u - (uint32_t{1} << (bits - 1)));
    }
    if (trial % 5 == 0) v[rng() % n] = INT32_MIN;
    if (trial % 5 == 1) v[rng() % n] = INT32_MAX;
    if (trial % 3 == 0) std::fill(v.end() - static_cast<int64_t>(rng() % 8), v.end(), 0);
    const uint64_t length = 1 + rng() % 200;
    std::vector<uint64_t> groups;
    for (uint64_t at = 0; at < n; at += length) groups.push_back(std::min(length, n - at));
    SCOPED_TRACE(trial);
    round_trip(v, true, (trial & 1) != 0, groups, all);
    for (auto& x : v) x &= INT32_MAX;
    round_trip(v, false, (trial & 2) != 0, groups, all);
  }
}

TEST_F(LdcVectorEncode, DifferencesWinOnARampAndRoundTrip) {
  vector::Constraints constraints{manager};
  std::vector<int32_t> ramp(64);
  for (int i = 0; i < 64; ++i) ramp[i] = 1000 + 3 * i;
  ASSERT_TRUE(constraints.assign_uniform(64, 16));
  vector::Params params{manager};
  uint64_t bits = 0;
  ASSERT_TRUE(optimizer.encode(bits, params, ramp, all, constraints));
  EXPECT_EQ(params.delta, 1);
  BitWriter w;
  ASSERT_TRUE(vector::write_params(ramp, true, params, w));
  EXPECT_EQ(w.bit_size(), bits + 1);
  ReadBack back(w);
  decoder::VectorContext context{manager};
  std::vector<int32_t> out(64);
  const std::span<const uint64_t> raw{constraints.raw_groups.data(), constraints.raw_groups.size()};
  const std::span<const uint64_t> delta{constraints.delta_groups.data(), constraints.delta_groups.size()};
  ASSERT_TRUE(decoder::decode_vector(back.reader, context, out, true, {raw, delta}));
  EXPECT_EQ(out, ramp);
  // Mode 0 keeps the raw vector; an unknown mode codes nothing.
  CodingOptions raw_only = all;
  raw_only.vector_mode = 0;
  ASSERT_TRUE(optimizer.encode(bits, params, ramp, raw_only, constraints));
  EXPECT_EQ(params.delta, 0);
  raw_only.vector_mode = 7;
  EXPECT_FALSE(optimizer.encode(bits, params, ramp, raw_only, constraints));
}

// Lists for the costing: empty, one value, the widest values, a
// truncated-unary list, zeros only, a sparse spectrum with wide gaps and
// zero runs at both ends, wide residuals, values around 2^16 and every power
// of two between zeros.
std::vector<std::vector<uint32_t>> costing_lists() {
  std::vector<std::vector<uint32_t>> lists = {
      {},
      {0},
      {7},
      {0xFFFFFFFFu},
      {0xFFFFFFFFu, 0, 0, 0x80000000u, 0, 1},
      {2, 0, 2, 2, 0, 0, 2},
      std::vector<uint32_t>(40, 0),
      {65535, 65536, 0, 65537, 131071, 0, 0},
  };
  std::mt19937 rng(5);
  std::vector<uint32_t> spectrum(300, 0);
  for (uint64_t i = 7; i + 9 < spectrum.size(); i += 1 + rng() % 45) spectrum[i] = 1 + rng() % 5;
  lists.push_back(spectrum);
  std::geometric_distribution<uint32_t> magnitude(0.00002);
  std::vector<uint32_t> residuals(300);
  for (auto& v : residuals) v = magnitude(rng);
  lists.push_back(residuals);
  std::vector<uint32_t> powers;
  for (uint32_t t = 0; t < 32; ++t) powers.insert(powers.end(), {0, uint32_t{1} << t});
  lists.push_back(powers);
  std::vector<uint32_t> dense_then_zeros(64, 0);
  for (uint64_t i = 0; i < 20; ++i) dense_then_zeros[i] = 1 + rng() % 3;
  lists.push_back(dense_then_zeros);
  return lists;
}

TEST_F(LdcVectorEncode, EachCodesCostIsWhatItWritesAtTheFirstMinimumOverK) {
  // Each code kind alone, plain and in each sparse layout: the cost the
  // search answers from the lists' sums is the size the writer writes, and
  // a parameter is the first k from which the written size stops falling.
  const ValueCode kinds[] = {ValueCode::FixedWidth, ValueCode::TruncatedUnary, ValueCode::Rice, ValueCode::ExpGolomb};
  int chosen = 0;
  for (const std::vector<uint32_t>& list : costing_lists()) {
    const uint32_t largest = list.empty() ? 0 : *std::max_element(list.begin(), list.end());
    for (int layout = 0; layout < 3; ++layout) {
      for (ValueCode kind : kinds) {
        SCOPED_TRACE(::testing::Message() << "list of " << list.size() << " up to " << largest << ", layout " << layout
                                          << ", kind " << static_cast<int>(kind));
        const int slot = static_cast<int>(kind);
        CodingOptions one{};
        if (layout == 0) {
          one.flags[1 + slot] = 1;
        } else {
          one.flags[27] = 1;
          one.flags[layout == 1 ? 26 : 25] = 1;
          one.flags[9 + slot] = one.flags[17 + slot] = 1;
        }
        GroupCoding g;
        uint64_t cost = 0;
        if (!optimizer.choose_group(list, one, g, cost)) continue;
        ++chosen;
        auto written = [&](const GroupCoding& c) {
          BitWriter w;
          const bool ok = write_group_coding(c, w) && write_group(list, c, w);
          return ok ? w.bit_size() : ~uint64_t{0};
        };
        ASSERT_EQ(written(g), cost);
        ASSERT_EQ(g.sparse, layout != 0);
        if (layout != 0) ASSERT_EQ(g.sparse_mode, layout == 1 ? SparseMode::ZeroRun : SparseMode::RunLevel);
        if (kind != ValueCode::Rice && kind != ValueCode::ExpGolomb) continue;
        // Rice codes of the widest values at small k run to billions of bits.
        if (kind == ValueCode::Rice && largest >= (1u << 24)) continue;
        for (CodeChoice GroupCoding::*code : {&GroupCoding::plain, &GroupCoding::values, &GroupCoding::runs}) {
          if ((layout == 0) != (code == &GroupCoding::plain)) continue;
          const uint32_t best = (g.*code).parameter;
          uint64_t before = 0;
          for (uint32_t k = 0; k <= std::min(best + 1, 15u); ++k) {
            GroupCoding at = g;
            (at.*code).parameter = k;
            const uint64_t bits = written(at);
            if (k > 0 && k <= best) EXPECT_LT(bits, before) << "k " << k;
            if (k == best + 1) EXPECT_GE(bits, before) << "k " << k;
            before = bits;
          }
        }
      }
    }
  }
  EXPECT_GT(chosen, 60);
}

TEST_F(LdcVectorEncode, ExpGolombBesideAnEarlierCodeCostsWhatTheCheaperOfTheTwoAlone) {
  // An earlier code can leave Exp-Golomb out when it costs no more than any
  // k could; the choice of the two together must still cost what the
  // cheaper one alone does, plain and in each sparse layout (each list of a
  // sparse group by itself). Lists of 0 and 2 are where Exp-Golomb meets
  // that bound and beats fixed width by one bit ({2}) or ties it ({2, 2}).
  std::vector<std::vector<uint32_t>> lists = costing_lists();
  lists.insert(lists.end(), {{2}, {2, 2}, {0, 2}, {0, 2, 2}, {0, 2, 2, 2}, {0, 0, 0, 2}, {0, 5, 0, 0, 0, 9, 0}});
  auto cost_with = [&](const std::vector<uint32_t>& list, int layout, std::initializer_list<ValueCode> value_kinds,
                       std::initializer_list<ValueCode> run_kinds, uint64_t& cost) {
    CodingOptions o{};
    if (layout != 0) {
      o.flags[27] = 1;
      o.flags[layout == 1 ? 26 : 25] = 1;
    }
    for (ValueCode kind : value_kinds) o.flags[(layout == 0 ? 1 : 9) + static_cast<int>(kind)] = 1;
    for (ValueCode kind : run_kinds) o.flags[17 + static_cast<int>(kind)] = 1;
    GroupCoding g;
    return optimizer.choose_group(list, o, g, cost);
  };
  int compared = 0;
  for (const std::vector<uint32_t>& list : lists) {
    for (int layout = 0; layout < 3; ++layout) {
      for (ValueCode earlier : {ValueCode::FixedWidth, ValueCode::TruncatedUnary, ValueCode::Rice}) {
        SCOPED_TRACE(::testing::Message() << "list of " << list.size() << ", layout " << layout << ", with kind "
                                          << static_cast<int>(earlier));
        const ValueCode both[] = {earlier, ValueCode::ExpGolomb};
        uint64_t cheapest = ~uint64_t{0};
        for (ValueCode a : both)
          for (ValueCode b : both) {
            uint64_t alone = 0;
            if (cost_with(list, layout, {a}, {b}, alone)) cheapest = std::min(cheapest, alone);
            if (layout == 0) break;  // no run list
          }
        uint64_t together = 0;
        const bool ok =
            cost_with(list, layout, {earlier, ValueCode::ExpGolomb}, {earlier, ValueCode::ExpGolomb}, together);
        ASSERT_EQ(ok, cheapest != ~uint64_t{0});
        if (!ok) continue;
        EXPECT_EQ(together, cheapest);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

// Where every code of a group is enabled, the search costs a sparse layout
// only when it could come out strictly cheaper than the best before it. The
// choice must be the one of the three layouts searched one at a time (no
// bound then applies): plain unless a layout is strictly cheaper, zero runs
// unless run-level is. Lists: every group of up to five values 0..5, and
// longer ones from dense to nearly all zeros, narrow and wide, with runs at
// either end, where plain and sparse costs lie close.
TEST_F(LdcVectorEncode, EveryGroupCodesAsTheCheapestOfItsLayoutsSearchedAlone) {
  std::vector<std::vector<uint32_t>> lists = costing_lists();
  for (const std::vector<uint32_t>& group : every_group(5, 6)) lists.push_back(group);
  std::mt19937 rng(17);
  for (int trial = 0; trial < 600; ++trial) {
    std::bernoulli_distribution zero(0.05 + 0.9 * (trial % 10) / 9.0);
    const uint32_t spread = uint32_t{1} << (trial % 7 == 0 ? 20 : trial % 6);
    std::vector<uint32_t> list(1 + rng() % (trial % 3 == 0 ? 300 : 40));
    for (auto& v : list) v = zero(rng) ? 0 : 1 + rng() % spread;
    if (trial % 4 == 1) std::fill(list.begin(), list.begin() + list.size() / 2, 0u);
    if (trial % 5 == 2) std::fill(list.end() - list.size() / 3, list.end(), 0u);
    lists.push_back(list);
  }
  const LayoutOptions o(all);
  int sparse_won = 0;
  int plain_won = 0;
  for (const std::vector<uint32_t>& list : lists) {
    if (list.empty()) continue;
    SCOPED_TRACE(::testing::Message() << "list of " << list.size() << " from " << list[0]);
    GroupCoding expected;
    uint64_t expected_cost = 0;
    ASSERT_TRUE(optimizer.choose_group(list, o.plain_only, expected, expected_cost));
    for (const CodingOptions* layout : {&o.zero_run_only, &o.run_level_only}) {
      GroupCoding g;
      uint64_t cost = 0;
      if (optimizer.choose_group(list, *layout, g, cost) && cost < expected_cost) {
        expected = g;
        expected_cost = cost;
      }
    }
    GroupCoding got;
    uint64_t cost = 0;
    ASSERT_TRUE(optimizer.choose_group(list, all, got, cost));
    EXPECT_EQ(cost, expected_cost);
    EXPECT_EQ(got, expected);
    ++(got.sparse ? sparse_won : plain_won);
  }
  EXPECT_GT(sparse_won, 100);
  EXPECT_GT(plain_won, 100);
}

// A search through a recall answers as a fresh search of the same vector:
// the coding, its bits, and the groups' summaries a matrix search reads.
struct LdcVectorRecall : ::testing::Test {
  memory::Manager manager = memory::Manager::heap();
  Optimizer kept{manager};
  Optimizer::Recall recall{manager};
  vector::Coding coding{manager};
  uint64_t searches = 0;

  static void expect_same_stats(const ListStats& a, const ListStats& b) {
    EXPECT_EQ(a.m, b.m);
    EXPECT_EQ(a.nonzero, b.nonzero);
    EXPECT_EQ(a.max, b.max);
    EXPECT_EQ(a.width_sum, b.width_sum);
    EXPECT_EQ(a.rice, b.rice);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.ones_from, b.ones_from);
  }

  void search(const std::vector<int32_t>& values, const std::vector<uint64_t>& groups, const CodingOptions& options,
              bool truncatable) {
    SCOPED_TRACE(searches++);
    Optimizer fresh{manager};
    vector::Coding expected{manager};
    uint64_t expected_bits = 0;
    uint64_t bits = 0;
    const bool ok = fresh.configure(expected_bits, expected, values, true, options, truncatable, groups);
    ASSERT_EQ(kept.configure(bits, coding, values, true, options, truncatable, groups, &recall), ok);
    if (!ok) return;
    EXPECT_EQ(bits, expected_bits);
    EXPECT_EQ(coding.count_width, expected.count_width);
    ::vimo::zu::ldc::testing::expect_same_coding(coding, expected);
    if (::testing::Test::HasFatalFailure()) return;
    if (!expected.non_empty) return;
    const auto mine = kept.searched_stats();
    const auto theirs = fresh.searched_stats();
    ASSERT_EQ(mine.size(), theirs.size());
    for (uint64_t k = 0; k < mine.size(); ++k) {
      SCOPED_TRACE(k);
      expect_same_stats(mine[k].plain, theirs[k].plain);
      expect_same_stats(mine[k].nonzero_less, theirs[k].nonzero_less);
      EXPECT_EQ(mine[k].lead, theirs[k].lead);
      EXPECT_EQ(mine[k].trail, theirs[k].trail);
    }
  }
};

// A sparse spectrum-like vector over groups of 8, 8, 16 and 32 values.
std::vector<int32_t> spectrum(std::mt19937& rng, uint64_t n) {
  std::vector<int32_t> v(n, 0);
  for (uint64_t i = 0; i < n; ++i) {
    const int32_t spread = i < 12 ? 9 : (rng() % 3 == 0 ? 2 : 0);
    if (spread != 0) v[i] = static_cast<int32_t>(rng() % (2 * spread + 1)) - spread;
  }
  return v;
}

TEST_F(LdcVectorRecall, PassesWhereSomeGroupsChangeAnswerAsFreshSearches) {
  const std::vector<uint64_t> groups = {8, 8, 16, 32};
  const CodingOptions all = CodingOptions::all();
  std::mt19937 rng(11);
  const std::vector<int32_t> first = spectrum(rng, 64);
  std::vector<int32_t> v = first;
  auto set = [&v](uint64_t from, uint64_t to, int32_t x) { std::fill(v.begin() + from, v.begin() + to, x); };
  // The first search, then the same values again (every group held).
  search(v, groups, all, false);
  search(v, groups, all, false);
  // One group changes, the others stay: a merge over the changed group and
  // one beside it must be costed again.
  v[10] += 3;
  search(v, groups, all, false);
  v[40] = -7;
  v[41] = 0;
  search(v, groups, all, false);
  // A group goes to zero, then comes back as it was.
  set(8, 16, 0);
  search(v, groups, all, false);
  std::copy(first.begin() + 8, first.begin() + 16, v.begin() + 8);
  search(v, groups, all, false);
  // The whole vector goes to zero (the search leaves the recall untouched),
  // then only the first group returns.
  const std::vector<int32_t> before = v;
  set(0, 64, 0);
  search(v, groups, all, false);
  std::copy(before.begin(), before.begin() + 8, v.begin());
  search(v, groups, all, false);
  v = before;
  search(v, groups, all, false);
  // Truncated to a shorter last group, then back to the full length: the
  // shorter group's values are the first of the full one's, and the rest
  // are still kept from before, so only its size tells the two apart.
  v[44] = 4;
  v[63] = 1;
  const std::vector<int32_t> full = v;
  search(v, groups, all, true);
  set(45, 64, 0);
  search(v, groups, all, true);
  v = full;
  search(v, groups, all, true);
  // Other options, other default groups over the same values (group 1 is
  // 8 values in both, in another place).
  CodingOptions plain_only = all;
  plain_only.flags[27] = 0;
  search(v, groups, plain_only, false);
  search(v, groups, all, false);
  // One code left out, then back: a plain code (Rice), a value code and a
  // run code of the sparse groups, and the sparse groups themselves.
  for (int flag : {3, 11, 19, 27}) {
    SCOPED_TRACE(flag);
    CodingOptions without = all;
    without.flags[static_cast<uint64_t>(flag)] = 0;
    search(v, groups, without, false);
    search(v, groups, all, false);
  }
  search(v, {16, 8, 16, 24}, all, false);
  search(v, groups, all, false);
  // Every group new: the first pass of the next block.
  v = spectrum(rng, 64);
  search(v, groups, all, false);
}

TEST_F(LdcVectorRecall, RandomPassSequencesAnswerAsFreshSearches) {
  // Each pass changes some groups, zeros others and keeps the rest, as a
  // rate search's passes do to a frame's quantised values.
  struct Shape {
    std::vector<uint64_t> groups;
    bool truncatable;
  } shapes[] = {{{8, 8, 16, 32}, false}, {{64, 64, 128, 256, 512}, false}, {{4, 4, 4, 4, 4, 4}, true}, {{40}, false}};
  std::mt19937 rng(12);
  const CodingOptions all = CodingOptions::all();
  for (const Shape& shape : shapes) {
    uint64_t n = 0;
    for (uint64_t g : shape.groups) n += g;
    std::vector<int32_t> v = spectrum(rng, n);
    for (int pass = 0; pass < 150; ++pass) {
      uint64_t at = 0;
      for (uint64_t g : shape.groups) {
        const uint32_t what = rng() % 8;
        if (what == 0) {
          std::fill(v.begin() + at, v.begin() + at + g, 0);
        } else if (what <= 2) {
          const std::vector<int32_t> other = spectrum(rng, n);
          std::copy(other.begin() + at, other.begin() + at + g, v.begin() + at);
        } else if (what == 3) {
          v[at + rng() % g] += 1;
        }
        at += g;
      }
      search(v, shape.groups, all, shape.truncatable);
    }
  }
}

}  // namespace comp_zu_ldc_vector_encode_test
}  // namespace vimo::zu::ldc
