#include "service/api/folder_alias_resource.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace io::swagger::server::api {
namespace service_api_folder_alias_resource_test {

namespace fs = std::filesystem;

class FolderAliasResource : public ::testing::Test {
 protected:
  FolderAliasResource() {
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
    own = service.paths().publicDir + "/usr_0";
    fs::create_directories(own + "/a");
    fs::create_directories(own + "/b");
  }

  httplib::Result post(const std::string& token, const std::string& alias, const std::string& folder) {
    return service.client().Post("/VES/sources/folderalias/",
                                 {{"usrToken", token}, {"folderalias", alias}, {"inLocalFilePath", folder}}, "",
                                 "text/plain");
  }
  // Alias -> folder, as the answer lists them.
  static std::map<std::string, std::string> listed(const std::string& body) {
    std::map<std::string, std::string> aliases;
    const juce::var list = parseJsonDocument(body);
    EXPECT_TRUE(list.isArray()) << body;
    for (const juce::var& entry : *list.getArray())
      aliases[readJsonText(entry, "Name")] = readJsonText(entry, "FolderPath");
    return aliases;
  }

  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
  std::string own;
};

TEST_F(FolderAliasResource, OneAliasPerFolderAndNamesAreUrlDecoded) {
  EXPECT_EQ(service.client().Get("/VES/sources/folderalias/", {{"usrToken", admin}})->body, "[  ] ");
  post(admin, "music", own + "/a");
  auto result = post(admin, "My%20Songs", own + "/a");  // B on A's folder removes A
  ASSERT_EQ(result->status, 200);
  EXPECT_EQ(listed(result->body), (std::map<std::string, std::string>{{"My Songs", own + "/a"}}));
  result = post(admin, "x\"y", own + "/b");  // every answer parses, whatever the name
  EXPECT_EQ(listed(result->body).count("x\"y"), 1u);

  // Bob sees none of admin's folders and cannot move or remove their aliases.
  EXPECT_EQ(service.client().Get("/VES/sources/folderalias/", {{"usrToken", bob}})->body, "[  ] ");
  EXPECT_EQ(post(bob, "My%20Songs", "/tmp")->status, 404);
  EXPECT_EQ(post(admin, "elsewhere", own + "/../../outside")->status, 404);
  EXPECT_EQ(
      service.client().Delete("/VES/sources/folderalias/", {{"usrToken", bob}, {"folderalias", "My+Songs"}})->status,
      404);

  EXPECT_EQ(
      service.client().Delete("/VES/sources/folderalias/", {{"usrToken", admin}, {"folderalias", "My+Songs"}})->status,
      200);
  EXPECT_EQ(service.server().getFolderAliases(), std::vector<std::string>{"x\"y"});
  // The removal is saved at once.
  const juce::var saved = parseJsonDocument([&] {
    std::ifstream in(service.paths().stateFilePath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  EXPECT_EQ(saved["folderaliases"].size(), 1);
  EXPECT_EQ(service.client().Get("/VES/sources/folderalias/")->status, 401);
}

}  // namespace service_api_folder_alias_resource_test
}  // namespace io::swagger::server::api
