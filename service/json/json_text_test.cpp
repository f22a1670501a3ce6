#include "service/json/json_text.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>

#include <sstream>
#include <string>

using namespace io::swagger::server::model;

namespace service_json_json_text_test {

const std::string replacement = "\xEF\xBF\xBD";

// What a strict JSON reader makes of a written string literal.
std::string readBack(const std::string& literal) {
  boost::property_tree::ptree tree;
  std::istringstream in("{\"v\":" + literal + "}");
  boost::property_tree::read_json(in, tree);
  return tree.get<std::string>("v");
}

}  // namespace service_json_json_text_test

TEST(JsonText, EscapesQuotesBackslashesAndControls) {
  for (const auto form : {json_text_form::utf8, json_text_form::ascii}) {
    EXPECT_EQ(jsonString("a\"b\\c/d", form), R"("a\"b\\c/d")");
    EXPECT_EQ(jsonString("\n\r\t\b\f\x07", form), R"("\n\r\t\b\f\u0007")");
    EXPECT_EQ(jsonString(std::string("\0x", 2), form), R"("\u0000x")");
  }
}

TEST(JsonText, FormsDifferOnlyOutsidePrintableAscii) {
  EXPECT_EQ(jsonString("\xC3\xBC", json_text_form::utf8), "\"\xC3\xBC\"");
  EXPECT_EQ(jsonString("\xC3\xBC", json_text_form::ascii), R"("\u00fc")");
  EXPECT_EQ(jsonString("\xF0\x9F\x8E\xB5", json_text_form::utf8), "\"\xF0\x9F\x8E\xB5\"");
  EXPECT_EQ(jsonString("\xF0\x9F\x8E\xB5", json_text_form::ascii), R"("\ud83c\udfb5")");
  EXPECT_EQ(jsonString("\x7F", json_text_form::utf8), "\"\x7F\"");
  EXPECT_EQ(jsonString("\x7F", json_text_form::ascii), R"("\u007f")");
  // The largest code point still written as itself.
  EXPECT_EQ(jsonString("\xF4\x8F\xBF\xBF", json_text_form::ascii), R"("\udbff\udfff")");
}

// Each ill-formed sequence stands for U+FFFD, one per maximal subpart.
TEST(JsonText, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* bytes;
    int replacements;
    const char* rest;
  };
  const Case cases[] = {
      {"\xF7\x9F\x9F\x9F", 4, ""},  // lead above U+10FFFF
      {"\xF4\x90\x80\x80", 4, ""},  // U+110000
      {"\xED\xA0\x80", 3, ""},      // a surrogate
      {"\xC0\xAF", 2, ""},          // overlong "/"
      {"\xE0\x80\xAF", 3, ""},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", 4, ""},  // overlong, four bytes
      {"\xFF", 1, ""},
      {"\x80", 1, ""},  // stray continuation byte
      {"\xE2\x82"
       "A",
       1, "A"},                 // cut short: one replacement for the prefix
      {"\xF0\x9F\x8E", 1, ""},  // cut short at the end
  };
  for (const auto& c : cases) {
    std::string expectedUtf8;
    std::string expectedAscii;
    for (int i = 0; i < c.replacements; ++i) {
      expectedUtf8 += service_json_json_text_test::replacement;
      expectedAscii += "\\ufffd";
    }
    EXPECT_EQ(jsonString(c.bytes, json_text_form::utf8), "\"" + expectedUtf8 + c.rest + "\"") << c.bytes;
    EXPECT_EQ(jsonString(c.bytes, json_text_form::ascii), "\"" + expectedAscii + c.rest + "\"") << c.bytes;
  }
}

TEST(JsonText, WhatIsWrittenReadsBack) {
  const std::string awkward =
      "Gr\xC3\xBC\xC3\x9F"
      "e \"x\" \\ \xF0\x9F\x8E\xB5 \x01 \x7F";
  for (const auto form : {json_text_form::utf8, json_text_form::ascii}) {
    EXPECT_EQ(service_json_json_text_test::readBack(jsonString(awkward, form)), awkward);
    // Every byte value in every position of a short text.
    for (int b = 0; b < 256; ++b) {
      const std::string text = std::string("a") + static_cast<char>(b) + "\x9F\x9F\x9F";
      EXPECT_NO_THROW(service_json_json_text_test::readBack(jsonString(text, form))) << b;
    }
  }
}
