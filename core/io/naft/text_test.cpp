#include "core/io/naft/text.h"

#include <gtest/gtest.h>

#include <limits>

namespace vimo::naft {
namespace core_io_naft_text_test {

TEST(NaftText, FloatsInGeneralNotation) {
  const std::pair<float, const char*> cases[] = {
      {0.1f, "0.1"},         {1.0f, "1"},
      {1000000.0f, "1e+06"}, {0.00001f, "1e-05"},
      {2.5f, "2.5"},         {123456789.0f, "1.23457e+08"},
      {-0.5f, "-0.5"},       {0.0001f, "0.0001"},
      {123456.0f, "123456"}, {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(to_text_float(value), expected) << value;
}

TEST(NaftText, Integers) {
  EXPECT_EQ(to_text_u16(uint16_t{65535}), "65535");
  EXPECT_EQ(to_text_u32(uint32_t{4294967295u}), "4294967295");
  EXPECT_EQ(to_text_u64(uint64_t{18446744073709551615ull}), "18446744073709551615");
  EXPECT_EQ(to_text_size(1234567), "1234567");
  EXPECT_EQ(to_text_i32(int32_t{-3}), "-3");
  // A char holding the byte 255 widens with its sign, a uint8_t without.
  const char byte_char = static_cast<char>(static_cast<signed char>(-1));
  EXPECT_EQ(to_text_i32(static_cast<int32_t>(static_cast<signed char>(byte_char))), "-1");
  EXPECT_EQ(to_text_i32(static_cast<int32_t>(uint8_t{255})), "255");
}

TEST(NaftText, TextsAndFlags) {
  const char* hello = "hello";
  const char* none = nullptr;
  EXPECT_EQ(to_text_cstring(hello), "hello");
  EXPECT_EQ(to_text_cstring(none), "");
  EXPECT_EQ(to_string("id"), "id");
  const char literal[8] = "key";
  EXPECT_EQ(to_text_chars(std::string_view(literal, sizeof literal)), "key");
  const bool yes = true;
  const bool no = false;
  EXPECT_EQ(to_text_bool(&yes), "1");
  EXPECT_EQ(to_text_bool(&no), "0");
}

TEST(NaftText, NestedFormattersDoNotDisturbEachOther) {
  EXPECT_EQ(to_text_u64(uint64_t{1}) + to_text_u32(uint32_t{2}) + to_text_u64(uint64_t{3}), "123");
}

}  // namespace core_io_naft_text_test
}  // namespace vimo::naft
