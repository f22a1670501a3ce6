#include "comp/zu/schema/bit_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comp/vpm/testing/counting_manager.h"
#include "comp/zu/schema/testing/bits.h"

namespace vimo::zu::schema {
namespace comp_zu_schema_bit_writer_test {

using vpm::v1::testing::CountingManager;

using testing::bits_of;
using testing::bytes_of;

TEST(SchemaBitWriter, FieldsGoLeastSignificantBitFirst) {
  BitWriter w;
  ASSERT_TRUE(w.write_uint(5, 3));
  ASSERT_TRUE(w.write_uint(0x2A, 6));
  EXPECT_EQ(w.bit_size(), 9u);
  EXPECT_EQ(bytes_of(w), (std::vector<uint8_t>{0x55, 0x01}));
}

// Each case: the field written into an empty writer, the bits it appends in
// stream order, or "fail" when it must be refused with nothing appended.
struct Case {
  const char* name;
  std::function<bool(BitWriter&)> write;
  const char* bits;
};

TEST(SchemaBitWriter, FieldCodings) {
  const Case cases[] = {
      {"bool 1", [](BitWriter& w) { return w.write_bool(1); }, "1"},
      {"bool 2", [](BitWriter& w) { return w.write_bool(2); }, "fail"},
      {"uint 3 bits of 8", [](BitWriter& w) { return w.write_uint(8, 3); }, "fail"},
      {"uint 16 bits", [](BitWriter& w) { return w.write_uint(0x8001, 16); }, "1000000000000001"},
      {"offset n=0 v=offset",
       [](BitWriter& w) {
         return write_offset_field(w, 4, {0, 4});
       },
       ""},
      {"offset n=0 v!=offset",
       [](BitWriter& w) {
         return write_offset_field(w, 5, {0, 4});
       },
       "fail"},
      {"offset 5 n=2 v=5",
       [](BitWriter& w) {
         return write_offset_field(w, 5, {2, 5});
       },
       "00"},
      {"offset 5 n=2 v=8",
       [](BitWriter& w) {
         return write_offset_field(w, 8, {2, 5});
       },
       "11"},
      {"offset 5 n=2 v=9",
       [](BitWriter& w) {
         return write_offset_field(w, 9, {2, 5});
       },
       "fail"},
      {"offset 5 n=2 v=4",
       [](BitWriter& w) {
         return write_offset_field(w, 4, {2, 5});
       },
       "fail"},
      {"offset n=33 (32-bit form)",
       [](BitWriter& w) {
         return write_offset_field(w, 1, {33, 0});
       },
       "fail"},
      {"offset64 n=64",
       [](BitWriter& w) {
         return write_offset_field64(w, ~0ULL, {64, 0});
       },
       "1111111111111111111111111111111111111111111111111111111111111111"},
      {"unary 0", [](BitWriter& w) { return write_unary(w, 0); }, "0"},
      {"unary 3", [](BitWriter& w) { return write_unary(w, 3); }, "1110"},
      {"unary16 70", [](BitWriter& w) { return write_unary16(w, 70); }, nullptr},
      {"rice k=2 v=9", [](BitWriter& w) { return w.write_rice(9, 2); }, "11010"},
      {"rice k=0 v=2", [](BitWriter& w) { return w.write_rice(2, 0); }, "110"},
      {"rice k=64", [](BitWriter& w) { return w.write_rice(5, 64); }, nullptr},
      {"rice k=65", [](BitWriter& w) { return w.write_rice(1, 65); }, "fail"},
      {"varint g=3 v=0", [](BitWriter& w) { return w.write_varint(0, 3); }, "0000"},
      {"varint g=3 v=10", [](BitWriter& w) { return w.write_varint(10, 3); }, "10010100"},
      {"signed -1 n=4", [](BitWriter& w) { return w.write_signed(-1, 4); }, "1111"},
      {"signed 8 n=4", [](BitWriter& w) { return w.write_signed(8, 4); }, "fail"},
      {"signed -8 n=4", [](BitWriter& w) { return w.write_signed(-8, 4); }, "0001"},
      {"signed n=0 v=0", [](BitWriter& w) { return w.write_signed(0, 0); }, ""},
      {"signed n=0 v=1", [](BitWriter& w) { return w.write_signed(1, 0); }, "fail"},
      {"language eng", [](BitWriter& w) { return w.write_language("eng"); }, "001001011001100"},
      {"language Eng", [](BitWriter& w) { return w.write_language("Eng"); }, "fail"},
      {"minus_one12 4096", [](BitWriter& w) { return w.write_minus_one12(4096); }, "111111111111"},
      {"minus_one12 0", [](BitWriter& w) { return w.write_minus_one12(0); }, "fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    const bool ok = c.write(w);
    const std::string expected = c.bits == nullptr ? "" : c.bits;
    if (expected == "fail") {
      EXPECT_FALSE(ok);
      EXPECT_EQ(w.bit_size(), 0u);
      continue;
    }
    ASSERT_TRUE(ok);
    if (c.bits != nullptr) {
      EXPECT_EQ(bits_of(w), expected);
    }
  }
  // Long runs checked by shape rather than spelled out.
  BitWriter w;
  ASSERT_TRUE(write_unary16(w, 70));
  EXPECT_EQ(bits_of(w), std::string(70, '1') + "0");
  BitWriter rice;
  ASSERT_TRUE(rice.write_rice(5, 64));  // no quotient bits, a zero, 64 low bits
  EXPECT_EQ(rice.bit_size(), 65u);
  EXPECT_EQ(bits_of(rice).substr(0, 4), "0101");
}

TEST(SchemaBitWriter, RiceCodesAreTheirThreeFieldsAtAnyPositionAndLength) {
  // A Rice code that fits a word goes out as one field: it must give the
  // bits of the ones, the zero and the low bits written one after another,
  // at every bit offset of a word and around the length of 64 bits.
  struct Case {
    uint64_t v;
    uint32_t k;
  };
  const Case cases[] = {
      {0, 0},           {1, 0},           {63, 0},          {64, 0},     {5, 3},   {(1u << 20) - 1, 7},
      {~0ULL >> 1, 60}, {3ULL << 60, 61}, {1ULL << 62, 62}, {~0ULL, 63}, {200, 2}, {~0ULL >> 40, 10}};
  for (const Case& c : cases) {
    for (const uint32_t offset : {0u, 1u, 31u, 63u}) {
      SCOPED_TRACE(::testing::Message() << "v " << c.v << " k " << c.k << " at " << offset);
      BitWriter one;
      BitWriter fields;
      ASSERT_TRUE(one.write_uint(0, offset));
      ASSERT_TRUE(fields.write_uint(0, offset));
      const uint64_t q = c.v >> c.k;
      ASSERT_TRUE(one.write_rice(c.v, c.k));
      for (uint64_t i = 0; i < q; ++i) ASSERT_TRUE(fields.write_uint(1, 1));
      ASSERT_TRUE(fields.write_uint(0, 1));
      ASSERT_TRUE(fields.write_uint(c.k == 0 ? 0 : c.v & (~0ULL >> (64 - c.k)), c.k));
      EXPECT_EQ(bits_of(one), bits_of(fields));
    }
  }
}

// Rice codes whose three fields fill a word exactly or just pass it: with
// k = 0 a quotient of 63 makes 64 bits and has no low bits to place. The
// bits against the code spelled out one by one (q ones, a zero, the k low
// bits of v from bit 0 up), from the writer, a run and the counter.
TEST(SchemaBitWriter, RiceCodesAroundAWordAgainstTheirBits) {
  struct Case {
    uint64_t q;
    uint32_t k;
  };
  const Case cases[] = {{0, 0},  {62, 0}, {63, 0}, {64, 0}, {65, 0}, {127, 0}, {61, 1},  {62, 1}, {63, 1},
                        {60, 3}, {61, 3}, {0, 63}, {1, 62}, {2, 62}, {0, 20},  {43, 20}, {44, 20}};
  for (const Case& c : cases) {
    // Low bits alternating from bit 0 up, so a shifted or dropped field shows.
    const uint64_t low = c.k == 0 ? 0 : 0x5555555555555555ULL & (~0ULL >> (64 - c.k));
    const uint64_t v = (c.q << c.k) | low;
    const std::string expected = std::string(c.q, '1') + "0" + testing::field(low, c.k);
    for (const uint32_t offset : {0u, 1u, 63u}) {
      SCOPED_TRACE(::testing::Message() << "q " << c.q << " k " << c.k << " at " << offset);
      BitWriter w;
      ASSERT_TRUE(w.write_uint(0, offset));
      ASSERT_TRUE(w.write_rice(v, c.k));
      EXPECT_EQ(bits_of(w, offset), expected);
      BitWriter runs;
      ASSERT_TRUE(runs.write_uint(0, offset));
      {
        BitWriter::Run run(runs);
        ASSERT_TRUE(run.write_rice(v, c.k));
        ASSERT_TRUE(run.finish());
      }
      EXPECT_EQ(bits_of(runs, offset), expected);
      BitCounter counter;
      ASSERT_TRUE(counter.write_rice(v, c.k));
      EXPECT_EQ(counter.bit_size(), expected.size());
    }
  }
}

TEST(SchemaBitWriter, VarintOf300InGroupsOfSeven) {
  BitWriter w;
  ASSERT_TRUE(w.write_varint(300, 7));
  EXPECT_EQ(bytes_of(w), (std::vector<uint8_t>{0x82, 0x2C}));
  BitWriter big;
  ASSERT_TRUE(big.write_varint(~0ULL, 7));  // ten groups
  EXPECT_EQ(big.bit_size(), 80u);
}

TEST(SchemaBitWriter, SignedValuesStopAtTheFirstRefusedValue) {
  const int32_t values[] = {3, -4, 4};
  BitWriter w;
  EXPECT_FALSE(w.write_signed_values(values, 3, 3));
  EXPECT_EQ(bits_of(w), "110001");  // 3 and -4 stay
  BitWriter none;
  EXPECT_TRUE(none.write_signed_values(values, 0, 40));
  EXPECT_FALSE(none.write_signed_values(values, 1, 40));
  EXPECT_EQ(none.bit_size(), 0u);
}

TEST(SchemaBitWriter, GrowsFrom256BytesByDoublingAndKeepsWhatWasWritten) {
  BitWriter w;
  EXPECT_EQ(w.size(), 0u);
  ASSERT_TRUE(w.write_bit(true));
  EXPECT_EQ(w.size(), 256u);
  for (int i = 0; i < 255 * 8 + 7; ++i) ASSERT_TRUE(w.write_bit(i % 3 == 0));
  EXPECT_EQ(w.size(), 256u);
  const std::vector<uint8_t> before = bytes_of(w);
  ASSERT_TRUE(w.write_uint(0x3FF, 10));
  EXPECT_EQ(w.size(), 512u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), w.data()));
  EXPECT_EQ(w.data()[256], 0xFF);
  EXPECT_EQ(w.data()[257], 0x03);
  EXPECT_EQ(w.data()[300], 0x00);
}

TEST(SchemaBitWriter, FailedGrowthLeavesTheWriterAsItWas) {
  CountingManager counting;
  counting.fail_at(2);  // the handle's block and the first 256 bytes granted, the doubling refused
  BitWriter w(memory::Manager::borrow(counting.get()));
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(w.write_uint(0xA5, 8));
  const std::vector<uint8_t> before = bytes_of(w);
  EXPECT_FALSE(w.write_bit(true));
  EXPECT_EQ(w.bit_size(), 256u * 8);
  EXPECT_EQ(w.size(), 256u);
  EXPECT_EQ(bytes_of(w), before);

  BitWriter no_memory{memory::Manager()};
  EXPECT_FALSE(no_memory.write_bit(false));
  EXPECT_EQ(no_memory.bit_size(), 0u);
}

TEST(SchemaBitWriter, ClearZeroesAndKeepsTheStorage) {
  BitWriter w;
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(w.write_uint(0xFF, 8));
  const uint8_t* storage = w.data();
  w.clear();
  EXPECT_EQ(w.bit_size(), 0u);
  EXPECT_EQ(w.size(), 512u);
  EXPECT_EQ(w.data(), storage);
  ASSERT_TRUE(w.write_uint(1, 2));
  EXPECT_EQ(bytes_of(w), (std::vector<uint8_t>{0x01}));
  EXPECT_EQ(w.data()[1], 0);
}

// A run appends the bits the writer's own fields would, from any start
// position, across growth of the storage, and leaves the writer ready for
// more fields; clearing afterwards leaves no bit of the run behind.
TEST(SchemaBitWriter, RunsAppendWhatTheWriterWouldAcrossGrowth) {
  for (uint32_t start : {0u, 1u, 63u, 64u, 2047u}) {
    BitWriter direct;
    BitWriter runs;
    for (uint32_t i = 0; i < start; ++i) {
      ASSERT_TRUE(direct.write_bit(i % 3 == 0));
      ASSERT_TRUE(runs.write_bit(i % 3 == 0));
    }
    {
      BitWriter::Run run(runs);
      for (int i = 0; i < 3000; ++i) {
        const uint32_t n = (i * 13) % 65;  // 0 to 64 bits
        const uint64_t v = n == 0 ? 0 : (uint64_t{0x9E3779B97F4A7C15} * (i + 1)) >> (64 - n);
        ASSERT_TRUE(direct.put(v, n));
        ASSERT_TRUE(run.put(v, n));
        ASSERT_TRUE(direct.write_rice(static_cast<uint64_t>(i), i % 7));
        ASSERT_TRUE(run.write_rice(static_cast<uint64_t>(i), i % 7));
      }
      ASSERT_TRUE(run.finish());
    }
    ASSERT_TRUE(direct.write_uint(5, 3));
    ASSERT_TRUE(runs.write_uint(5, 3));
    EXPECT_EQ(runs.bit_size(), direct.bit_size()) << start;
    EXPECT_EQ(bytes_of(runs), bytes_of(direct)) << start;
    runs.clear();
    EXPECT_TRUE(std::all_of(runs.data(), runs.data() + runs.size(), [](uint8_t b) { return b == 0; })) << start;
  }
}

// A run whose storage cannot grow fails, and the writer keeps only whole
// words of it: the bytes past its position stay zero for the next clear.
TEST(SchemaBitWriter, RunThatCannotGrowFailsAndLeavesZerosPastThePosition) {
  CountingManager counting;
  counting.fail_at(2);  // the handle's block and the first 256 bytes granted, the doubling refused
  BitWriter w(memory::Manager::borrow(counting.get()));
  ASSERT_TRUE(w.write_bit(true));
  bool ok = true;
  {
    BitWriter::Run run(w);
    for (int i = 0; i < 300 && ok; ++i) ok = run.put(0xFFFFFFFF, 32);
    EXPECT_FALSE(run.finish());
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(w.size(), 256u);
  EXPECT_LE(w.byte_size(), 256u);
  w.clear();
  EXPECT_TRUE(std::all_of(w.data(), w.data() + w.size(), [](uint8_t b) { return b == 0; }));
}

TEST(SchemaBitWriter, CounterCountsWhatTheWriterAppends) {
  BitWriter w;
  BitCounter c;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t n = 1 + (i * 7) % 32;
    const uint64_t v = (uint64_t{0x9E3779B97F4A7C15} * (i + 1)) >> (64 - n);
    ASSERT_TRUE(w.write_uint(v, n));
    ASSERT_TRUE(c.write_uint(v, n));
    ASSERT_TRUE(w.write_varint(v, 3));
    ASSERT_TRUE(c.write_varint(v, 3));
  }
  EXPECT_FALSE(c.write_uint(8, 3));
  EXPECT_EQ(c.bit_size(), w.bit_size());
}

TEST(SchemaBitWriter, RangeChecks) {
  EXPECT_EQ(bits_for(0), 0u);
  EXPECT_EQ(bits_for(1), 1u);
  EXPECT_EQ(bits_for(255), 8u);
  EXPECT_EQ(bits_for(256), 9u);
  EXPECT_TRUE(fits_bits8(255, {8, 0}));
  EXPECT_FALSE(fits_bits8(1, {9, 0}));
  EXPECT_TRUE(fits_bits(~0u, {32, 0}));
  EXPECT_FALSE(fits_bits(3, {32, 4}));
  EXPECT_TRUE(fits_bits64(~0ULL, {64, 0}));
  EXPECT_TRUE(fits_signed(-16, 5));
  EXPECT_FALSE(fits_signed(16, 5));
  EXPECT_TRUE(fits_signed4(-8) && !fits_signed4(8));
  EXPECT_TRUE(fits_signed6(31) && !fits_signed6(-33));
  EXPECT_TRUE(fits_11bits(-1024) && !fits_11bits(1024));
  EXPECT_TRUE(is_valid_enum9(8) && !is_valid_enum9(9));
  EXPECT_TRUE(is_valid_channel_id(30) && !is_valid_channel_id(31));
  EXPECT_TRUE(is_valid_enum_no_24_30(23) && is_valid_enum_no_24_30(31));
  EXPECT_FALSE(is_valid_enum_no_24_30(24) || is_valid_enum_no_24_30(30) || is_valid_enum_no_24_30(32));
}

}  // namespace comp_zu_schema_bit_writer_test
}  // namespace vimo::zu::schema
