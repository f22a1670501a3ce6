/*
 * Feeds literal JSON texts to json_value::parse() and checks the kinds, conversions, unescaped
 * bytes and errors that come back. The first tests stay within json_value. The later ones hold it
 * against its neighbours: json_tree::parse must refuse and accept the same strings, and what
 * jsonAsciiString writes must parse back to the same bytes. Each test builds its own documents, so
 * they can run in any order.
 */
#include "service/model/json_value.h"

#include <gtest/gtest.h>

#include "service/json/json_tree.h"

using io::swagger::server::model::json_value;
using io::swagger::server::model::jsonAsciiString;
using parse_error = io::swagger::server::model::json_tree::parse_error;

TEST(JsonValue, KeepsTypesApart) {
  const auto doc = json_value::parse(R"({"o":{},"s":"","n":null,"a":[],"b":true,"x":1.5})");
  EXPECT_TRUE(doc.find("o")->isObject());
  EXPECT_TRUE(doc.find("s")->isString());
  EXPECT_EQ(doc.find("n")->type(), json_value::kind::null);
  EXPECT_TRUE(doc.find("a")->isArray());
  EXPECT_EQ(doc.find("b")->type(), json_value::kind::boolean);
  EXPECT_EQ(doc.find("x")->type(), json_value::kind::number);
  // A missing key gives nullptr, while the member "n" above gives a pointer to a value of kind
  // null, so a caller can tell the two apart.
  EXPECT_EQ(doc.find("missing"), nullptr);
  EXPECT_EQ(doc.find("o")->sourceText(), "{}");
}

TEST(JsonValue, LenientConversions) {
  struct Case {
    const char* json;
    std::int64_t asInt;
    const char* asText;
  };
  // The string " -12x" gives -12: the leading blank is skipped and reading stops at the x, yet
  // toText() keeps all five characters. 1e3 counts as 1000 but keeps its literal as text.
  const Case cases[] = {{"7.9", 7, "7.9"},     {"-7.9", -7, "-7.9"}, {"true", 1, "1"},
                        {"false", 0, "0"},     {"\"1\"", 1, "1"},    {"\" -12x\"", -12, " -12x"},
                        {"\"abc\"", 0, "abc"}, {"null", 0, ""},      {"[1]", 0, ""},
                        {"{}", 0, ""},         {"1e3", 1000, "1e3"}, {"5000000000", 5000000000LL, "5000000000"}};
  for (const auto& c : cases) {
    const auto v = json_value::parse(c.json);
    EXPECT_EQ(v.toInt64(), c.asInt) << c.json;
    EXPECT_EQ(v.toText(), c.asText) << c.json;
  }
  // toInt() clamps to the 32-bit maximum; plain wrapping would turn 5000000000 into 705032704.
  EXPECT_EQ(json_value::parse("5000000000").toInt(), 2147483647);
  EXPECT_DOUBLE_EQ(json_value::parse("\"2.5\"").toDouble(), 2.5);
}

TEST(JsonValue, UnescapesStringsToUtf8) {
  // The raw literal leaves the escapes for the parser to resolve. The surrogate pair d83c dfb5
  // must join into the single code point U+1F3B5, four bytes in UTF-8, not two three-byte
  // sequences.
  const auto v = json_value::parse(R"("a\"b\\c\/d\n\u00fc\ud83c\udfb5")");
  EXPECT_EQ(v.toText(), "a\"b\\c/d\n\xC3\xBC\xF0\x9F\x8E\xB5");
}

TEST(JsonValue, EmptyKeysAreAccepted) {
  // The blanks around the nested object are not part of its source text, which runs from its
  // opening to its closing brace.
  const auto doc = json_value::parse(R"({ "a" : {"k":"v"} ,  "" :  "" })");
  ASSERT_NE(doc.find("a"), nullptr);
  EXPECT_EQ(doc.find("a")->sourceText(), R"({"k":"v"})");
}

TEST(JsonValue, MalformedTextsThrow) {
  // In the last entry C++ turns \t into a real tab, and a raw control character inside a string is
  // not valid JSON.
  const char* bad[] = {"",  "{",  "{\"a\"}", "{\"a\":1,}",  "[1,]",        "{\"a\":1} x", "\"open",       "tru",
                       "-", "1.", "\"\\x\"", "\"\\ud800\"", "\"\\udc00\"", "{a:1}",       "\"tab\there\""};
  for (const char* text : bad) EXPECT_THROW(json_value::parse(text), parse_error) << text;
  // Without a depth limit, a parser that recurses per bracket could exhaust the stack before it
  // noticed that nothing is closed.
  EXPECT_THROW(json_value::parse(std::string(100000, '[')), parse_error);
}

// Both readers of request bodies refuse a key or string that is not UTF-8
// (a surrogate, past U+10FFFF, overlong forms, a cut sequence, a stray
// continuation byte), and take every well-formed form, escaped or not.
TEST(JsonValue, BothBodyReadersRefuseStringsThatAreNotUtf8) {
  namespace json_tree = io::swagger::server::model::json_tree;
  // F4 90 80 80 would be U+110000, one past the last code point; C0 AF spells a slash in two bytes
  // where one is enough.
  const char* bad[] = {"\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\xE0\x80\x80", "\xF0\x9F\x8E", "\xBF"};
  for (const char* bytes : bad) {
    // Each sequence is tried in a value, in a key and in an array inside a nested object, so a
    // check on top-level values alone would not pass.
    for (const std::string& text :
         {R"({"k":"a)" + std::string(bytes) + R"("})", R"({"k)" + std::string(bytes) + R"(":"a"})",
          R"({"o":{"k":["x)" + std::string(bytes) + R"("]}})"}) {
      EXPECT_THROW(json_value::parse(text), parse_error) << text;
      EXPECT_THROW(json_tree::parse(text), parse_error) << text;
    }
  }
  // The same characters appear once as escapes and once as raw bytes. EF BF BD is U+FFFD itself, a
  // valid character that must not be mistaken for a decoding failure.
  const std::string good = R"({"k":"caf\u00e9 \ud83c\udfb5 )"
                           "\xC3\xA9 \xF0\x9F\x8E\xB5 \xEF\xBF\xBD\"}";
  const std::string expected =
      "caf\xC3\xA9 \xF0\x9F\x8E\xB5 "
      "\xC3\xA9 \xF0\x9F\x8E\xB5 \xEF\xBF\xBD";
  EXPECT_EQ(json_value::parse(good).find("k")->toText(), expected);
  EXPECT_EQ(json_tree::readText(json_tree::parse(good), "k", ""), expected);
}

TEST(JsonValue, ReadsBackWhatTheAsciiWriterWrites) {
  // The literal is split before the e because a C++ hex escape takes in every hex digit that
  // follows, so \x9Fe would be read as one number.
  const std::string awkward =
      "Gr\xC3\xBC\xC3\x9F"
      "e \"x\" \\ \xF0\x9F\x8E\xB5 \x01";
  EXPECT_EQ(json_value::parse(jsonAsciiString(awkward)).toText(), awkward);
  // Ill-formed UTF-8 is written as U+FFFD and reads back as such.
  EXPECT_EQ(json_value::parse(jsonAsciiString("\xF7\x9F\x9F\x9F")).toText(),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}
