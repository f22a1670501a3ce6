/*
 * Checks over HTTP how saved parameter defaults are added, replaced and reset, and which
 * descriptor table a parGroup header selects. The defaults are also read straight from the
 * server's settings, to tell what was stored from how it is written out.
 */
#include "service/api/content_param_resources.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"

#include <gtest/gtest.h>

namespace io::swagger::server::api {
namespace service_api_content_param_resources_test {

class ContentParamResources : public ::testing::Test {
 protected:
  ContentParamResources() {
    EXPECT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  }
  // Takes the headers by value so that it can add the token to those a test passes, such as reset.
  httplib::Result putDefaults(const std::string& body, httplib::Headers headers = {}) {
    headers.emplace("usrToken", "admin-token");
    return service.client().Put("/VES/source/content_param_usr_defaults/", headers, body, "application/json");
  }
  std::string listed() {
    return service.client().Get("/VES/source/content_param_usr_defaults/", {{"usrToken", "admin-token"}})->body;
  }
  rest_test_server service;
};

TEST_F(ContentParamResources, UserDefaultsAreAddedReplacedAndReset) {
  // The exact text of an empty list, including the spaces the writer puts in.
  EXPECT_EQ(listed(), "[  ] ");
  // Four entries leave one default: Gain is set to "1", then replaced by the number 2 as text,
  // while "x" is no object and the last entry has no key.
  EXPECT_EQ(putDefaults(R"([{"KeyName":"Gain","ValDefault":"1"},{"KeyName":"Gain","ValDefault":2},"x",
                            {"ValDefault":"no key"}])")
                ->body,
            "OK");
  EXPECT_EQ(service.server().userSettings.paramUsrDefaultsCopy(), (std::map<std::string, std::string>{{"Gain", "2"}}));
  const juce::var list = parseJsonDocument(listed());
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(readJsonText(list[0], "ValDefault"), "2");

  EXPECT_EQ(putDefaults(R"({"KeyName":"Other","ValDefault":"1"})")->status, 200);  // not an array: nothing
  EXPECT_EQ(service.server().userSettings.paramUsrDefaultsCopy().size(), 1u);
  // Had the body been applied after the reset, New would be left in the map.
  putDefaults(R"([{"KeyName":"New","ValDefault":"1"}])", {{"reset", "1"}});
  EXPECT_TRUE(service.server().userSettings.paramUsrDefaultsCopy().empty());
  EXPECT_EQ(service.client().Get("/VES/source/content_param_usr_defaults/")->status, 401);
}

TEST_F(ContentParamResources, DescriptorsOfBedsOrObjectsForAnyone) {
  const auto beds = service.client().Get("/VES/source/content_param_descriptors/");
  const auto objects = service.client().Get("/VES/source/content_param_descriptors/", {{"parGroup", "1"}});
  ASSERT_TRUE(beds && objects);
  EXPECT_EQ(beds->status, 200);
  // The tables differ in size, 11 against 10, so mixing them up would fail here.
  EXPECT_EQ(parseJsonDocument(beds->body).size(), 11);
  EXPECT_EQ(parseJsonDocument(objects->body).size(), 10);
  EXPECT_EQ(service.client().Get("/VES/source/content_param_descriptors/", {{"parGroup", "2"}})->body, beds->body);
}

}  // namespace service_api_content_param_resources_test
}  // namespace io::swagger::server::api
