/*
 * Drives the config, group config and config group endpoints over HTTP against a live test server,
 * with two users: admin, who owns the data, and bob, who must not see it. Most checks read the
 * HTTP answer. Where an answer does not show the state, a test looks straight into
 * service.server() or prepares the state there. Within a test the requests build on one another,
 * so their order matters: ids, names and settings checked later come from earlier calls.
 */
#include "service/api/config_resources.h"

#include "service/api/testing/rest_test_server.h"

#include <gtest/gtest.h>

namespace io::swagger::server::api {
namespace service_api_config_resources_test {

// gtest constructs a new fixture, and with it a new server, for each test. The tests rely on this
// when they expect the first config or group they create to have id 1.
class ConfigResource : public ::testing::Test {
 protected:
  // Bob has to be created before he can log in, and his token is taken from the UserToken header
  // of the login answer. The admin login is checked for its status alone, as requests for him use
  // the fixed token held in admin.
  ConfigResource() {
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  }
  // An empty id leaves the configId header out altogether instead of sending an empty one, which
  // is how the tests make a request without an id.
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
    // The four settings blocks are expected in the answer whatever encoder type the config has, so
    // each call of this helper checks that too.
    EXPECT_TRUE(settings.getEnc_HP() && settings.getEnc_ZU() && settings.getEnc_INP() && settings.getEnc_VC());
    // An answer without a Config block gives "none", which matches no expected type, so the
    // caller's comparison fails instead of a null pointer being followed.
    return settings.getConfig() ? settings.getConfig()->getEnc_type() : "none";
  }

  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
};

TEST_F(ConfigResource, TheBodyChangesOnlyTheBlocksOfTheChosenType) {
  // An empty body is enough to create a config; it then has the default type, Vimo-Codec, checked
  // below.
  auto created = service.client().Post("/VES/config/", as(admin), "", "application/json");
  ASSERT_EQ(created->status, 201);
  // The new id is answered twice: in the body with a line feed, and bare in the ConfigId header.
  EXPECT_EQ(created->body, "1\n");
  EXPECT_EQ(created->get_header_value("ConfigId"), "1");
  EXPECT_EQ(typeOf(admin, "1"), "Vimo-Codec");

  struct Case {
    const char* body;
    const char* type;  // Enc_type answered afterwards
  };
  // The rows run in order on the same config, each starting from what the one before left. Row 1
  // sets Vimo-HeadPhone, row 2 has to keep it, row 3 names no type and so falls back to
  // Vimo-Codec, and row 4 must leave that as it is. Reordering them changes the expected types.
  for (const Case& c : {
           Case{R"({"Config":{"Name":"HP","Enc_type":"Vimo-HeadPhone"},"Enc_HP":{},"Enc_ZU":{}})", "Vimo-HeadPhone"},
           Case{R"({"Enc_VC":{}})", "Vimo-HeadPhone"},           // no Config: name and type stay
           Case{R"({"Config":{"Name":"only"}})", "Vimo-Codec"},  // a Config block replaces all four
           Case{"not json at all", "Vimo-Codec"},                // nothing applied
       }) {
    // Even a body that is not JSON is answered 200; that it changed nothing shows only in the type
    // read back.
    EXPECT_EQ(service.client().Put("/VES/config/", as(admin, "1"), c.body, "application/json")->status, 200) << c.body;
    EXPECT_EQ(typeOf(admin, "1"), c.type) << c.body;
  }
  // The name comes from row 3, so this also shows that the unreadable body of row 4 did not clear
  // it.
  EXPECT_EQ(service.client().Get("/VES/config/", as(admin, "1"))->get_header_value("ConfigName"), "only");
}

TEST_F(ConfigResource, AnotherUsersConfigDoesNotExist) {
  ASSERT_EQ(service.client().Post("/VES/config/", as(admin), "", "application/json")->status, 201);
  // Config 1 exists, but bob gets the same 404 as for an unknown id, so the answer does not tell
  // him that it is there.
  EXPECT_EQ(service.client().Get("/VES/config/", as(bob, "1"))->status, 404);
  EXPECT_EQ(service.client().Put("/VES/config/", as(bob, "1"), "{}", "application/json")->status, 404);
  EXPECT_EQ(service.client().Delete("/VES/config/", as(bob, "1"))->status, 404);
  EXPECT_EQ(service.client().Get("/VES/config/", as(admin))->status, 404);  // no id: id 0
  // Without a token the GET text ends in a carriage return and line feed, the POST text in a line
  // feed alone. Clients may compare these bytes, so both forms are pinned.
  EXPECT_EQ(service.client().Get("/VES/config/", {{"configId", "1"}})->body, "user not logged in\r\n");
  EXPECT_EQ(service.client().Post("/VES/config/", "", "application/json")->body, "user not logged in\n");

  // Success here also shows that bob's DELETE above left the config in place.
  EXPECT_EQ(service.client().Delete("/VES/config/", as(admin, "1"))->status, 200);
  // A deleted config's id is free again: with config 1 gone, the next one created is answered as
  // 1, not 2.
  EXPECT_EQ(service.client().Post("/VES/config/", as(admin), "", "application/json")->body, "1\n");
}

}  // namespace service_api_config_resources_test
}  // namespace io::swagger::server::api

namespace io::swagger::server::api {
namespace service_api_config_resources_test {

TEST_F(ConfigResource, GroupConfigsLiveInTheCallersGroups) {
  // Adds the group to the headers of as(), so configGroupId is sent on each of these requests and
  // configId only when one is given.
  auto headers = [&](const std::string& token, const std::string& group, const std::string& id = {}) {
    httplib::Headers h = as(token, id);
    h.emplace("configGroupId", group);
    return h;
  };
  // The draft group (no id) numbers its own configs.
  auto first = service.client().Post("/VES/configGroup/config/", headers(admin, "-1"), "", "application/json");
  ASSERT_EQ(first->status, 201);
  EXPECT_EQ(first->body, "new config id");
  EXPECT_EQ(first->get_header_value("ConfigId"), "1");
  httplib::Headers named = headers(admin, "-1");
  // The name of a new config can come in the configName header, where a plus sign means a space:
  // "Stage+A" is read back below as "Stage A".
  named.emplace("configName", "Stage+A");
  EXPECT_EQ(
      service.client().Post("/VES/configGroup/config/", named, "", "application/json")->get_header_value("ConfigId"),
      "2");
  // The config was created through group -1 and is read through group 0, as both ids lead to the
  // caller's one draft.
  const auto second = service.client().Get("/VES/configGroup/config/", headers(admin, "0", "2"));
  EXPECT_EQ(second->get_header_value("ConfigName"), "Stage A");

  EXPECT_EQ(service.client()
                .Put("/VES/configGroup/config/", headers(admin, "0", "1"),
                     R"({"Config":{"Name":"Z","Enc_type":"Vimo-Zu"},"Enc_ZU":{}})", "application/json")
                ->status,
            200);
  model::Conf_settings read;
  read.fromJsonString(service.client().Get("/VES/configGroup/config/", headers(admin, "0", "1"))->body);
  EXPECT_EQ(read.getConfig()->getEnc_type(), "Vimo-Zu");
  EXPECT_EQ(service.client().Get("/VES/configGroup/config/", headers(admin, "0", "9"))->status, 404);

  // Another user's registered group does not exist for him.
  const std::int32_t group = service.server().configs.createConfigGroup(1);
  // The group was made directly on the server for user id 1, the admin, so it is a registered
  // group and not a draft.
  const std::string groupId = std::to_string(group);
  EXPECT_EQ(service.client().Post("/VES/configGroup/config/", headers(bob, groupId), "", "application/json")->status,
            404);
  EXPECT_EQ(service.client().Delete("/VES/configGroup/config/", headers(bob, groupId, "1"))->status, 404);

  // A config of a group a session uses stays.
  ASSERT_EQ(service.client().Post("/VES/configGroup/config/", headers(admin, groupId), "", "application/json")->status,
            201);
  // Putting 5 into sessionIds marks the group as in use without starting a session.
  service.server().configs.getConfigGroup(group, 1)->sessionIds.insert(5);
  // The answer is 400 and not 404, since the config exists but is in use. Its id is 1 although the
  // draft has a config 1 as well: each group counts for itself.
  EXPECT_EQ(service.client().Delete("/VES/configGroup/config/", headers(admin, groupId, "1"))->status, 400);
  // With the session id gone, the very same DELETE succeeds, so the use by a session was the only
  // obstacle.
  service.server().configs.getConfigGroup(group, 1)->sessionIds.clear();
  EXPECT_EQ(service.client().Delete("/VES/configGroup/config/", headers(admin, groupId, "1"))->status, 200);
  EXPECT_TRUE(service.server().configs.getConfigGroup(group, 1)->getConfigIds().empty());
}

}  // namespace service_api_config_resources_test
}  // namespace io::swagger::server::api

namespace io::swagger::server::api {
namespace service_api_config_resources_test {

TEST_F(ConfigResource, GroupsAreCommittedCopiedEditedAndKeepMissingSettings) {
  auto client = service.client();
  // Takes the headers by value because it adds the token and group id to them; the caller passes
  // only what differs.
  auto put = [&](const std::string& group, httplib::Headers more, const std::string& body = {}) {
    more.emplace("usrToken", admin);
    more.emplace("configGroupId", group);
    return client.Put("/VES/configGroup/", more, body, "application/json")->status;
  };
  // Name the draft and commit it.
  EXPECT_EQ(put("-1", {{"configGroupName", "Mix"}, {"draftcntrl", "1"}}), 200);
  ASSERT_EQ(service.server().configs.getConfigGroupIds(1), std::vector<std::int32_t>{1});
  EXPECT_EQ(service.server().configs.getConfigGroup(1, 1)->name, "Mix");
  EXPECT_EQ(service.server().configs.getConfigGroup(-1, 1)->name, "");  // a fresh draft

  // Copies are named after the original.
  EXPECT_EQ(put("1", {{"draftcntrl", "3"}}), 200);
  // The second copy finds "Mix_copy" taken and gets a number, starting at 2.
  EXPECT_EQ(put("1", {{"draftcntrl", "3"}}), 200);
  EXPECT_EQ(service.server().configs.getConfigGroupNames(1),
            (std::vector<std::string>{"Mix", "Mix_copy", "Mix_copy2"}));

  // A partial settings body keeps the keys it leaves out.
  EXPECT_EQ(put("1", {}, R"({"LdsStandard":"Spotify","LdsMeasureOutp":"true"})"), 200);
  // A copy taken after the first body, in which only LdsStandard is changed below. Comparing the
  // whole JSON text then shows that LdsMeasureOutp and the other keys survived the second body.
  model::Conf_group_settings expected = service.server().configs.getConfigGroup(1, 1)->shared;
  EXPECT_EQ(put("1", {}, R"({"LdsStandard":"Tidal"})"), 200);
  expected.setLdsStandard("Tidal");
  EXPECT_EQ(service.server().configs.getConfigGroup(1, 1)->shared.toJsonString(), expected.toJsonString());

  // Cancelling an edit brings the group back as it was when the edit started.
  EXPECT_EQ(put("1", {{"editcntrl", "1"}}), 200);
  EXPECT_EQ(put("1", {{"configGroupName", "Changed"}}), 200);
  EXPECT_EQ(put("1", {{"editcntrl", "2"}}), 200);
  EXPECT_EQ(service.server().configs.getConfigGroup(1, 1)->name, "Mix");

  // Another user's group and drafts cannot be deleted; a group's snapshot goes with it.
  EXPECT_EQ(client.Delete("/VES/configGroup/", {{"usrToken", bob}, {"configGroupId", "1"}})->status, 404);
  // For a group that is not his, bob's GET is answered 400 where his DELETE is answered 404.
  EXPECT_EQ(client.Get("/VES/configGroup/", {{"usrToken", bob}, {"configGroupId", "1"}})->status, 400);
  EXPECT_EQ(client.Delete("/VES/configGroup/", {{"usrToken", admin}, {"configGroupId", "-1"}})->status, 404);
  // Starts a new edit so that there is a snapshot for the deletion to remove; groupEdit(1) is
  // checked for it below.
  EXPECT_EQ(put("1", {{"editcntrl", "1"}}), 200);
  EXPECT_EQ(client.Delete("/VES/configGroup/", {{"usrToken", admin}, {"configGroupId", "1"}})->status, 200);
  EXPECT_EQ(service.server().configStore.groupEdit(1), nullptr);
  EXPECT_EQ(put("1", {{"editcntrl", "2"}}), 404);
}

}  // namespace service_api_config_resources_test
}  // namespace io::swagger::server::api

namespace io::swagger::server::api {
namespace service_api_config_resources_test {

// What a client reads, edits and sends back, as the service wrote it: the
// change applies, stand-alone and in a group.
TEST_F(ConfigResource, AConfigReadEditedAndSentBackApplies) {
  auto client = service.client();
  ASSERT_EQ(client
                .Post("/VES/config/", as(admin), R"({"Config":{"Name":"first","Enc_type":"Vimo-Zu"},"Enc_ZU":{}})",
                      "application/json")
                ->status,
            201);
  // These headers serve the POST as well as the later reads. The draft's first config gets id 1,
  // so the configId set here finds it.
  httplib::Headers inGroup = as(admin, "1");
  inGroup.emplace("configGroupId", "-1");
  ASSERT_EQ(client
                .Post("/VES/configGroup/config/", inGroup, R"({"Config":{"Name":"first","Enc_type":"Vimo-Zu"}})",
                      "application/json")
                ->status,
            201);
  for (const char* path : {"/VES/config/", "/VES/configGroup/config/"}) {
    // The path is a C string, so it is made a std::string to compare its text and not its address.
    const httplib::Headers headers = std::string(path) == "/VES/config/" ? as(admin, "1") : inGroup;
    const auto read = client.Get(path, headers);
    ASSERT_EQ(read->status, 200) << path;
    EXPECT_EQ(read->get_header_value("ConfigName"), "first") << path;
    std::string text = read->body;
    ASSERT_NE(text.find("\"\" :  \"\""), std::string::npos) << text;  // the writer's closing member stays
    const auto name = text.find("\"first\"");
    ASSERT_NE(name, std::string::npos) << text;
    // The 7 is the length of "first" with its two quotes; the rest of the text goes back exactly
    // as it was read.
    text.replace(name, 7, "\"second\"");
    EXPECT_EQ(client.Put(path, headers, text, "application/json")->status, 200) << path;
    EXPECT_EQ(client.Get(path, headers)->get_header_value("ConfigName"), "second") << path << "\n" << text;
  }
}

}  // namespace service_api_config_resources_test
}  // namespace io::swagger::server::api
