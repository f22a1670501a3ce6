/*
 * Pins the byte and bit layout of the tables that log vector coding, and checks that logging
 * leaves the coded bits alone. Table tests write into a temporary directory, let the writing
 * object leave its scope, then read the files back as raw bytes. The constraints tests build a
 * recorded coding by hand and inspect the bits in memory. The last two tests take a coding through
 * configure and writing, once with a logger on a directory and once with logging off.
 */
#include "comp/zu/ldc/vector_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vimo::zu::ldc::vector::encoder {
namespace comp_zu_ldc_vector_log_test {

// Gives an empty vector when the file can't be opened, so callers assert the size before they
// index or slice the result.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Declared first in a test, it is destroyed last, after the tables or logger that write into it.
// The object's address in the name keeps directories of objects alive at the same time in one
// process apart.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("ldc_tables_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

TEST(LdcTables, IndexListsCountAndBase128Sizes) {
  TempDir dir;
  {
    binary::OTable table;
    ASSERT_TRUE(table.open(dir.file("t.bin")));
    ASSERT_TRUE(table.append(std::vector<uint8_t>(12, 1)));
    ASSERT_TRUE(table.append(std::vector<uint8_t>(300, 2)));
    // Both refusals must leave the table as it was: the index read back below still counts two
    // elements.
    EXPECT_FALSE(table.append_element(5, 3));                   // not where the previous one ended
    EXPECT_FALSE(table.append_element(320, 0x1'0000'0000ull));  // above 32 bits
  }
  const auto bytes = read_file(dir.file("t.bin"));
  // 8 bytes ahead of the elements, 12 + 300 bytes of elements, a 4-byte count, then one size byte
  // for 12 and two for 300. The index therefore starts at 8 + 312 = 320.
  ASSERT_EQ(bytes.size(), 8U + 312U + 4U + 3U);
  EXPECT_EQ(bytes[0], 320 & 0xFF);  // the index offset, little-endian
  EXPECT_EQ(bytes[1], 320 >> 8);
  // Sizes are stored most significant group first, with the high bit set on all but the last byte:
  // 0x82 0x2C is 2 * 128 + 44 = 300.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 320, bytes.end()),
            (std::vector<uint8_t>{2, 0, 0, 0, 0x0C, 0x82, 0x2C}));
  EXPECT_EQ(binary::base128_be(127), std::vector<uint8_t>{0x7F});
  EXPECT_EQ(binary::base128_be(128), (std::vector<uint8_t>{0x81, 0x00}));
}

TEST(LdcTables, ConstraintsElementOfOneGroupIs108Bits) {
  Coding::Recorded recorded;
  recorded.options = CodingOptions::all();
  recorded.options.flags[27] = 0;
  ASSERT_TRUE(recorded.default_groups.push_back(10));
  schema::BitWriter out;
  ASSERT_TRUE(constraints_element(recorded, 10, true, out));
  // 10 option bits, the 66 other bits that the next test counts without groups, and 32 for the one
  // group. 108 bits round up to 14 bytes.
  EXPECT_EQ(out.bit_size(), 108U);
  EXPECT_EQ(out.byte_size(), 14U);
  recorded.options.flags[27] = 1;
  schema::BitWriter sparse;
  ASSERT_TRUE(constraints_element(recorded, 10, true, sparse));
  EXPECT_EQ(sparse.bit_size(), 124U);  // 16 more option bits
}

// Each recorded option lands on its own bit: [0], then [2] before [1], [27],
// and in the sparse part [10] before [9] and [18] before [17].
TEST(LdcTables, ConstraintsElementOptionBitOrder) {
  const int order[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 27, 10, 9, 11, 12, 13, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 24};
  for (int position = 0; position < static_cast<int>(std::size(order)); ++position) {
    const int option = order[position];
    Coding::Recorded recorded;
    recorded.options.flags[static_cast<size_t>(option)] = 1;
    recorded.options.flags[27] = 1;  // the sparse part is written only with [27]
    schema::BitWriter out;
    ASSERT_TRUE(constraints_element(recorded, 0, false, out));
    ASSERT_EQ(out.bit_size(), 26U + 32 + 1 + 32 + 1);
    // Bits fill each byte from the lowest up. Option 10 is at position 10, so it shows as bit 2 of
    // byte 1, beside bit 9, which [27] sets in every round.
    for (int bit = 0; bit < 26; ++bit) {
      const bool set = (out.data()[bit >> 3] >> (bit & 7)) & 1;
      EXPECT_EQ(set, bit == position || bit == 9) << "option " << option << " bit " << bit;
    }
  }
}

TEST(LdcTables, RecordsOneElementPerTableForEachVector) {
  TempDir dir;
  const std::vector<int32_t> values = {3, -1, 0};
  Coding coding(memory::Manager::heap());
  uint64_t bits = 0;
  const uint64_t groups[] = {3};
  ASSERT_TRUE(configure(bits, coding, values, true, CodingOptions::all(0), false, groups));
  // Filled in by hand, since configure leaves present at 0 when no debug tables are enabled, as
  // the next test checks.
  coding.constraints.present = 1;
  coding.constraints.options = CodingOptions::all(0);
  ASSERT_TRUE(coding.constraints.default_groups.push_back(3));
  BitWriter writer;
  // This one bit also puts the vector off a byte boundary, so a plain byte copy from the writer
  // would not match the expected element.
  ASSERT_TRUE(writer.put(1, 1));  // something before the vector: not part of the encoded element
  ASSERT_TRUE(coding.write(writer));
  const uint64_t p0 = writer.bit_size();
  ASSERT_TRUE(write_data(values, true, coding, writer));
  {
    Logger logger(dir.path.string());
    ASSERT_TRUE(logger.is_enabled());
    ASSERT_TRUE(logger.record(values, true, coding, writer, p0, writer.bit_size()));
    EXPECT_FALSE(logger.record(values, true, coding, writer, writer.bit_size(), p0));  // reversed range
  }
  const auto data = read_file(dir.file("data.bin"));
  ASSERT_GE(data.size(), 8U + 12U);
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.begin() + 20),
            (std::vector<uint8_t>{3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  // The encoded element is the header then the data bits: exactly what the
  // searched coding writes, padded to bytes.
  BitWriter expected;
  ASSERT_TRUE(coding.write(expected));
  ASSERT_TRUE(write_data(values, true, coding, expected));
  // The cost reported by configure covers the header as well as the data.
  EXPECT_EQ(expected.bit_size(), bits);
  const auto encoded = read_file(dir.file("encoded.bin"));
  ASSERT_GE(encoded.size(), 8 + expected.byte_size());
  EXPECT_EQ(std::vector<uint8_t>(encoded.begin() + 8, encoded.begin() + 8 + static_cast<long>(expected.byte_size())),
            std::vector<uint8_t>(expected.data(), expected.data() + expected.byte_size()));
  EXPECT_TRUE(std::filesystem::exists(dir.file("constraints.bin")));
}

TEST(LdcTables, DisabledTablesWriteExactlyTheData) {
  EXPECT_FALSE(Logger(std::nullopt).is_enabled());
  EXPECT_FALSE(debug_tables_enabled());  // no "ldc" file sink in the tests
  const std::vector<int32_t> values = {5, 0, -7, 2};
  Coding coding(memory::Manager::heap());
  uint64_t bits = 0;
  const uint64_t groups[] = {4};
  ASSERT_TRUE(configure(bits, coding, values, true, CodingOptions::all(0), false, groups));
  EXPECT_EQ(coding.constraints.present, 0);
  BitWriter a;
  BitWriter b;
  // Neither writer gets the header here; encode_logged is compared with write_data alone.
  ASSERT_TRUE(encode_logged(values, true, coding, a));
  ASSERT_TRUE(write_data(values, true, coding, b));
  EXPECT_EQ(a.bit_size(), b.bit_size());
  EXPECT_EQ(std::vector<uint8_t>(a.data(), a.data() + a.byte_size()),
            std::vector<uint8_t>(b.data(), b.data() + b.byte_size()));
  EXPECT_EQ(table_path("dir", "a\\b"), "dir/a/b.bin");
  EXPECT_EQ(table_path("dir/", "data"), "dir/data.bin");
}

}  // namespace comp_zu_ldc_vector_log_test
}  // namespace vimo::zu::ldc::vector::encoder
