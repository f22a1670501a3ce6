#include "service/json/answer_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

using namespace io::swagger::server::model;

// The answer writer's members, each shown alone inside its object braces.
TEST(AnswerText, MemberForms) {
  struct Case {
    answer_text text;
    const char* expected;
  };
  const Case cases[] = {
      {answer_text().integer("Id", 7), "{ \"Id\" : 7 }"},
      {answer_text().integer("Id", -2147483648LL), "{ \"Id\" : -2147483648 }"},
      {answer_text().number("Gain", 100.0), "{ \"Gain\" : 100 }"},
      {answer_text().number("Gain", 0.5), "{ \"Gain\" : 0.5 }"},
      {answer_text().number("Gain", -60.0), "{ \"Gain\" : -60 }"},
      {answer_text().number("Gain", 0.0000001), "{ \"Gain\" : 1e-07 }"},
      {answer_text().number("Gain", 1234567.0), "{ \"Gain\" : 1.23457e+06 }"},
      // A float is widened first and still shows six significant digits.
      {answer_text().number("Peak", 0.1f), "{ \"Peak\" : 0.1 }"},
      {answer_text().text("Name", "say \"hi\" \\ now"), "{ \"Name\" : \"say \\\"hi\\\" \\\\ now\" }"},
      {answer_text().raw("Loudness", "{\"a\":\"1\"}\n"), "{ \"Loudness\" : {\"a\":\"1\"}\n }"},
      {answer_text().numberArray("Peaks", {1.5, 2}), "{ \"Peaks\" : [ 1.5 , 2 ]  }"},
      {answer_text().textArray("Names", {"a", "b\"c"}), "{ \"Names\" : [ \"a\" , \"b\\\"c\" ]  }"},
      {answer_text().intArray("Ids", {}), "{ \"Ids\" : [  ]  }"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text.str(), c.expected);
}

// Numbers that are not finite (levels of a file with infinite samples) are
// written as the not-measured value, so that every answer stays JSON.
TEST(AnswerText, NumbersThatAreNotFiniteAreNotMeasured) {
  const double cases[] = {
      std::numeric_limits<double>::infinity(),      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),     -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::signaling_NaN(), static_cast<double>(std::numeric_limits<float>::infinity())};
  for (const double value : cases) {
    EXPECT_EQ(answer_text().number("EncMaxLevel", value).str(), "{ \"EncMaxLevel\" : -145 }") << value;
    EXPECT_EQ(answer_text().numberArray("Peaks", {value, 0.5}).str(), "{ \"Peaks\" : [ -145 , 0.5 ]  }") << value;
    EXPECT_EQ(streamNumberText(value), "-145") << value;
  }
  // The largest and smallest finite values stay as they are.
  EXPECT_EQ(streamNumberText(std::numeric_limits<double>::max()), "1.79769e+308");
  EXPECT_EQ(streamNumberText(-std::numeric_limits<double>::denorm_min()), "-4.94066e-324");
}

TEST(AnswerText, SeparatorsOnlyBetweenMembers) {
  EXPECT_EQ(answer_text().str(), "{  }");
  EXPECT_EQ(answer_text().integer("A", 1).numberArray("B", {}).integer("C", 3).str(),
            "{ \"A\" : 1 , \"B\" : [  ]  , \"C\" : 3 }");
  // A list without a key, as nested arrays use it.
  EXPECT_EQ(answer_text::array({streamNumberText(1.5), streamNumberText(2)}), "[ 1.5 , 2 ] ");
}

namespace service_json_answer_text_test {

std::string streamed(double value) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << value;
  return s.str();
}

// Clients compare the numbers' texts as a stream has always written them:
// the same six significant digits, rounding, exponent form and signs, for
// every finite double.
TEST(AnswerText, NumbersAreWrittenAsAStreamWritesThem) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.5,
                          100.0,
                          -145.0,
                          999999.0,
                          999999.5,
                          9999995.0,
                          1000000.0,
                          123456.5,
                          0.0001,
                          0.00001,
                          0.000123456789,
                          1.5e-7,
                          1e21,
                          -2.73266,
                          1.10939e6,
                          836692.0,
                          static_cast<double>(0.1f),
                          static_cast<double>(std::numeric_limits<float>::max()),
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::lowest(),
                          std::numeric_limits<double>::epsilon(),
                          2147483647.0,
                          -9007199254740993.0};
  for (const double value : cases) EXPECT_EQ(streamNumberText(value), streamed(value)) << value;
  // Values of every magnitude and bit pattern, and the levels and rates
  // answers carry (a few decimals, integers around 2^31).
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(streamNumberText(value), streamed(value)) << bits;
    const double level = static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000) / 1000.0;
    ASSERT_EQ(streamNumberText(level), streamed(level)) << level;
    const double rate = static_cast<double>(bits >> 33);
    ASSERT_EQ(answer_text().number("R", rate).str(), "{ \"R\" : " + streamed(rate) + " }") << rate;
  }
}

}  // namespace service_json_answer_text_test
