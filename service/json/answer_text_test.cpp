#include "service/json/answer_text.h"

#include <gtest/gtest.h>

#include <limits>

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
