#include "service/json/answer_text.h"

#include <gtest/gtest.h>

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

TEST(AnswerText, SeparatorsOnlyBetweenMembers) {
  EXPECT_EQ(answer_text().str(), "{  }");
  EXPECT_EQ(answer_text().integer("A", 1).numberArray("B", {}).integer("C", 3).str(),
            "{ \"A\" : 1 , \"B\" : [  ]  , \"C\" : 3 }");
  // A list without a key, as nested arrays use it.
  EXPECT_EQ(answer_text::array({streamNumberText(1.5), streamNumberText(2)}), "[ 1.5 , 2 ] ");
}
