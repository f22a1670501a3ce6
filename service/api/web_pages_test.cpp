/*
 * Tests the page resource in two ways: through a running test server, where routing, decoding and
 * the handler act together, and by calling the name resolver directly on a temporary folder. The
 * fixture writes the pages, a file outside their folder and links to both sides before each server
 * test. The tables pair a request path with the expected answer, and each check prints its path or
 * name on failure where the table entry is not obvious.
 */
#include "service/api/web_pages.h"
#include "service/api/testing/rest_test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace io::swagger::server::api {
namespace service_api_web_pages_test {

namespace fs = std::filesystem;

class WebPages : public ::testing::Test {
 protected:
  // The members below are initialized before this body runs, so the service and its folders can be
  // used here.
  WebPages() {
    const std::string pages = service.paths().webPagesDir;
    write(pages + "index.html", index);
    write(pages + "css/site.css", "body{}");
    write(pages + "a/b/c/d.js", "var x;");
    // Five segments below the interface folder, one more than the pattern allows: the file exists,
    // so its 404 comes from routing.
    write(pages + "a/b/c/d/e.js", "deep");
    write(pages + "data.BIN", "\x01");
    write(service.paths().publicDir + "/secret.txt", "SECRET");
    // One link leads out of the page folder and one stays inside, so the tests can tell a check of
    // the link's target from a ban on links.
    fs::create_symlink(service.paths().publicDir + "/secret.txt", pages + "link.txt");
    fs::create_symlink(pages + "css/site.css", pages + "inside.css");
  }
  static void write(const std::string& path, const std::string& bytes) {
    // The stream does not create missing folders, so they come first. The temporary stream is
    // closed at the end of its statement, which puts the bytes in the file before any request.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The explicit length is needed because the text holds a zero byte, where a plain conversion
  // would stop. 22 counts the 21 written characters and the literal's closing zero.
  const std::string index = std::string("<html>\0\xff page</html>\n", 22);
  rest_test_server service;
};

TEST_F(WebPages, ServesFilesWithTheirExactLengthAndTypeByExtension) {
  struct Case {
    std::string path, body, type;
  };
  const Case cases[] = {
      {"/VES/UI/index.html", index, "text/html"},
      {"/VES/UI/", index, "text/html"},
      {"/VES/UI/css/site.css", "body{}", "text/css"},
      {"/VES/UI/a/b/c/d.js", "var x;", "text/javascript"},
      {"/VES/UI/inside.css", "body{}", "text/css"},  // a link that stays inside the folder
      {"/VES/UI/data.BIN", "\x01", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    auto result = service.client().Get(c.path);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, 200) << c.path;
    EXPECT_EQ(result->body, c.body) << c.path;
    // For the index page this is 22, which would come out smaller if the content were handled as a
    // zero-terminated string.
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(result->get_header_value("Content-Type"), c.type) << c.path;
  }
}

TEST_F(WebPages, MissingPagesAndPathsLeavingTheFolderAreNotFound) {
  struct Case {
    std::string path, name;
  };
  // The expected names are decoded, as the handler sees them: "%2e%2e/secret.txt" comes back as
  // "../secret.txt". The paths stay within four segments, so they reach the page resource:
  // "css/../../secret.txt" has exactly four, and "//etc/passwd" has three, the first one empty.
  const Case cases[] = {
      {"/VES/UI/missing.html", "missing.html"},
      {"/VES/UI/../secret.txt", "../secret.txt"},
      {"/VES/UI/css/../../secret.txt", "css/../../secret.txt"},
      {"/VES/UI/%2e%2e/secret.txt", "../secret.txt"},
      {"/VES/UI/%2E%2E%2Fsecret.txt", "../secret.txt"},
      {"/VES/UI/..%5csecret.txt", "..\\secret.txt"},
      {"/VES/UI/..\\secret.txt", "..\\secret.txt"},
      {"/VES/UI//etc/passwd", "/etc/passwd"},
      {"/VES/UI/link.txt", "link.txt"},
      {"/VES/UI/css", "css"},  // a folder is not a page
      {"/VES/UI/./index.html", "./index.html"},
  };
  for (const Case& c : cases) {
    auto result = service.client().Get(c.path);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, 404) << c.path;
    EXPECT_EQ(result->body, c.name + " does not exist") << c.path;
    // The search is case-sensitive, so the echoed "secret.txt" does not match; only the file's
    // content would.
    EXPECT_EQ(result->body.find("SECRET"), std::string::npos);
  }
}

TEST_F(WebPages, OnlyOneToFourSegmentsBelowTheInterfaceFolderAreServed) {
  auto deep = service.client().Get("/VES/UI/a/b/c/d/e.js");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->status, 404);
  EXPECT_EQ(deep->body.find("does not exist"), std::string::npos);  // not the page resource's answer
  EXPECT_EQ(service.client().Get("/VES/UI")->status, 404);
  // The page exists, but only GET is answered with it.
  EXPECT_EQ(service.client().Post("/VES/UI/index.html", "x", "text/plain")->status, 404);
}

TEST_F(WebPages, ARequestBodyIsAnsweredWithItsLengthAndNeverPrinted) {
  httplib::Request request;
  request.method = "GET";
  request.path = "/VES/UI/index.html";
  // 16 bytes, the length expected in the answer below.
  request.body = "password=hunter2";
  // Capturing starts before the request is sent. The handler flushes its line before it answers,
  // so the output is complete once the result is here.
  testing::internal::CaptureStdout();
  auto result = service.client().send(request);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "GET received : cont len = 16\n");
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\nGET received : /VES/UI/index.html"), std::string::npos) << printed;
}

TEST(ResolveWebPage, NamesThatCouldLeaveTheFolder) {
  temp_folder temp;
  const std::string pages = temp.path() + "/pages/";
  fs::create_directories(pages + "sub");
  std::ofstream(pages + "sub/a.html") << "a";
  // The expected path is made canonical as well, since the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(resolveWebPage(pages, "sub/a.html"), fs::canonical(pages + "sub/a.html").string());
  EXPECT_EQ(resolveWebPage(pages, "sub//a.html"), fs::canonical(pages + "sub/a.html").string());
  // "sub/../sub/a.html" would end inside the folder and is still refused for its segment. The name
  // of 12 characters has a zero byte after "sub/a.html", which names an existing file.
  for (const std::string& name :
       std::vector<std::string>{"", "/sub/a.html", "sub/../sub/a.html", "sub\\a.html", "..", "sub/.",
                                std::string("sub/a.html\0x", 12), "sub", "nothing.html"})
    EXPECT_FALSE(resolveWebPage(pages, name).has_value()) << name;
  // A missing page folder gives no value instead of an exception.
  EXPECT_FALSE(resolveWebPage(temp.path() + "/no-such-folder/", "sub/a.html").has_value());
}

}  // namespace service_api_web_pages_test
}  // namespace io::swagger::server::api
