#include "service/model/multiline_object.h"

#include <gtest/gtest.h>

#include <limits>

using namespace io::swagger::server::model;

TEST(MultilineNumberText, MatchesTheFrameworkWriter) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {364.0, "364.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {static_cast<double>(0.1f), "0.1000000014901161"},
      {static_cast<double>(3.3f), "3.299999952316284"},
      {static_cast<double>(-2.7f), "-2.700000047683716"},
      {3610.5, "3610.5"},
      {100.25, "100.25"},
      {999999.5, "999999.5"},
      {123456.78901234567, "123456.7890123457"},
      {0.001, "0.001"},
      {0.00012, "0.00012"},
      {1.5e-5, "0.000015"},
      // From 1e6 up and down to 1e-5: compact exponent, zeros trimmed.
      {1e6, "1.0e6"},
      {1e7, "1.0e7"},
      {1234567.89, "1.23456789e6"},
      {static_cast<double>(16777216.0f), "1.6777216e7"},
      {2147483648.0, "2.147483648e9"},
      {123.0e10, "1.23e12"},
      {-1e20, "-1.0e20"},
      {1e300, "1.0e300"},
      {1e-5, "1.0e-5"},
      {2.5e-7, "2.5e-7"},
      {static_cast<double>(1e-6f), "9.999999974752427e-7"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(multilineNumberText(c.value), c.text) << c.value;
}

TEST(MultilineObject, LayoutOfMembersAndLists) {
  multiline_object empty;
  EXPECT_EQ(empty.str(), "{\r\n}");

  multiline_object o;
  o.integer("n", -3);
  o.number("x", 2.5);
  o.text("t", "a\"b\\c\x07\xC3\xBC");
  o.textList("none", {});
  o.textList("two", {"p", "q"});
  EXPECT_EQ(o.str(),
            "{\r\n"
            "  \"n\": -3,\r\n"
            "  \"x\": 2.5,\r\n"
            "  \"t\": \"a\\\"b\\\\c\\u0007\\u00fc\",\r\n"
            "  \"none\": [],\r\n"
            "  \"two\": [\r\n"
            "    \"p\",\r\n"
            "    \"q\"\r\n"
            "  ]\r\n"
            "}");
}
