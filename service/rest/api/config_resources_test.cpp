#include "service/rest/api/config_resources.h"

#include "service/rest/api/rest_test_server.h"

#include <gtest/gtest.h>

namespace io::swagger::server::api {
namespace {

class ConfigResource : public ::testing::Test {
 protected:
  ConfigResource() {
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  }
  httplib::Headers as(const std::string& token, const std::string& id = {}) {
    httplib::Headers headers{{"usrToken", token}};
    if (!id.empty()) headers.emplace("configId", id);
    return headers;
  }
  // The Enc_type the config is answered with.
  std::string typeOf(const std::string& token, const std::string& id) {
    const auto result = service.client().Get("/VES/config/", as(token, id));
    EXPECT_EQ(result->status, 200);
    model::Conf_settings settings;
    settings.fromJsonString(result->body);
    EXPECT_TRUE(settings.getEnc_HP() && settings.getEnc_ZU() && settings.getEnc_INP() && settings.getEnc_VC());
    return settings.getConfig() ? settings.getConfig()->getEnc_type() : "none";
  }

  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
};

TEST_F(ConfigResource, TheBodyChangesOnlyTheBlocksOfTheChosenType) {
  auto created = service.client().Post("/VES/config/", as(admin), "", "application/json");
  ASSERT_EQ(created->status, 201);
  EXPECT_EQ(created->body, "1\n");
  EXPECT_EQ(created->get_header_value("ConfigId"), "1");
  EXPECT_EQ(typeOf(admin, "1"), "Vimo-Codec");

  struct Case {
    const char* body;
    const char* type;  // Enc_type answered afterwards
  };
  for (const Case& c : {
           Case{R"({"Config":{"Name":"HP","Enc_type":"Vimo-HeadPhone"},"Enc_HP":{},"Enc_ZU":{}})", "Vimo-HeadPhone"},
           Case{R"({"Enc_VC":{}})", "Vimo-HeadPhone"},           // no Config: name and type stay
           Case{R"({"Config":{"Name":"only"}})", "Vimo-Codec"},  // a Config block replaces all four
           Case{"not json at all", "Vimo-Codec"},                // nothing applied
       }) {
    EXPECT_EQ(service.client().Put("/VES/config/", as(admin, "1"), c.body, "application/json")->status, 200) << c.body;
    EXPECT_EQ(typeOf(admin, "1"), c.type) << c.body;
  }
  EXPECT_EQ(service.client().Get("/VES/config/", as(admin, "1"))->get_header_value("ConfigName"), "only");
}

TEST_F(ConfigResource, AnotherUsersConfigDoesNotExist) {
  ASSERT_EQ(service.client().Post("/VES/config/", as(admin), "", "application/json")->status, 201);
  EXPECT_EQ(service.client().Get("/VES/config/", as(bob, "1"))->status, 404);
  EXPECT_EQ(service.client().Put("/VES/config/", as(bob, "1"), "{}", "application/json")->status, 404);
  EXPECT_EQ(service.client().Delete("/VES/config/", as(bob, "1"))->status, 404);
  EXPECT_EQ(service.client().Get("/VES/config/", as(admin))->status, 404);  // no id: id 0
  EXPECT_EQ(service.client().Get("/VES/config/", {{"configId", "1"}})->body, "user not logged in\r\n");
  EXPECT_EQ(service.client().Post("/VES/config/", "", "application/json")->body, "user not logged in\n");

  EXPECT_EQ(service.client().Delete("/VES/config/", as(admin, "1"))->status, 200);
  EXPECT_EQ(service.client().Post("/VES/config/", as(admin), "", "application/json")->body, "1\n");
}

}  // namespace
}  // namespace io::swagger::server::api
