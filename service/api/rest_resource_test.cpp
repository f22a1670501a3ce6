#include "service/api/rest_resource.h"
#include "service/api/default_api.h"
#include "service/api/testing/rest_test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace io::swagger::server::api {
namespace service_api_rest_resource_test {

httplib::Server::Handler marking(int* hit, int mark) {
  return [hit, mark](const httplib::Request&, httplib::Response&) { *hit = mark; };
}

TEST(RouteList, AGetRouteIsFoundByItsExactPathOnly) {
  httplib::Server server;
  route_list routes(server);
  int hit = 0;
  routes.Get(regexLiteral("/VES/session/"), marking(&hit, 1));
  routes.Get(regexLiteral("/VES/a.b+(c)[d]{e}|f?g*h^i$j\\k/"), marking(&hit, 2));
  routes.Get(regexLiteral("/VES/session/"), marking(&hit, 3));  // a second route of a path is never reached
  routes.Post(regexLiteral("/VES/posted/"), marking(&hit, 4));
  const std::pair<const char*, int> cases[] = {
      {"/VES/session/", 1},
      {"/VES/a.b+(c)[d]{e}|f?g*h^i$j\\k/", 2},
      {"/VES/session", 0},    // no closing slash
      {"/VES/session//", 0},  // one too many
      {"/VES/Session/", 0},   // case
      {"/ves/session/", 0},
      {"/VES/session/x", 0},
      {"x/VES/session/", 0},
      {"/VES/sessionX", 0},
      {"/VES/axb+(c)[d]{e}|f?g*h^i$j\\k/", 0},  // the escaped dot is a dot
      {"", 0},
      {"/VES/posted/", 0},  // not a GET route
  };
  for (const auto& [path, mark] : cases) {
    const httplib::Server::Handler* handler = routes.findGet(path);
    hit = 0;
    if (handler) {
      httplib::Request request;
      httplib::Response response;
      (*handler)(request, response);
    }
    EXPECT_EQ(hit, mark) << path;
  }
}

// Once a route's pattern is a real pattern it may match the path of a route
// published after it first: those are left to the server's own order.
TEST(RouteList, RoutesAfterAPatternAreLeftToTheServer) {
  const char* const notPlain[] = {"/VES/UI(/[^/]*){1,4}", "/VES/\\d/", "/VES/x."};
  for (const char* pattern : notPlain) {
    httplib::Server server;
    route_list routes(server);
    int hit = 0;
    routes.Get(regexLiteral("/VES/before/"), marking(&hit, 1));
    routes.Get(pattern, marking(&hit, 2));
    routes.Get(regexLiteral("/VES/after/"), marking(&hit, 3));
    EXPECT_NE(routes.findGet("/VES/before/"), nullptr) << pattern;
    EXPECT_EQ(routes.findGet(pattern), nullptr) << pattern;
    EXPECT_EQ(routes.findGet("/VES/after/"), nullptr) << pattern;
  }
}

std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// A GET found by its path is answered by the handler the server's patterns
// find for it: every published path, and the near misses around each, get
// the status line a HEAD (routed by the patterns alone) gets, and a GET
// with a body (left to the patterns too) its answer, byte for byte.
TEST(RouteList, EveryPathIsAnsweredAsThePatternsAnswerIt) {
  rest_test_server service;
  DefaultApi api(service.server());
  std::vector<std::string> paths;
  for (const std::string& path : api.publishedPaths()) {
    if (path == "/user/login/") continue;  // a GET there logs in: its token differs
    const std::string full = "/VES" + path;
    paths.push_back(full);
    paths.push_back(full.substr(0, full.size() - 1));
    paths.push_back(full + "/");
    paths.push_back(full + "?sessionId=1");
    std::string upper = full;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    paths.push_back(upper);
  }
  paths.insert(paths.end(), {"/VES/sess%69on/", "/VES/nothing/here/", "/VES/UI/index.html", "/", "/VES"});
  const std::string headers = "Host: x\r\nusrToken: admin-token\r\nsessionId: 1\r\nsourceId: 1\r\n";
  for (const std::string& path : paths) {
    const std::string get = rawExchange(service.port(), "GET " + path + " HTTP/1.1\r\n" + headers + "\r\n");
    const std::string head = rawExchange(service.port(), "HEAD " + path + " HTTP/1.1\r\n" + headers + "\r\n");
    const std::string withBody =
        rawExchange(service.port(), "GET " + path + " HTTP/1.1\r\n" + headers + "Content-Length: 2\r\n\r\n{}");
    ASSERT_FALSE(get.empty()) << path;
    EXPECT_EQ(statusLine(get), statusLine(head)) << path;
    // (The web pages answer a GET with a body by its length.)
    if (path.rfind("/VES/UI/", 0) != 0) EXPECT_EQ(get, withBody) << path;
  }
}

}  // namespace service_api_rest_resource_test
}  // namespace io::swagger::server::api
