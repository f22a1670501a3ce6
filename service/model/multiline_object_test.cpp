#include "service/model/multiline_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>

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

namespace service_model_multiline_object_test {

// The writer's numbers as they were made from a text stream's fixed and
// scientific forms, then shortened, for comparison.
std::string streamed(double value, std::ios_base::fmtflags format, int precision) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s.setf(format, std::ios_base::floatfield);
  s.precision(precision);
  s << value;
  return s.str();
}

std::string trimmed(std::string digits) {
  const auto point = digits.find('.');
  if (point == std::string::npos) return digits;
  auto last = digits.find_last_not_of('0');
  if (last == point) ++last;
  digits.erase(last + 1);
  return digits;
}

std::string streamText(double value) {
  if (!std::isfinite(value)) return "null";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1.0e6 || magnitude <= 1.0e-5) {
    const std::string scientific = streamed(value, std::ios_base::scientific, 15);
    const auto e = scientific.find('e');
    std::string out = trimmed(scientific.substr(0, e));
    std::string exponent = scientific.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, 1);
    exponent.erase(0, exponent.find_first_not_of('0'));
    return exponent.empty() ? out : out + 'e' + (negative ? "-" : "") + exponent;
  }
  if (static_cast<double>(static_cast<std::int32_t>(value)) == value) return streamed(value, std::ios_base::fixed, 1);
  int digits = 10;
  const double limits[] = {1.0e-4, 1.0e-3, 1.0e-2, 1.0e-1, 1.0, 1.0e1, 1.0e2, 1.0e3, 1.0e4, 1.0e5};
  const int counts[] = {20, 19, 18, 17, 16, 15, 14, 13, 12, 11};
  for (int i = 0; i < 10; ++i) {
    if (magnitude < limits[i]) {
      digits = counts[i];
      break;
    }
  }
  return trimmed(streamed(value, std::ios_base::fixed, digits));
}

// The state file's numbers keep the digits the stream gave them, rounding
// and signs included, in every magnitude of each form.
TEST(MultilineNumberText, TheStreamsTextForEveryValue) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_EQ(multilineNumberText(value), streamText(value)) << bits;
    // Values of the fixed form's range (levels, gains, rates, times).
    const double scaled =
        std::ldexp(static_cast<double>(bits >> 11) / 9007199254740992.0, static_cast<int>(bits % 40) - 18);
    ASSERT_EQ(multilineNumberText(scaled), streamText(scaled)) << scaled;
    ASSERT_EQ(multilineNumberText(-scaled), streamText(-scaled)) << scaled;
    const double level = static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000) / 1000.0;
    ASSERT_EQ(multilineNumberText(level), streamText(level)) << level;
  }
}

}  // namespace service_model_multiline_object_test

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
