#include "service/core/json_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace service_core_json_document_test {

TEST(JsonDocument, NumbersOfAHandEditedFileReadWithoutSurprises) {
  const juce::var doc = parseJsonDocument(
      R"({"small":7,"big":9000000000,"huge":1e300,"minus":-1e300,"frac":-7.9,"text":"12","word":"x","flag":true})");
  struct Case {
    const char* key;
    std::int32_t int32;
    std::int64_t int64;
  };
  constexpr auto max32 = std::numeric_limits<std::int32_t>::max();
  constexpr auto min32 = std::numeric_limits<std::int32_t>::min();
  constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
  for (const Case& c : std::vector<Case>{{"small", 7, 7},
                                         {"big", max32, 9000000000LL},
                                         {"huge", max32, max64},
                                         {"minus", min32, min64},
                                         {"frac", -7, -7},
                                         {"text", 12, 12},
                                         {"word", 0, 0},
                                         {"flag", 1, 1},
                                         {"absent", -5, -5}}) {
    EXPECT_EQ(readJsonInt(doc, c.key, -5), c.int32) << c.key;
    EXPECT_EQ(readJsonInt64(doc, c.key, -5), c.int64) << c.key;
  }
  EXPECT_EQ(readJsonText(doc, "small"), "7");
  EXPECT_EQ(readJsonText(doc, "absent", "dflt"), "dflt");
  EXPECT_TRUE(readJsonBool(doc, "flag", false));
  EXPECT_TRUE(readJsonBool(doc, "absent", true));
}

TEST(JsonDocument, NumbersBeyondSixtyFourBitsReadAsDoubles) {
  const std::string digits40(40, '8');
  const juce::var doc = parseJsonDocument("{\"wide\":" + digits40 + ",\"negative\":-" + digits40 +
                                          ",\"longExponent\":1e0000000000000000000002,\"overflow\":2e99999999999" +
                                          ",\"underflow\":-3.5e-99999999999,\"max\":9223372036854775807" +
                                          ",\"justAbove\":9223372036854775808,\"text\":\"" + digits40 + "\"}");
  EXPECT_DOUBLE_EQ(readJsonNumber(doc, "wide", 0.0), 8.888888888888889e39);
  EXPECT_DOUBLE_EQ(readJsonNumber(doc, "negative", 0.0), -8.888888888888889e39);
  EXPECT_DOUBLE_EQ(readJsonNumber(doc, "longExponent", 0.0), 100.0);
  EXPECT_EQ(readJsonNumber(doc, "overflow", 7.0), 0.0);  // not finite
  EXPECT_EQ(readJsonNumber(doc, "underflow", 7.0), 0.0);
  // Numbers that fit keep every digit; texts are not numbers.
  EXPECT_EQ(readJsonInt64(doc, "max", 0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(readJsonInt64(doc, "justAbove", 0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(readJsonText(doc, "text"), digits40);
}

TEST(JsonDocument, TextThatIsNotADocumentReadsAsEmpty) {
  for (const std::string& text : {std::string(), std::string("{"), std::string("[1,2"), std::string(100000, '{'),
                                  std::string("{\"a\":") + std::string(5000, '[')}) {
    const juce::var doc = parseJsonDocument(text);
    EXPECT_TRUE(doc.isVoid()) << text.substr(0, 20);
    EXPECT_EQ(readJsonInt(doc, "a", 3), 3);
  }
  EXPECT_EQ(readJsonText(parseJsonDocument("{\"name\":\"\xC3\xA9t\xC3\xA9\"}"), "name"), "\xC3\xA9t\xC3\xA9");
}

// A body whose strings are not UTF-8 reads as no document; the state file
// (hand-edited, say) reads with U+FFFD there instead of losing everything.
TEST(JsonDocument, BytesThatAreNotUtf8RefuseABodyButNotTheStateFile) {
  const std::string text = "{\"name\":\"a\xED\xA0\x80\",\"n\":7}";
  EXPECT_TRUE(parseJsonDocument(text).isVoid());
  const juce::var state = parseStateDocument(text);
  EXPECT_EQ(readJsonText(state, "name"), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(readJsonInt(state, "n", 0), 7);
}

// What the state writer writes reads back: a bell character (which JUCE
// writes as the escape "\a") and bytes that are not UTF-8 (written as
// U+FFFD, never as the control character JUCE would decode them to).
TEST(JsonDocument, WrittenTextReadsBack) {
  struct Case {
    std::string text;
    std::string readBack;
  };
  const Case cases[] = {
      {"k\x07"
       "ey",
       "k\x07"
       "ey"},
      {"\x07", "\x07"},
      {"a\\a\x07", "a\\a\x07"},
      {"\xC7"
       "ain",
       "\xEF\xBF\xBD"
       "ain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      // Beyond 16 bits: JUCE writes the escaped surrogate pair.
      {"Song \xF0\x9F\x98\x80", "Song \xF0\x9F\x98\x80"},
      {"\xF3\x98\x98\x98/a", "\xF3\x98\x98\x98/a"},
      {"\xF4\x8F\xBF\xBF\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF\xF0\x90\x80\x80"},
      // A name that spells an escape is its own text.
      {"a\\ud83d\\ude00", "a\\ud83d\\ude00"},
  };
  for (const Case& c : cases) {
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty("k", jsonText(c.text));
    const std::string written = juce::JSON::toString(juce::var(object.get()), false, 15).toStdString();
    EXPECT_EQ(jsonDocumentText(juce::var(object.get())), written);
    const juce::var doc = parseJsonDocument(written);
    ASSERT_FALSE(doc.isVoid()) << written;
    EXPECT_EQ(readJsonText(doc, "k"), c.readBack) << written;
  }
  // An escaped backslash before an "a" stays a backslash and a letter.
  EXPECT_EQ(readJsonText(parseJsonDocument(R"({"k":"\\a\a"})"), "k"), "\\a\x07");
  // Only a high half followed by a low half is a pair: halves out of order,
  // or a high half before a character that is none, are never joined into a
  // character beyond 16 bits.
  for (const char* text :
       {R"({"k":"\ud83d\ue000"})", R"({"k":"\ude00\ud83d"})", R"({"k":"\ud83d\ud83d"})", R"({"k":"\ude00\ude00"})"}) {
    const std::string read = readJsonText(parseJsonDocument(text), "k");
    EXPECT_TRUE(std::none_of(read.begin(), read.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; }))
        << text;
  }
}

// The state file's text stays what JUCE's writer made of the same document,
// byte for byte: each value alone, as an array element and as an object
// member at a depth, so that every indent, line end, escape and number form
// is compared.
juce::var objectOf(std::initializer_list<std::pair<const char*, juce::var>> members) {
  juce::DynamicObject::Ptr object = new juce::DynamicObject();
  for (const auto& [key, value] : members) object->setProperty(key, value);
  return juce::var(object.get());
}

juce::var arrayOf(std::initializer_list<juce::var> items) {
  juce::Array<juce::var> array;
  for (const juce::var& item : items) array.add(item);
  return juce::var(array);
}

// A string of bytes as they are, malformed UTF-8 included (a var's text
// that never went through jsonText). Copied into a buffer of their own
// size: JUCE sizes a string made from a UTF-8 pointer by decoding it, which
// for malformed bytes is less room than the bytes it then copies.
juce::var rawText(const std::string& bytes) {
  juce::String text;
  text.preallocateBytes(bytes.size() + 1);
  std::memcpy(text.getCharPointer().getAddress(), bytes.c_str(), bytes.size() + 1);
  return text;
}

struct special_object : juce::DynamicObject {};

TEST(JsonDocument, TheDocumentTextIsJucesTextByteForByte) {
  std::string controls;
  for (char c = 1; c < 32; ++c) controls += c;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<juce::var> values = {
      juce::var(0),
      juce::var(-1),
      juce::var(std::numeric_limits<int>::min()),
      juce::var(std::numeric_limits<int>::max()),
      juce::var(juce::int64(9000000000LL)),
      juce::var(std::numeric_limits<juce::int64>::min()),
      juce::var(true),
      juce::var(false),
      juce::var(),
      juce::var::undefined(),
      // Numbers: whole, fractions of every magnitude JUCE prints its own way,
      // the limits of its fixed form, and what is not finite (null).
      juce::var(0.0),
      juce::var(-0.0),
      juce::var(1.5),
      juce::var(-145.0),
      juce::var(-15.00641918182373),
      juce::var(0.1),
      juce::var(0.012345678901234),
      juce::var(1e-4),
      juce::var(9.99999e-6),
      juce::var(1e-5),
      juce::var(1e6),
      juce::var(999999.999),
      juce::var(123456.789),
      juce::var(3e9),
      juce::var(1e300),
      juce::var(5e-324),
      juce::var(static_cast<double>(-2.7326641f)),
      juce::var(nan),
      juce::var(inf),
      juce::var(-inf),
      // Texts: plain, JSON's own escapes, every control, DEL, two-, three-
      // and four-byte characters, and malformed bytes.
      juce::var(""),
      juce::var("plain text"),
      juce::var("say \"hi\" \\ back/slash"),
      juce::var(controls),
      juce::var("\x7f"),
      jsonText("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"),
      rawText("bad \xC7 lead \xE2\x82 cut \xFF\xFE \x80 end \xF8\x88\x80\x80\x80"),
      // Containers: empty and nested ones.
      objectOf({}),
      arrayOf({}),
      arrayOf({objectOf({}), arrayOf({}), juce::var(1)}),
      arrayOf({arrayOf({arrayOf({juce::var("deep")})})}),
      objectOf({{"k\xC3\xA9y \"q\"", juce::var(1)}, {"empty", objectOf({})}, {"list", arrayOf({juce::var(2.5)})}}),
      objectOf({{"a", objectOf({{"b", objectOf({{"c", arrayOf({objectOf({{"d", juce::var()}})})}})}})}}),
  };
  const auto same = [](const juce::var& document) {
    EXPECT_EQ(jsonDocumentText(document), juce::JSON::toString(document, false, 15).toStdString())
        << juce::JSON::toString(document, false, 15);
  };
  for (const juce::var& value : values) {
    same(value);
    same(arrayOf({value, value}));
    same(objectOf({{"x", objectOf({{"value", value}, {"next", arrayOf({value})}})}}));
  }
  // A subclass of JUCE's object writes itself as it always did.
  juce::DynamicObject::Ptr special = new special_object();
  special->setProperty("n", 1);
  same(objectOf({{"special", juce::var(special.get())}}));
}

// Numbers of every magnitude and bit pattern, and the levels, gains and
// times a state holds, written with JUCE's digits.
TEST(JsonDocument, NumbersAreJucesNumbers) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t bits = random();
    double values[4];
    std::memcpy(&values[0], &bits, sizeof(double));
    values[1] = std::ldexp(static_cast<double>(bits >> 11) / 9007199254740992.0, static_cast<int>(bits % 48) - 20);
    values[2] = -values[1];
    values[3] = static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000) / 1000.0;
    for (const double value : values) {
      if (!std::isfinite(value)) continue;
      const juce::var number(value);
      ASSERT_EQ(jsonDocumentText(number), juce::JSON::toString(number, false, 15).toStdString()) << bits;
    }
  }
}

}  // namespace service_core_json_document_test
