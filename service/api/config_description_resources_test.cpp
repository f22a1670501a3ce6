/*
 * Checks the descriptor table directly through configDescriptorTexts, and the three endpoints
 * through a running test server.
 */
#include "service/api/config_description_resources.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"

#include <gtest/gtest.h>

namespace io::swagger::server::api {
namespace service_api_config_description_resources_test {

// Parses each text on the way, so the keys come back in table order and can be compared by index.
std::vector<std::string> keysOf(const std::vector<std::string>& texts) {
  std::vector<std::string> keys;
  for (const std::string& text : texts) keys.push_back(readJsonText(parseJsonDocument(text), "KeyName"));
  return keys;
}

// Exactly two rows depend on the encoder, hence 46 and 44. A new row changes both counts, and one
// placed near the top also shifts the fixed indexes below.
TEST(ConfigDescription, FortySixRowsWithFlacFortyFourWithout) {
  const auto with = configDescriptorTexts(true, {});
  const auto without = configDescriptorTexts(false, {});
  EXPECT_EQ(with.size(), 46u);
  EXPECT_EQ(without.size(), 44u);
  const auto keys = keysOf(with);
  EXPECT_EQ(keys[2], "OutputMultiWav");
  EXPECT_EQ(keys[3], "OutputFlac");
  const auto hp = std::find(keys.begin(), keys.end(), "HP_OutputMultiWav");
  // Has to stop the test here, because the next line dereferences the position after hp.
  ASSERT_NE(hp, keys.end());
  EXPECT_EQ(*(hp + 1), "HP_OutputFlac");
  for (const std::string& key : keysOf(without)) EXPECT_EQ(key.find("Flac"), std::string::npos);

  const juce::var preRoll = parseJsonDocument(with[7]);
  EXPECT_EQ(readJsonText(preRoll, "KeyName"), "PreRollTime");
  EXPECT_EQ(readJsonText(preRoll, "ValDefault"), "");
  EXPECT_EQ(readJsonNumber(preRoll, "ValNumberDefault", 0), 300);
  // The one entry, -1, is how layoutEvery appears in the JSON.
  EXPECT_EQ(preRoll["UsedByLayouts"].size(), 1);
  EXPECT_EQ(int(preRoll["UsedByLayouts"][0]), -1);
}

TEST(ConfigDescription, CustomStandardsFollowNetflixAndEveryTextStaysJson) {
  const auto texts = configDescriptorTexts(false, {"Mine", "Quote\"d"});
  const auto keys = keysOf(texts);
  const auto at = std::find(keys.begin(), keys.end(), "LdsStandard") - keys.begin();
  const juce::var items = parseJsonDocument(texts[static_cast<std::size_t>(at)])["ValItems"];
  // 16 built-in names plus 2 custom ones; index 15 is therefore the last built-in and 17 the
  // second custom name.
  ASSERT_EQ(items.size(), 18);
  EXPECT_EQ(items[15].toString(), "Netflix");
  EXPECT_EQ(items[17].toString(), "Quote\"d");
}

// Compares the actions body literally, including the spaces around the comma and after the
// bracket.
TEST(ConfigDescription, ConstantTablesAnswerWithoutAToken) {
  rest_test_server service;
  const auto description = service.client().Get("/VES/config/description/");
  ASSERT_TRUE(description);
  EXPECT_EQ(description->status, 200);
  EXPECT_TRUE(parseJsonDocument(description->body).isArray());
  const auto actions = service.client().Get("/VES/config/actions/");
  EXPECT_EQ(actions->body, "[ \"move to server\" , \"notify user\" ] ");
  // The vpm endpoint is the exception: without a token it is refused.
  EXPECT_EQ(service.client().Post("/VES/config/vpm/", "", "text/plain")->status, 401);
}

}  // namespace service_api_config_description_resources_test
}  // namespace io::swagger::server::api
