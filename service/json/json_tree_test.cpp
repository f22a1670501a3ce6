// The parser pulls in boost/bind.hpp, which warns unless asked for the old placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "service/json/json_tree.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>

namespace jt = io::swagger::server::model::json_tree;

TEST(JsonTree, NumberTextsUseSeventeenAndNineDigits) {
  struct Case {
    double d;
    const char* text;
  };
  const Case doubles[] = {{24.0, "24"},     {1000.0, "1000"}, {0.1, "0.10000000000000001"},
                          {-145.0, "-145"}, {-23.5, "-23.5"}, {0.0, "0"}};
  for (const auto& c : doubles) EXPECT_EQ(jt::doubleText(c.d), c.text) << c.d;
  EXPECT_EQ(jt::floatText(0.5f), "0.5");
  EXPECT_EQ(jt::floatText(3.0f), "3");
  EXPECT_EQ(jt::floatText(0.284f), "0.284000009");
}

// The number texts are printf's "%.17g" and "%.9g" texts, for values of
// every magnitude and sign, the limits and what is not finite.
TEST(JsonTree, NumberTextsArePrintfsTexts) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -145.0,
                                0.1,
                                -15.00641918182373,
                                1e-5,
                                1e-300,
                                5e-324,
                                1e16,
                                123456789012345678.0,
                                1.7976931348623157e308,
                                -2.2250738585072014e-308,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN()};
  std::uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
    values.push_back(static_cast<double>(static_cast<std::int32_t>(bits)) / 1000.0);
  }
  const auto printed = [](double value, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, value);
    return std::string(buf);
  };
  for (const double d : values) {
    EXPECT_EQ(jt::doubleText(d), printed(d, 17)) << printed(d, 17);
    const auto f = static_cast<float>(d);
    EXPECT_EQ(jt::floatText(f), printed(static_cast<double>(f), 9)) << printed(static_cast<double>(f), 9);
  }
}

TEST(JsonTree, IntegerConversionRejectsLeftovers) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {{"25", true, 25},          {" 12 ", true, 12}, {"-7", true, -7},    {"+3", true, 3},
                        {"25.5", false, 0},        {"1e3", false, 0},  {"12abc", false, 0}, {"", false, 0},
                        {"99999999999", false, 0}, {"0x10", false, 0}, {"--1", false, 0}};
  for (const auto& c : cases) {
    std::int32_t v = 0;
    EXPECT_EQ(jt::parseInt32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(JsonTree, DoubleConversionAcceptsDecimalAndExponentOnly) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {{"3", true, 3.0},  {"2.5", true, 2.5}, {"2.5e1", true, 25.0}, {" -1 ", true, -1.0},
                        {"inf", false, 0}, {"nan", false, 0},  {"1.5x", false, 0},    {"", false, 0}};
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(jt::parseDouble(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(JsonTree, ScalarsReadAsTextWhateverTheirJsonType) {
  const auto t = jt::parse(R"({"a":25,"b":"25","c":true,"d":null,"e":{"x":"1"},"f":[1,2],"g":2.5e1})");
  EXPECT_EQ(jt::readInt(t, "a", -1), 25);
  EXPECT_EQ(jt::readInt(t, "b", -1), 25);
  EXPECT_EQ(jt::readText(t, "c", "x"), "true");
  EXPECT_EQ(jt::readText(t, "d", "x"), "null");
  EXPECT_EQ(jt::readText(t, "e", "x"), "");  // an object has no text
  EXPECT_EQ(jt::readInt(t, "f", -1), -1);
  EXPECT_EQ(jt::readDouble(t, "g", 0), 25.0);
  EXPECT_EQ(jt::readText(t, "missing", "dflt"), "dflt");
}

TEST(JsonTree, FlagForms) {
  const auto t = jt::parse(R"({"on":"on","On":"On","t":true,"one":1,"tt":"true","zero":"0","two":"2","word":"yes"})");
  EXPECT_TRUE(jt::readOnOff(t, "on", "off"));
  EXPECT_FALSE(jt::readOnOff(t, "On", "on"));
  EXPECT_FALSE(jt::readOnOff(t, "t", "on"));
  EXPECT_FALSE(jt::readOnOff(t, "one", "on"));
  EXPECT_TRUE(jt::readOnOff(t, "absent", "on"));
  EXPECT_TRUE(jt::readTrueFalse(t, "one", false));
  EXPECT_TRUE(jt::readTrueFalse(t, "tt", false));
  EXPECT_FALSE(jt::readTrueFalse(t, "zero", true));
  EXPECT_TRUE(jt::readTrueFalse(t, "two", true));  // not 0/1: the default
  EXPECT_FALSE(jt::readTrueFalse(t, "word", false));
  EXPECT_FALSE(jt::readTrueFalse(t, "on", false));
}

TEST(JsonTree, CompactWriterEscapesAndKeepsUtf8) {
  jt::Tree t;
  jt::putText(t, "a", "x\"y\\z/w");
  jt::putText(t, "b", "l1\nl2\t\x01");
  jt::putText(t, "c",
              "Gr\xC3\xBC\xC3\x9F"
              "e");
  jt::putInt(t, "d", -5);
  jt::putText(t, "a", "again");  // replaces in place
  EXPECT_EQ(jt::write(t),
            "{\"a\":\"again\",\"b\":\"l1\\nl2\\t\\u0001\",\"c\":\"Gr\xC3\xBC\xC3\x9F"
            "e\",\"d\":\"-5\"}\n");
  jt::Tree u;
  jt::putText(u, "p", "C:/out \"q\" \\");
  const auto back = jt::parse(jt::write(u));
  EXPECT_EQ(jt::readText(back, "p", ""), "C:/out \"q\" \\");
  EXPECT_EQ(jt::write(u), "{\"p\":\"C:\\/out \\\"q\\\" \\\\\"}\n");
}

TEST(JsonTree, MalformedTextThrowsParserError) {
  const char* bad[] = {"",     "{",          "{\"a\":}", "{\"a\" \"b\"}", "{\"a\":\"b\"} x", "{\"a\":\"unterminated}",
                       "[1,2", "{\"a\":tru}"};
  for (const char* text : bad) {
    EXPECT_THROW(jt::parse(text), io::swagger::server::model::json_tree::parse_error) << text;
  }
  EXPECT_NO_THROW(jt::parse("  {\"a\":1}  \n"));
}

TEST(JsonTree, DeepNestingIsRefusedNotRecursedInto) {
  const std::string deep(200000, '[');
  EXPECT_THROW(jt::parse(deep), io::swagger::server::model::json_tree::parse_error);
  const std::string ok = std::string(10, '[') + std::string(10, ']');
  EXPECT_NO_THROW(jt::parse(ok));
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(jt::parse("{\"a\":\"" + std::string(1000, '[') + "\"}"));
}

namespace service_json_json_tree_test {

// Keys and values that are not UTF-8 (a stray continuation byte, a truncated
// four-byte sequence, a surrogate) are written as U+FFFD, so the text reads
// back; well-formed text, a real U+FFFD included, is written as it stands.
TEST(JsonTreeWrite, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"Track \xB9", "Track \xEF\xBF\xBD"},
      {"\xF0\x90\x80"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xEF\xBF\xBD", "caf\xC3\xA9 \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    jt::Tree tree;
    tree.put("name", c.value);
    tree.put("k\xB9y", "v");
    const jt::Tree back = jt::parse(jt::write(tree));
    EXPECT_EQ(back.get<std::string>("name"), c.expected);
    EXPECT_EQ(back.get<std::string>("k\xEF\xBF\xBDy"), "v");
  }
}

// The writer is the library's compact writer byte for byte (the state file
// and every answer hold its texts): the library itself is the reference, for
// every byte value, arrays (nodes whose keys are all empty), empty nodes at
// every depth, and the trees it refuses to write.
std::string libraryText(const jt::Tree& tree) {
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, false);
  return out.str();
}

jt::Tree leaf(const std::string& value) { return jt::Tree(value); }

jt::Tree node(std::initializer_list<std::pair<std::string, jt::Tree>> children) {
  jt::Tree tree;
  for (const auto& [key, child] : children) tree.push_back({key, child});
  return tree;
}

TEST(JsonTreeWrite, TheTextIsTheLibrarysByteForByte) {
  std::string everyByte;
  for (int c = 1; c < 128; ++c) everyByte += static_cast<char>(c);
  const std::vector<jt::Tree> trees = {
      jt::Tree(),
      node({{"", leaf("")}}),
      node({{"a", leaf("")}, {"b", jt::Tree()}}),
      node({{"all", leaf(everyByte)}, {everyByte, leaf("key of every byte")}}),
      node({{"utf8", leaf("Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80")}, {"ff", leaf("\xC3\xBF")}}),
      node({{"list", node({{"", leaf("1")}, {"", leaf("two")}, {"", node({{"x", leaf("3")}})}})}}),
      node({{"nested", node({{"", node({{"", leaf("deep")}})}, {"", jt::Tree()}})}}),
      // A node with some keys empty is an object whose keys are empty.
      node({{"mixed", node({{"", leaf("1")}, {"k", leaf("2")}})}}),
      node({{"same", leaf("1")}, {"same", leaf("2")}}),
      node({{"o", node({{"p", node({{"q", node({{"r", leaf("s/t")}})}})}})}}),
  };
  for (const jt::Tree& tree : trees) EXPECT_EQ(jt::write(tree), libraryText(tree)) << libraryText(tree);

  // A value at the top, or a value beside children, has no JSON form: both
  // refuse it the same way.
  jt::Tree both = node({{"a", leaf("1")}});
  both.get_child("a").push_back({"b", leaf("2")});
  for (const jt::Tree& tree : {leaf("top"), both}) {
    EXPECT_THROW(libraryText(tree), jt::parse_error);
    EXPECT_THROW(jt::write(tree), jt::parse_error);
  }
}

// A flat object written straight from its members is the text of the tree
// made with the same puts: every kind of value, texts that need escapes or
// are not UTF-8 (keys too), numbers at their limits, and no member at all.
TEST(JsonTreeWrite, AFlatTextIsTheTextOfTheSameTree) {
  std::string everyByte;
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  struct member {
    std::string key;
    int kind;  // 0 text, 1 integer, 2 double, 3 float, 4 on/off, 5 true/false
    std::string text;
    double number;
  };
  const std::vector<std::vector<member>> objects = {
      {},
      {{"Id", 0, "title", 0}, {"Value", 0, "", 0}},
      {{"a", 0, everyByte, 0}, {everyByte, 0, "key of every byte", 0}, {"bad \xB9", 0, "\xF0\x90\x80x", 0}},
      {{"i", 1, "", -9.2e18},
       {"j", 1, "", 0},
       {"d", 2, "", -15.00641918182373},
       {"e", 2, "", 1e-300},
       {"f", 3, "", 0.284},
       {"g", 3, "", -145},
       {"on", 4, "", 1},
       {"off", 4, "", 0},
       {"t", 5, "", 1},
       {"u", 5, "", 0}},
  };
  for (const auto& members : objects) {
    jt::Tree tree;
    jt::flat_text flat;
    for (const member& m : members) {
      switch (m.kind) {
        case 0:
          jt::putText(tree, m.key, m.text);
          flat.text(m.key, m.text);
          break;
        case 1:
          jt::putInt(tree, m.key, static_cast<std::int64_t>(m.number));
          flat.integer(m.key, static_cast<std::int64_t>(m.number));
          break;
        case 2:
          jt::putDouble(tree, m.key, m.number);
          flat.real(m.key, m.number);
          break;
        case 3:
          jt::putFloat(tree, m.key, static_cast<float>(m.number));
          flat.single(m.key, static_cast<float>(m.number));
          break;
        case 4:
          jt::putOnOff(tree, m.key, m.number != 0);
          flat.onOff(m.key, m.number != 0);
          break;
        default:
          jt::putTrueFalse(tree, m.key, m.number != 0);
          flat.trueFalse(m.key, m.number != 0);
          break;
      }
    }
    EXPECT_EQ(flat.str(), jt::write(tree));
  }
}

}  // namespace service_json_json_tree_test
