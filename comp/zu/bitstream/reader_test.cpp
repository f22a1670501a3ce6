#include "comp/zu/bitstream/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "comp/zu/bitstream/testing/bit_packer.h"

namespace vimo::zu::bitstream {
namespace comp_zu_bitstream_reader_test {

using vimo::zu::testing::BitPacker;

std::vector<uint8_t> reader_bytes(std::vector<uint8_t> data) {
  data.resize(data.size() + Reader::kZeroTail, 0);
  return data;
}

TEST(BitReader, OpenRefusesMissingOrDirtyTailAndOversizedSpans) {
  std::vector<uint8_t> buf = reader_bytes({0x12, 0x34});
  Reader r;
  EXPECT_TRUE(r.open({buf.data(), 2, buf.size()}));
  EXPECT_EQ(r.bits_left, 16);
  EXPECT_EQ(r.bit_position(), 0U);

  EXPECT_FALSE(Reader().open({buf.data(), 2, buf.size() - 1}));  // capacity short
  EXPECT_FALSE(Reader().open({nullptr, 0, 8}));
  buf[2 + 7] = 1;  // last tail byte set
  EXPECT_FALSE(Reader().open({buf.data(), 2, buf.size()}));
  // A size whose bit count would not fit the 32-bit counter is refused before
  // any byte is looked at.
  EXPECT_FALSE(Reader().open({buf.data(), Reader::kMaxBytes + 1, ~uint64_t{0}}));
  EXPECT_FALSE(Reader().open({buf.data(), ~uint64_t{0} - 4, ~uint64_t{0}}));  // size + 8 wraps
}

TEST(BitReader, FieldsStraddleBytesLeastSignificantBitFirst) {
  std::vector<uint8_t> buf = reader_bytes({0xB4, 0x01});
  Reader r;
  ASSERT_TRUE(r.open({buf.data(), 2, buf.size()}));
  EXPECT_EQ(r.read(0), 0U);
  EXPECT_EQ(r.bit_position(), 0U);
  EXPECT_EQ(r.bits_left, 16);
  EXPECT_EQ(r.read(3), 4U);
  EXPECT_EQ(r.read(6), 54U);
  EXPECT_EQ(r.read(7), 0U);
  EXPECT_EQ(r.bits_left, 0);
  EXPECT_EQ(r.byte_offset, 2U);
  EXPECT_EQ(r.bit_offset, 0U);
}

TEST(BitReader, MatchesPlainPackerForEveryWidthAndOffset) {
  // Random fields of every width 1..64 behind every bit offset, read back.
  BitPacker p;
  std::vector<std::pair<uint64_t, uint32_t>> fields;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (uint32_t lead = 0; lead < 8; ++lead) {
    for (uint32_t n = 1; n <= 64; ++n) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      const uint64_t v = n == 64 ? x : x & ((uint64_t{1} << n) - 1);
      p.put(0, lead);
      fields.push_back({0, lead});
      p.put(v, n);
      fields.push_back({v, n});
    }
  }
  Reader r = p.reader();
  for (const auto& [v, n] : fields) {
    if (n == 0) continue;
    uint64_t got = 0;
    ASSERT_TRUE(r.read_guarded(n, got));
    ASSERT_EQ(got, v) << n;
  }
  EXPECT_EQ(r.bits_left, 0);
}

TEST(BitReader, Read32AtBitOffsetSeven) {
  std::vector<uint8_t> buf = reader_bytes({0x80, 0x11, 0x22, 0x33, 0x44, 0x55});
  Reader r;
  ASSERT_TRUE(r.open({buf.data(), 6, buf.size()}));
  r.skip(7);
  // Bit 7 of byte 0, bytes 1..3, bits 0..6 of byte 4.
  EXPECT_EQ(r.read(32), (0x1u) | (0x332211u << 1) | ((0x44u & 0x7F) << 25));
  EXPECT_EQ(r.bit_position(), 39U);
}

TEST(BitReader, UnaryRunsStopOnTheZeroAndInsideTheTail) {
  struct Case {
    uint32_t lead;
    uint32_t ones;
  };
  for (const Case c : {Case{0, 0}, Case{3, 4}, Case{5, 40}, Case{0, 8}, Case{2, 100}}) {
    BitPacker p;
    p.put(0, c.lead).ones(c.ones).put(0, 1).put(1, 1);
    Reader r = p.reader();
    r.skip(c.lead);
    EXPECT_EQ(r.read_unary(), c.ones) << c.lead << " " << c.ones;
    EXPECT_EQ(r.bit_position(), c.lead + c.ones);
    EXPECT_EQ(r.read(2), 2U);  // the terminating zero, then the marker
  }
  // A run that reaches the end of the data ends in the zero tail with
  // bits_left negative, so the next guarded read fails.
  std::vector<uint8_t> buf = reader_bytes({0xFF, 0xFF, 0xFF});
  Reader r;
  ASSERT_TRUE(r.open({buf.data(), 3, buf.size()}));
  EXPECT_EQ(r.read_unary(), 24U);
  EXPECT_EQ(r.bits_left, 0);
  uint32_t v = 0;
  EXPECT_FALSE(r.read_flag(v));
  r.skip(1);
  EXPECT_LT(r.bits_left, 0);
  EXPECT_FALSE(r.read_guarded(1, v));
}

TEST(BitReader, GuardedReadsFailWithoutConsuming) {
  BitPacker p;
  p.put(0x5, 3);
  Reader r = p.reader();
  uint32_t v = 0;
  uint64_t w = 0;
  EXPECT_FALSE(r.read_guarded(4, v));
  EXPECT_FALSE(r.read_guarded(0, v));
  EXPECT_FALSE(r.read_guarded(33, v));
  EXPECT_FALSE(r.read_guarded(65, w));
  EXPECT_FALSE(r.skip_guarded(4));
  EXPECT_EQ(r.bit_position(), 0U);
  ASSERT_TRUE(r.read_guarded(3, v));
  EXPECT_EQ(v, 5U);

  // With bits enough for them, widths outside 1..32 (1..64) are still refused.
  BitPacker wide;
  wide.put(0xFFFFFFFF, 32);
  wide.put(0xFFFFFFFF, 32);
  wide.put(0xFFFFFFFF, 32);
  Reader q = wide.reader();
  EXPECT_FALSE(q.read_guarded(33, v));
  EXPECT_FALSE(q.read_guarded(0, v));
  EXPECT_FALSE(q.read_guarded(65, w));
  EXPECT_FALSE(q.read_guarded(0, w));
  EXPECT_EQ(q.bit_position(), 0U);
  ASSERT_TRUE(q.read_guarded(32, v));
  EXPECT_EQ(v, 0xFFFFFFFFU);
  ASSERT_TRUE(q.read_guarded(64, w));
  EXPECT_EQ(w, ~uint64_t{0});
}

// Runs of fixed-width fields, every width behind every bit offset, give
// the single reads' values and position; a run one field longer than the
// bits left is refused whole: nothing read, nothing written.
TEST(BitReader, FixedWidthRunsMatchSingleReadsAndFailWhole) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (uint32_t width = 1; width <= 32; ++width)
    for (uint32_t lead = 0; lead < 8; ++lead) {
      BitPacker p;
      p.put(0, lead);
      std::vector<uint32_t> want(37);
      for (uint32_t& v : want) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v = static_cast<uint32_t>(x & ((uint64_t{1} << width) - 1));
        p.put(v, width);
      }
      Reader r = p.reader();
      r.skip(lead);
      Reader single = r;
      std::vector<uint32_t> got(want.size() + 1, 0xA5A5A5A5u);
      const uint64_t fit = static_cast<uint64_t>(r.bits_left) / width;
      EXPECT_FALSE(r.read_fixed_values(width, got.data(), fit + 1)) << width << " " << lead;
      EXPECT_EQ(r.bit_position(), lead);
      EXPECT_EQ(got[0], 0xA5A5A5A5u);
      ASSERT_TRUE(r.read_fixed_values(width, got.data(), want.size())) << width << " " << lead;
      got.pop_back();
      EXPECT_EQ(got, want) << width << " " << lead;
      for (size_t i = 0; i < want.size(); ++i) single.skip(width);
      EXPECT_EQ(r.bit_position(), single.bit_position());
      EXPECT_EQ(r.bits_left, single.bits_left);
    }
  Reader r = BitPacker().reader();
  uint32_t v = 0;
  EXPECT_FALSE(r.read_fixed_values(0, &v, 1));
  EXPECT_FALSE(r.read_fixed_values(33, &v, 0));
}

TEST(BitReader, TernaryRateFactorAndSignedFields) {
  struct Case {
    std::vector<int> bits;
    bool ok;
    uint32_t ternary;
    uint32_t factor;
  };
  const Case cases[] = {
      {{0}, true, 0, 1}, {{1, 0}, true, 1, 2}, {{1, 1}, true, 2, 4}, {{1}, false, 0, 0}, {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    BitPacker p;
    for (int b : c.bits) p.bits({b});
    Reader a = p.reader();
    Reader b = p.reader();
    uint32_t t = 99, f = 99;
    EXPECT_EQ(a.read_ternary(t), c.ok);
    EXPECT_EQ(b.read_rate_factor(f), c.ok);
    if (c.ok) {
      EXPECT_EQ(t, c.ternary);
      EXPECT_EQ(f, c.factor);
    }
  }
  BitPacker p;
  p.put(0xF, 4).put(0x20, 6).put(0x3FF, 11).put(0x7, 4);
  Reader r = p.reader();
  int32_t s = 0;
  ASSERT_TRUE(r.read_signed(4, s));
  EXPECT_EQ(s, -1);
  ASSERT_TRUE(r.read_signed(6, s));
  EXPECT_EQ(s, -32);
  ASSERT_TRUE(r.read_signed(11, s));
  EXPECT_EQ(s, 1023);
  ASSERT_TRUE(r.read_signed(4, s));
  EXPECT_EQ(s, 7);
}

TEST(BitReader, RiceAndExpGolombRoundTripAndKnownBits) {
  for (uint32_t k : {0u, 1u, 2u, 5u, 15u, 31u, 33u, 40u}) {
    for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{5}, uint64_t{77}, uint64_t{1000}}) {
      BitPacker p;
      p.rice(v, k).exp_golomb(v, k);
      Reader r = p.reader();
      uint64_t got = 0;
      ASSERT_TRUE(r.read_rice(k, got)) << k << " " << v;
      EXPECT_EQ(got, v);
      ASSERT_TRUE(r.read_exp_golomb(k, got)) << k << " " << v;
      EXPECT_EQ(got, v);
      EXPECT_EQ(r.bits_left, 0);
    }
  }
  struct Case {
    std::vector<int> bits;
    uint32_t k;
    bool golomb;
    uint64_t value;
  };
  const Case cases[] = {
      {{1, 1, 0}, 0, false, 2}, {{1, 0, 1, 0}, 2, false, 5},   {{0}, 0, true, 0},
      {{1, 0, 1}, 0, true, 2},  {{1, 1, 0, 1, 1}, 0, true, 6}, {{1, 1, 0, 0, 1}, 0, true, 5},
  };
  for (const Case& c : cases) {
    BitPacker p;
    for (int b : c.bits) p.bits({b});
    Reader r = p.reader();
    uint64_t got = 0;
    ASSERT_TRUE(c.golomb ? r.read_exp_golomb(c.k, got) : r.read_rice(c.k, got));
    EXPECT_EQ(got, c.value);
    EXPECT_EQ(r.bits_left, 0);
  }
}

TEST(BitReader, RiceValueRunsMatchSingleReads) {
  for (uint32_t k : {0u, 1u, 3u, 7u, 24u}) {
    BitPacker p;
    std::vector<uint32_t> expect;
    uint64_t x = 0x123456789ull + k;
    for (int i = 0; i < 300; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // Mostly short codes, now and then one longer than a whole window.
      const uint64_t v = (i % 37 == 5) ? (uint64_t{70} << k) : (x & 0xFF) >> (8 - (x >> 60) % 4) << k;
      expect.push_back(static_cast<uint32_t>(v | (x >> 40 & ((uint64_t{1} << k) - 1))));
      p.rice(expect.back(), k);
    }
    Reader r = p.reader();
    std::vector<uint32_t> got(expect.size());
    ASSERT_TRUE(r.read_rice_values(k, got.data(), got.size())) << k;
    EXPECT_EQ(got, expect) << k;
    EXPECT_EQ(r.bits_left, 0);
    // One value more than the data holds: the others are there, then failure.
    Reader t = p.reader();
    std::vector<uint32_t> more(expect.size() + 1, 0);
    EXPECT_FALSE(t.read_rice_values(k, more.data(), more.size()));
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), more.begin()));
  }
}

// The reader after `offset` bits and the values one by one (Rice or
// Exponential Golomb codes of parameter k), each checked against `expect`.
Reader read_singly(Reader r, uint32_t offset, bool exp_golomb, uint32_t k, const std::vector<uint32_t>& expect) {
  r.skip(offset);
  for (uint32_t v : expect) {
    uint64_t got = 0;
    EXPECT_TRUE(exp_golomb ? r.read_exp_golomb(k, got) : r.read_rice(k, got));
    EXPECT_EQ(got, v);
  }
  return r;
}

// Runs of Rice values (every parameter, quotients that now and then overrun
// a window's batch at any place in it) and of Exponential Golomb values (up
// to 32 bits), from every bit offset and read in pieces of many lengths, give
// the single reads' values and end where they end; a value beyond them (one
// that runs into the end of the data, or one above 32 bits) fails after the
// values before it and stays unread.
TEST(BitReader, ValueRunsMatchSingleReadsWhereverAWindowEnds) {
  struct Case {
    bool exp_golomb;
    uint32_t k;
  };
  std::vector<Case> cases;
  for (uint32_t k = 0; k <= 24; ++k) cases.push_back({false, k});
  for (uint32_t k : {0u, 1u, 5u, 12u, 24u, 31u, 32u}) cases.push_back({true, k});
  for (const Case& c : cases)
    for (uint32_t offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE(::testing::Message() << (c.exp_golomb ? "exp-golomb" : "rice") << " k " << c.k << " offset "
                                        << offset);
      const uint32_t k = c.k;
      BitPacker p;
      p.put(0, offset);
      uint64_t x = 0x9E3779B97F4A7C15ull ^ (k * 8 + offset + (c.exp_golomb ? 1000 : 0));
      std::vector<uint32_t> expect;
      for (int i = 0; i < 400; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        if (c.exp_golomb) {
          const uint32_t bits = i % 23 == 0 ? 32 : std::min(32u, static_cast<uint32_t>((x >> 8) % (k + 6)));
          expect.push_back(static_cast<uint32_t>(bits == 0 ? 0 : (x >> 16) & (~uint64_t{0} >> (64 - bits))));
          p.exp_golomb(expect.back(), k);
        } else {
          const uint64_t q = x % 11 == 0 ? 6 + (x >> 8) % 40 : (x >> 8) % 4;
          expect.push_back(static_cast<uint32_t>(q << k | (x >> 20 & ((uint64_t{1} << k) - 1))));
          p.rice(expect.back(), k);
        }
      }
      if (c.exp_golomb) {
        expect.push_back(0xFFFFFFFFu);  // the largest value a run holds
        p.exp_golomb(0xFFFFFFFFu, k);
        p.exp_golomb(uint64_t{1} << 32, k);
      } else {
        p.ones(3);  // a quotient that the end of the data cuts
      }
      const Reader singles = read_singly(p.reader(), offset, c.exp_golomb, k, expect);
      const auto run = [&](Reader& r, uint32_t* out, uint64_t n) {
        return c.exp_golomb ? r.read_exp_golomb_values(k, out, n) : r.read_rice_values(k, out, n);
      };
      Reader r = p.reader();
      r.skip(offset);
      std::vector<uint32_t> got(expect.size() + 1);
      for (uint64_t at = 0, piece = 1; at < expect.size(); at += piece, piece = piece * 3 % 97 + 1)
        ASSERT_TRUE(run(r, got.data() + at, std::min<uint64_t>(piece, expect.size() - at))) << at;
      EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin()));
      EXPECT_EQ(r.bit_position(), singles.bit_position());
      EXPECT_EQ(r.bits_left, singles.bits_left);
      Reader t = p.reader();
      t.skip(offset);
      std::fill(got.begin(), got.end(), 0);
      EXPECT_FALSE(run(t, got.data(), got.size()));
      EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin()));
      EXPECT_EQ(t.bit_position(), singles.bit_position());
      if (!c.exp_golomb) {
        // The zigzag-decoding run: the same values mapped, through the same
        // bits, failing at the same value.
        Reader z = p.reader();
        z.skip(offset);
        std::fill(got.begin(), got.end(), 0);
        EXPECT_FALSE(z.read_zigzag_rice_values(k, got.data(), got.size()));
        for (size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(got[i], Reader::zigzag_decoded(expect[i])) << i;
        EXPECT_EQ(z.bit_position(), singles.bit_position());
      }
    }
}

// One long quotient (around and past 32) among short codes, at every place
// of a batch and from several bit offsets: where the batch still fits the
// buffer its values are taken at once, and the long one must move the
// position by exactly its length; where it does not, the batch is read
// again code by code.
TEST(BitReader, ALongQuotientInsideABatchMovesThePositionByItsLength) {
  for (uint32_t k : {0u, 1u, 2u, 3u, 5u})
    for (uint32_t longest : {30u, 31u, 32u, 33u, 40u, 50u})
      for (uint32_t place = 0; place < 20; ++place)
        for (uint32_t offset : {0u, 3u, 7u}) {
          SCOPED_TRACE(::testing::Message()
                       << "k " << k << " quotient " << longest << " place " << place << " offset " << offset);
          BitPacker p;
          p.put(0, offset);
          std::vector<uint32_t> expect;
          for (uint32_t i = 0; i < 80; ++i) {
            const uint32_t q = i == 20 + place ? longest : i % 9 == 0 ? 1 : 0;
            expect.push_back(q << k | (i * 5 & ((1u << k) - 1)));
            p.rice(expect.back(), k);
          }
          const Reader singles = read_singly(p.reader(), offset, false, k, expect);
          Reader r = p.reader();
          r.skip(offset);
          std::vector<uint32_t> got(expect.size());
          ASSERT_TRUE(r.read_rice_values(k, got.data(), got.size()));
          EXPECT_EQ(got, expect);
          EXPECT_EQ(r.bit_position(), singles.bit_position());
          Reader z = p.reader();
          z.skip(offset);
          ASSERT_TRUE(z.read_zigzag_rice_values(k, got.data(), got.size()));
          for (size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(got[i], Reader::zigzag_decoded(expect[i])) << i;
          EXPECT_EQ(z.bits_left, singles.bits_left);
        }
}

// A run whose last code is cut by the end of the data, wherever that end
// falls in a batch and behind however many values: the bits past the end
// are zeros, which read as the end of a quotient, so a batch or a value
// taking them would be a value that is not in the data. The values before
// the cut one are read and consumed, the cut one fails and stays unread.
TEST(BitReader, ARunEndsWithTheData) {
  for (uint32_t k : {0u, 2u, 5u, 8u, 12u, 20u})
    for (uint32_t offset : {0u, 5u})
      for (bool long_quotients : {false, true})
        for (uint32_t count = 0; count < 48; ++count)
          for (uint32_t cut : {1u, 2u, 9u, 50u}) {
            SCOPED_TRACE(::testing::Message()
                         << "k " << k << " offset " << offset << " values " << count
                         << (long_quotients ? " (quotients to 6)" : "") << " cut quotient " << cut);
            BitPacker p;
            p.put(0, offset);
            std::vector<uint32_t> expect;
            for (uint32_t i = 0; i < count; ++i) {
              // Batches that fill their buffer too, one value fewer than
              // batches take at most.
              const uint32_t q = long_quotients ? i * 5 % 7 : i % 3 == 1 ? 1 : 0;
              expect.push_back(q << k | ((i * 7) & ((1u << k) - 1)));
              p.rice(expect.back(), k);
            }
            const uint64_t end = p.bit_count();
            p.ones(cut);
            for (bool zigzag : {false, true}) {
              Reader r = p.reader();
              r.skip(offset);
              std::vector<uint32_t> got(count + 1, 0);
              EXPECT_FALSE(zigzag ? r.read_zigzag_rice_values(k, got.data(), got.size())
                                  : r.read_rice_values(k, got.data(), got.size()));
              for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(got[i], zigzag ? Reader::zigzag_decoded(expect[i]) : expect[i]) << i;
              EXPECT_EQ(r.bit_position(), end);
            }
            Reader whole = p.reader();
            whole.skip(offset);
            std::vector<uint32_t> got(count, 0);
            ASSERT_TRUE(whole.read_rice_values(k, got.data(), got.size()));
            EXPECT_EQ(got, expect);
            EXPECT_EQ(whole.bits_left, static_cast<int32_t>(cut));
          }
}

// A run holds 32-bit values: the largest one (all ones, quotient 2^(32-k)
// - 1) is read, the next one up refused after the values before it, which
// are written (zigzag-decoded in the zigzag run) and consumed, the refused
// one not.
TEST(BitReader, RiceRunsTakeValuesUpTo32BitsAndRefuseTheNextOneUp) {
  for (uint32_t k : {16u, 20u, 24u})
    for (bool zigzag : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "k " << k << (zigzag ? " zigzag" : ""));
      const std::vector<uint32_t> expect = {3, 0xFFFFFFFFu, 7, 1, 0xFFFFFFFEu, 2};
      BitPacker p;
      for (uint32_t v : expect) p.rice(v, k);
      const uint64_t end = p.bit_count();
      p.rice(uint64_t{1} << 32, k).rice(5, k).put(0, 64);
      Reader r = p.reader();
      std::vector<uint32_t> got(expect.size() + 2, 0);
      EXPECT_FALSE(zigzag ? r.read_zigzag_rice_values(k, got.data(), got.size())
                          : r.read_rice_values(k, got.data(), got.size()));
      for (size_t i = 0; i < expect.size(); ++i)
        EXPECT_EQ(got[i], zigzag ? Reader::zigzag_decoded(expect[i]) : expect[i]) << i;
      EXPECT_EQ(r.bit_position(), end);
    }
}

TEST(BitReader, ZigzagDecodingMapsCodesToSignedValues) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0, 0}, {1, -1}, {2, 1}, {3, -2}, {4, 2}, {0xFFFFFFFEu, INT32_MAX}, {0xFFFFFFFFu, INT32_MIN},
  };
  for (const auto& [code, value] : cases) EXPECT_EQ(static_cast<int32_t>(Reader::zigzag_decoded(code)), value) << code;
}

TEST(BitReader, RiceAndExpGolombRefuseTruncatedAndAbsurdCodes) {
  uint64_t got = 0;
  {  // The prefix runs into the end of the data.
    BitPacker p;
    p.ones(20);
    Reader r = p.reader();
    EXPECT_FALSE(r.read_rice(0, got));
    EXPECT_FALSE(r.read_exp_golomb(0, got));
    EXPECT_EQ(r.bit_position(), 0U);
  }
  {  // The suffix is cut short.
    BitPacker p;
    p.bits({1, 0}).put(1, 2);
    Reader r = p.reader();
    EXPECT_FALSE(r.read_rice(3, got));
    EXPECT_FALSE(r.read_exp_golomb(2, got));
    EXPECT_EQ(r.bit_position(), 0U);
  }
  {  // A prefix longer than a 64-bit value allows.
    BitPacker p;
    p.ones(70).put(0, 1).put(0, 64).put(0, 64);
    Reader r = p.reader();
    EXPECT_FALSE(r.read_exp_golomb(0, got));
    Reader s = p.reader();  // 70 << 60 does not fit 64 bits

    EXPECT_FALSE(s.read_rice(60, got));
    Reader t = p.reader();
    ASSERT_TRUE(t.read_rice(0, got));
    EXPECT_EQ(got, 70U);
  }
  {  // A window of 64 ones holds no terminating zero: both paths read past it.
    BitPacker p;
    p.ones(100).put(0, 1).put(0, 64).put(0, 64);
    Reader r = p.reader();
    ASSERT_TRUE(r.read_rice(0, got));
    EXPECT_EQ(got, 100U);
    Reader s = p.reader();
    uint32_t value = 0;
    ASSERT_TRUE(s.read_rice_values(0, &value, 1));
    EXPECT_EQ(value, 100U);
  }
  {  // Nothing left.
    Reader r = BitPacker().reader();
    EXPECT_FALSE(r.read_rice(0, got));
    EXPECT_FALSE(r.read_exp_golomb(0, got));
    EXPECT_FALSE(r.read_rice(64, got));
  }
}

TEST(BitReader, GroupNumbers) {
  struct Case {
    uint32_t n;
    std::vector<uint32_t> groups;  // raw n + 1 bit groups, first read first
    bool ok;
    uint64_t value;
  };
  const Case cases[] = {
      {2, {0x2}, true, 2},
      {2, {0x5, 0x3}, true, (1u << 2) | 3},
      {3, {0xF, 0x8, 0x1}, true, (7u << 6) | (0u << 3) | 1},
      {7, {0x81, 0x00}, true, 128},
      {7, {0x81}, false, 0},                           // data ends inside the number
      {7, std::vector<uint32_t>(11, 0xFF), false, 0},  // more than 64 value bits
  };
  for (const Case& c : cases) {
    BitPacker p;
    for (uint32_t g : c.groups) p.put(g, c.n + 1);
    Reader r = p.reader();
    uint64_t got = 0;
    EXPECT_EQ(r.read_group_number(c.n, got), c.ok) << c.n;
    if (c.ok) {
      EXPECT_EQ(got, c.value);
      EXPECT_EQ(r.bits_left, 0);
    } else {
      EXPECT_EQ(r.bit_position(), 0U);
    }
  }
}

TEST(BitReader, GainsAndLetters) {
  struct Case {
    uint32_t m;
    uint32_t selector;
    uint32_t magnitude;
    int32_t mute;
    int32_t cb;
  };
  const Case cases[] = {
      {8, 0, 0, 0, 0}, {8, 1, 0, 1, 0}, {8, 2, 0, 0, -1}, {8, 3, 255, 0, 256}, {10, 2, 1023, 0, -1024},
  };
  for (const Case& c : cases) {
    BitPacker p;
    p.put(c.selector, 2);
    if (c.selector >= 2) p.put(c.magnitude, c.m);
    Reader r = p.reader();
    vimo_IntegralGain_t g{7, 7};
    ASSERT_TRUE(r.read_gain(c.m, g));
    EXPECT_EQ(g.is_mute, c.mute);
    EXPECT_EQ(g.value_in_cB, c.cb);
    EXPECT_EQ(r.bits_left, 0);
  }
  BitPacker p;
  p.put(3, 2).put(0, 5);  // magnitude cut short
  Reader r = p.reader();
  vimo_IntegralGain_t g{};
  EXPECT_FALSE(r.read_gain(8, g));
  EXPECT_EQ(r.bit_position(), 0U);

  BitPacker q;
  q.put('e' - 97, 5).put('n' - 97, 5).put('g' - 97, 5);
  Reader l = q.reader();
  char letters[3] = {};
  ASSERT_TRUE(l.read_letters3(letters));
  EXPECT_EQ(std::string(letters, 3), "eng");
  Reader l2 = q.reader();
  l2.bits_left = 14;
  EXPECT_FALSE(l2.read_letters3(letters));
}

}  // namespace comp_zu_bitstream_reader_test
}  // namespace vimo::zu::bitstream
