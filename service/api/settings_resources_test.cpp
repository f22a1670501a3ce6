/*
 * Sends requests through an HTTP client to a service of its own for each test and checks status
 * codes, exact bodies and, in places, the server's stores. The fixture signs in two users; the
 * helpers add the path prefix, and `as` adds the token header, so a test reads as who asks for
 * what. Where stored output settings matter, a test creates them first and carries the id from the
 * answer's header into later requests. One test rewrites the state file and restores from it,
 * which stands for a restart of the process.
 */
#include "service/api/settings_resources.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"
#include "service/core/server_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace io::swagger::server::api {
namespace service_api_settings_resources_test {

namespace fs = std::filesystem;

// A service with the initial account and a second user "bob".
class SettingsResources : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so ids and users do not carry over from one to
  // the next. Bob's token is taken from his login answer; of the admin's login only the status is
  // checked, as the tests use the constant below.
  SettingsResources() {
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  }

  httplib::Result get(const std::string& path, httplib::Headers headers) {
    return service.client().Get("/VES" + path, headers);
  }
  httplib::Result put(const std::string& path, httplib::Headers headers, const std::string& body) {
    return service.client().Put("/VES" + path, headers, body, "application/json");
  }
  httplib::Result post(const std::string& path, httplib::Headers headers, const std::string& body = {}) {
    return service.client().Post("/VES" + path, headers, body, "application/json");
  }
  httplib::Result del(const std::string& path, httplib::Headers headers) {
    return service.client().Delete("/VES" + path, headers);
  }
  static httplib::Headers as(const std::string& token, httplib::Headers more = {}) {
    more.emplace("usrToken", token);
    return more;
  }

  // Declared first because the constructor's body already sends requests to it.
  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
};

TEST_F(SettingsResources, OutputSettingsIdsCountUpAndContinueAfterARestart) {
  for (const char* expected : {"1\n", "2\n", "3\n"}) {
    const auto result = post("/outputSettings/", as(admin));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 201);
    EXPECT_EQ(result->body, expected);
    // The header holds the bare id and the body the id with a line end, hence the added "\n".
    EXPECT_EQ(result->get_header_value("OutputSettingsId") + "\n", expected);
  }
  // Compared byte for byte: a space surrounds each separator and one trails the bracket; an empty
  // list keeps both inner spaces.
  EXPECT_EQ(get("/outputSettingsList/", as(admin))->body, "[ 1 , 2 , 3 ] ");
  EXPECT_EQ(get("/outputSettingsList/", as(bob))->body, "[  ] ");
  EXPECT_EQ(post("/outputSettings/", {})->status, 401);
  EXPECT_EQ(post("/outputSettings/", {})->body, "user not logged in\n");

  // The state file holds what was created; a restart with ids 1 and 3 goes on at 4.
  const juce::var saved = parseJsonDocument([&] {
    std::ifstream in(service.paths().stateFilePath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_EQ(saved["out_settings_ar"].size(), 3);
  {
    // The inner scope closes the stream, so the text is in the file before the restore reads it.
    std::ofstream out(service.paths().stateFilePath, std::ios::trunc);
    out << R"({"out_settings_ar":[{"out_id":1,"out_set":"{}"},{"out_id":3,"out_set":"{}"}]})";
  }
  // Cleared first, so that what follows rests on the file alone. The next id follows the highest
  // restored one: 1 and 3 give 4, and the gap at 2 is not filled.
  service.server().settingsStore.clearOutputSettings();
  restoreServerState(service.server());
  EXPECT_EQ(post("/outputSettings/", as(admin))->body, "4\n");
}

TEST_F(SettingsResources, OutputSettingsOfAnotherUserAnswer404) {
  const std::string id = post("/outputSettings/", as(admin))->get_header_value("OutputSettingsId");
  const httplib::Headers mine = as(admin, {{"outputSettingsId", id}});
  const httplib::Headers theirs = as(bob, {{"outputSettingsId", id}});
  const std::string body = R"({"Name":"mine","PostAction":""})";

  EXPECT_EQ(put("/outputSettings/", mine, body)->status, 200);
  EXPECT_EQ(get("/outputSettings/", theirs)->status, 404);
  EXPECT_EQ(put("/outputSettings/", theirs, R"({"Name":"stolen"})")->status, 404);
  EXPECT_EQ(del("/outputSettings/", theirs)->status, 404);
  // Proves that the refused PUT and DELETE above changed nothing, beyond answering 404.
  const auto kept = get("/outputSettings/", mine);
  EXPECT_EQ(kept->status, 200);
  EXPECT_NE(kept->body.find("\"mine\""), std::string::npos) << kept->body;

  // Unknown ids and bodies that are not settings store nothing.
  EXPECT_EQ(put("/outputSettings/", as(admin, {{"outputSettingsId", "77"}}), body)->status, 404);
  EXPECT_EQ(put("/outputSettings/", mine, "this is not JSON at all")->status, 400);
  EXPECT_EQ(put("/outputSettings/", mine, R"({"PostAction":"rm -rf"})")->status, 400);
  EXPECT_NE(get("/outputSettings/", mine)->body.find("\"mine\""), std::string::npos);

  EXPECT_EQ(del("/outputSettings/", as(admin))->status, 400);  // no id
  EXPECT_EQ(del("/outputSettings/", mine)->status, 200);
  EXPECT_EQ(get("/outputSettingsList/", as(admin))->body, "[  ] ");
}

TEST_F(SettingsResources, OutputFoldersMustLieInsideTheCallersFolders) {
  const std::string id = post("/outputSettings/", as(admin))->get_header_value("OutputSettingsId");
  const httplib::Headers mine = as(admin, {{"outputSettingsId", id}});
  const std::string own = service.paths().publicDir + "/usr_0/out";
  struct Case {
    std::string folder;
    int status;
  };
  // The second folder begins with the caller's own path but its ".." leads into another user's, so
  // comparing prefixes alone would let it through. An empty folder is accepted.
  for (const Case& c : {Case{own, 200}, Case{service.paths().publicDir + "/usr_0/../usr_2/x", 404}, Case{"/etc", 404},
                        Case{"relative/path", 404}, Case{"", 200}})
    EXPECT_EQ(put("/outputSettings/", mine, R"({"OutSubFolder":")" + c.folder + "\"}")->status, c.status) << c.folder;
}

TEST_F(SettingsResources, GlobalSettingsAreTheCallersOwn) {
  const auto defaults = get("/globalSettings/", {});
  EXPECT_EQ(defaults->status, 200);
  EXPECT_NE(defaults->body.find("\"CalcLoudnessEnabled\""), std::string::npos);

  EXPECT_EQ(put("/globalSettings/", {}, R"({"FillMetadataFromSource":"0"})")->status, 401);
  EXPECT_EQ(put("/globalSettings/", as(bob), R"({"FillMetadataFromSource":"0"})")->status, 200);
  EXPECT_EQ(service.server()
                .userSettings.getGlobalSettings(service.server().users.getUserIdByToken(bob))
                .getFillMetadataFromSource(),
            0);
  // Another user's value is still 1, so bob's change stayed his own.
  EXPECT_EQ(service.server().userSettings.getGlobalSettings(1).getFillMetadataFromSource(), 1);
  EXPECT_EQ(put("/globalSettings/", as(bob), "{\"CalcLoudnessEnabled\":\"1\"")->status, 400);  // cut-off JSON
  EXPECT_EQ(put("/globalSettings/", as(bob), "123456789")->status, 200);  // too short to mean anything
}

TEST_F(SettingsResources, PostActionNamesNeedNoToken) { EXPECT_EQ(get("/outputActions/", {})->body, "[  ] "); }

}  // namespace service_api_settings_resources_test
}  // namespace io::swagger::server::api
