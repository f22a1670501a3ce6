/*
 * Drives the config-list, group-file and loudness-standard endpoints over real HTTP requests and
 * checks the outcome twice: in the answer, and in the server's own stores reached through
 * service.server(). The fixture gives a test its own server with two logged-in users, so ownership
 * can be tried from both sides. Export, import and list calls follow each other in a fixed order
 * inside a test, because later checks use groups and files that earlier requests made. One test
 * runs the same calls from three threads to exercise the locking of the stores.
 */
#include "service/api/config_list_resources.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"
#include "service/tables/loudness_standards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace io::swagger::server::api {
namespace service_api_config_list_resources_test {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so ids, groups and files made by one test are not
// carried to the next through this object. User id 1 in the tests is the admin: groups made for 1
// are found with the admin token.
class ConfigListResources : public ::testing::Test {
 protected:
  // These are EXPECT checks because ASSERT returns from the enclosing function with a value form
  // that a constructor cannot use.
  ConfigListResources() {
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    // Only the status of this login is checked. The tests send the fixed text in admin as the
    // token, while bob's token has to be read from his login answer.
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
    ownFolder = service.paths().publicDir + "/usr_0";
    // The folder must exist before an export: writing does not create folders, as the
    // "/missing/folder/x" case below shows with its 400.
    fs::create_directories(ownFolder);
  }

  // Paths are given without the "/VES" root, which is added here. A fresh client is used per call;
  // the result is empty when no answer arrived, so the threaded test checks it before reading the
  // status.
  httplib::Result get(const std::string& path, httplib::Headers headers) {
    return service.client().Get("/VES" + path, headers);
  }
  // The body is always empty, since the calls made through this helper carry their input in
  // headers.
  httplib::Result put(const std::string& path, httplib::Headers headers) {
    return service.client().Put("/VES" + path, headers, "", "text/plain");
  }
  httplib::Result post(const std::string& path, httplib::Headers headers, const std::string& body = {}) {
    return service.client().Post("/VES" + path, headers, body, "application/json");
  }
  // The headers are a multimap taken by value, so the token is added to a copy and the caller's
  // set can be reused for another user.
  static httplib::Headers as(const std::string& token, httplib::Headers more = {}) {
    more.emplace("usrToken", token);
    return more;
  }

  // Declared first so that the server exists before the constructor asks it for a client and
  // outlives the other members.
  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
  std::string ownFolder;
};

TEST(ExportFilePath, FolderMarkOrFileName) {
  EXPECT_EQ(exportFilePath("/x/", "Mix"), "/x/Mix.json");
  EXPECT_EQ(exportFilePath("/x/", ""), "/x/exported_config.json");
  EXPECT_EQ(exportFilePath("/x/y", "Mix"), "/x/y.json");
  // Only "/" marks a folder. The C++ text "/x\\" is "/x" and one backslash, so it counts as a file
  // name and simply gets ".json" appended.
  EXPECT_EQ(exportFilePath("/x\\", "Mix"), "/x\\.json");
}

TEST_F(ConfigListResources, ExportThenImportMakesTheImportersOwnGroup) {
  const std::int32_t id = service.server().configs.createConfigGroup(1);
  // The lookup returns the stored group itself, so a name set through the pointer is what the
  // export reads.
  service.server().configs.getConfigGroup(id, 1)->name = "Mix";

  // Trailing text after the number is ignored: an id of 7 is sent as "7abc" and still finds group
  // 7.
  const auto exported = get("/configGroup/file", as(admin, {{"configGroupId", std::to_string(id) + "abc"}}));
  ASSERT_EQ(exported->status, 200);
  EXPECT_NE(exported->body.find("\"Mix\""), std::string::npos);

  const auto imported = post("/configGroup/file", as(bob), exported->body);
  ASSERT_EQ(imported->status, 201);
  const std::string newId = imported->get_header_value("GroupId");
  EXPECT_EQ(imported->body, newId);
  EXPECT_EQ(get("/configGroups/", as(bob))->body.find(newId) != std::string::npos, true);
  // Looked up for user 0, which still finds bob's group, so the owner is proved by the usr_id
  // check below and not by the lookup.
  const auto group = service.server().configs.getConfigGroup(std::stoi(newId), 0);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "Mix");
  EXPECT_EQ(group->usr_id, service.server().users.getUserIdByToken(bob));

  // Another user's group is not there for bob, nor is one that does not exist.
  EXPECT_EQ(get("/configGroup/file", as(bob, {{"configGroupId", std::to_string(id)}}))->status, 404);
  EXPECT_EQ(get("/configGroup/file", as(bob, {{"configGroupId", "999"}}))->status, 404);
  EXPECT_EQ(get("/configGroup/file", {{"configGroupId", "1"}})->status, 401);
}

TEST_F(ConfigListResources, ExportAndImportFilesStayInsideTheCallersFolders) {
  const std::int32_t id = service.server().configs.createConfigGroup(1);
  service.server().configs.getConfigGroup(id, 1)->name = "Mix";
  const httplib::Headers group = {{"configGroupId", std::to_string(id)}};

  // Copies the shared group header for each path, so one case cannot leak its path into the next.
  auto withPath = [&](const std::string& path) {
    httplib::Headers headers = as(admin, group);
    headers.emplace("outLocalFilePath", path);
    return get("/configGroup/file", headers)->status;
  };
  EXPECT_EQ(withPath(ownFolder + "/"), 200);
  EXPECT_TRUE(fs::exists(ownFolder + "/Mix.json"));
  // This path begins with the caller's own folder but leaves it through "..", so comparing the
  // start of the text alone would let it pass.
  EXPECT_EQ(withPath(ownFolder + "/../elsewhere"), 404);
  EXPECT_EQ(withPath("/tmp/escaped"), 404);
  EXPECT_EQ(withPath(ownFolder + "/missing/folder/x"), 400);  // cannot be written: not a success

  // Counted after the exports, which make no groups. Of the next four imports only the first
  // succeeds, so the count must grow by exactly one; the import without a body comes after the
  // count because it makes a group too.
  const std::size_t before = service.server().configs.getConfigGroupIds(1).size();
  // Reads the file that the first export above wrote, so it depends on that step.
  EXPECT_EQ(post("/configGroup/file", as(admin, {{"inLocalFilePath", ownFolder + "/Mix.json"}}))->status, 201);
  EXPECT_EQ(post("/configGroup/file", as(admin, {{"inLocalFilePath", "/etc/passwd"}}))->status, 404);
  // Inside the allowed folder but absent gives 400, whereas a path outside it gives 404 whether or
  // not the file exists.
  EXPECT_EQ(post("/configGroup/file", as(admin, {{"inLocalFilePath", ownFolder + "/none.json"}}))->status, 400);
  EXPECT_EQ(post("/configGroup/file", as(admin), "not json")->status, 400);
  EXPECT_EQ(service.server().configs.getConfigGroupIds(1).size(), before + 1);  // failed imports made no group
  EXPECT_EQ(post("/configGroup/file", as(admin))->status, 201);                 // no body: an empty group
}

// Imports, exports and changes of a group's name and settings from three
// clients at once: an import is registered whole (an export never finds an
// imported group empty), an export and a working copy read the name and
// settings while they change, and the state save after each request reads
// them all. Run under
// ThreadSanitizer, a field read outside the store's lock is a report.
TEST_F(ConfigListResources, ImportsExportsAndGroupChangesRunTogether) {
  const std::int32_t edited = service.server().configs.createConfigGroup(1);
  ASSERT_GT(edited, 0);
  constexpr int kImports = 40;
  std::atomic<bool> importing{true};
  std::atomic<std::int32_t> lastImported{0};

  std::thread editor([&] {
    auto client = service.client();
    // Runs while imports go on and at least four rounds in total, so both profiles are sent even
    // if the importer finishes first.
    for (int i = 0; importing.load() || i < 4; ++i) {
      const std::string profile = i % 2 == 0 ? "Music" : "Movie";
      const auto changed = client.Put(
          "/VES/configGroup/",
          as(admin, {{"configGroupId", std::to_string(edited)}, {"configGroupName", "E" + std::to_string(i)}}),
          R"({"Framerate":25,"Profile":")" + profile + R"("})", "text/plain");
      // A failed ASSERT in a thread's lambda leaves only that lambda, not the whole test.
      ASSERT_TRUE(changed);
      EXPECT_EQ(changed->status, 200) << changed->body;
    }
  });
  std::thread exporter([&] {
    auto client = service.client();
    for (int i = 0; importing.load() || i < 4; ++i) {
      const auto own = client.Get("/VES/configGroup/file", as(admin, {{"configGroupId", std::to_string(edited)}}));
      ASSERT_TRUE(own);
      ASSERT_EQ(own->status, 200);
      // The name is empty until the editor's first rename and starts with "E" after it; anything
      // else would be a name read halfway through a change.
      const std::string name = readJsonText(parseJsonDocument(own->body), "name");
      EXPECT_TRUE(name.empty() || name[0] == 'E') << name;
      // Bob's newest group, possibly registered a moment ago.
      const auto ids = parseJsonDocument(client.Get("/VES/configGroups/", as(bob))->body)["configIDs"];
      // Before the first import is registered bob may have no group to export, which is not a
      // failure.
      if (!ids.isArray() || ids.size() == 0) continue;
      const std::string newest = std::to_string(static_cast<int>(ids[ids.size() - 1]));
      const auto imported = client.Get("/VES/configGroup/file", as(bob, {{"configGroupId", newest}}));
      ASSERT_TRUE(imported);
      ASSERT_EQ(imported->status, 200);
      const juce::var document = parseJsonDocument(imported->body);
      // rfind with start 0 matches only at the beginning, so the result 0 means the name starts
      // with "Imported".
      EXPECT_EQ(readJsonText(document, "name").rfind("Imported", 0), 0u) << imported->body;
      EXPECT_EQ(document["configs"].size(), 2) << imported->body;
    }
  });

  auto client = service.client();
  for (int i = 0; i < kImports; ++i) {
    // The config ids 1 and 4 leave a gap on purpose for the counter check at the end.
    const std::string document = R"({"name":"Imported)" + std::to_string(i) +
                                 R"(","configs":[{"conf_id":1,"conf_name":"a"},{"conf_id":4,"conf_name":"b"}]})";
    const auto made = client.Post("/VES/configGroup/file", as(bob), document, "application/json");
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 201) << made->body;
    lastImported = std::stoi(made->body);
    // A working copy of the group being changed is made from its entry.
    const auto edit =
        client.Put("/VES/configGroup/", as(admin, {{"configGroupId", std::to_string(edited)}, {"editcntrl", "1"}}), "",
                   "text/plain");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->status, 200) << edit->body;
  }
  // Must come before the joins, because both loops run for as long as this is true.
  importing = false;
  editor.join();
  exporter.join();

  const auto last = service.server().configs.getConfigGroup(lastImported.load(), 0);
  ASSERT_TRUE(last);
  EXPECT_EQ(service.server().configStore.groupFields(*last).name, "Imported" + std::to_string(kImports - 1));
  // The counter follows the highest imported id, 4, and not the number of configs, 2.
  EXPECT_EQ(last->getNewConfigCntr(), 4);
  EXPECT_EQ(last->usr_id, service.server().users.getUserIdByToken(bob));
}

TEST_F(ConfigListResources, CustomStandardsStartWithTheDefaultLimits) {
  EXPECT_EQ(put("/config/loudness_standard/", as(admin, {{"ldsEditCtrl", "1"}, {"customLdsName", "Mine"}}))->status,
            200);
  EXPECT_EQ(put("/config/loudness_standard/", {{"ldsEditCtrl", "1"}})->status, 401);
  const auto standards = service.server().userSettings.getCustomLoudnessStandards(1);
  ASSERT_EQ(standards.size(), 1u);
  const auto& [id, mine] = *standards.begin();
  // Custom ids continue after the built-in table: with n built-in standards, numbered from 0, the
  // first custom one gets n.
  EXPECT_EQ(id, static_cast<std::int32_t>(loudnessStandards.size()));
  EXPECT_EQ((std::vector<float>{mine.MaxIntegrated, mine.MinIntegrated, mine.MaxIntegratedDialog, mine.MaxShortTerm,
                                mine.MaxTruePeak}),
            (std::vector<float>{0, -144, -23, 0, 0}));  // no target headers: 0 for both
  // A fresh definition holds -23 and -1, so the zeros checked above come from the add request and
  // not from the type's defaults.
  EXPECT_EQ(LoudnessStandardDef().MaxIntegrated, -23);
  EXPECT_EQ(LoudnessStandardDef().MaxTruePeak, -1);

  const auto list = get("/config/loudness_standard/", as(admin));
  EXPECT_NE(list->body.find("Mine"), std::string::npos);
  EXPECT_EQ(get("/config/loudness_standard/", as(bob))->body.find("Mine"), std::string::npos);

  // Bob cannot change or remove admin's standard.
  const std::string idText = std::to_string(id);
  // The answer is not checked, only that the standard is still there. The same request with the
  // admin's token then removes it, which shows that the owner made the difference.
  put("/config/loudness_standard/", as(bob, {{"ldsEditCtrl", "3"}, {"loudnessStandard", idText}}));
  EXPECT_EQ(service.server().userSettings.getCustomLoudnessStandards(1).size(), 1u);
  put("/config/loudness_standard/", as(admin, {{"ldsEditCtrl", "3"}, {"loudnessStandard", idText}}));
  EXPECT_TRUE(service.server().userSettings.getCustomLoudnessStandards(1).empty());
}

TEST_F(ConfigListResources, ConfigListsAreTheCallersOwn) {
  const auto configs = get("/configs/", as(bob));
  EXPECT_EQ(configs->status, 200);
  EXPECT_EQ(get("/configs/", as(bob))->body, configs->body);  // the one made for him stays
  // Listing configs made bob a stand-alone config but no group, so the digit 1 must not appear
  // anywhere in his group list.
  EXPECT_EQ(get("/configGroups/", as(bob))->body.find("1"), std::string::npos);
  EXPECT_EQ(get("/configs/", {})->status, 401);
}

}  // namespace service_api_config_list_resources_test
}  // namespace io::swagger::server::api
