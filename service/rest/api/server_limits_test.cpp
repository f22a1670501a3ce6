// The HTTP server against slow, hostile and careless clients, over real
// connections on loopback addresses.
#include "service/rest/api/rest_test_server.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace io::swagger::server::api {
namespace {

// Connections that hold on to a worker without finishing a request: silent,
// one byte, an unfinished head, and a body announced and never sent.
std::vector<int> stallingConnections(const char* from, int port, int count) {
  const std::string starts[] = {"", "G", "GET /VES/user/ HTTP/1.1\r\nHost: x\r\n",
                                "POST /VES/user/ HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"Use"};
  std::vector<int> held;
  for (int i = 0; i < count; ++i) {
    const int fd = connectFrom(from, port);
    EXPECT_GE(fd, 0);
    const std::string& start = starts[i % 4];
    if (fd >= 0 && !start.empty()) ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    held.push_back(fd);
  }
  return held;
}

void closeAll(const std::vector<int>& fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// The answer to a request from 127.0.0.1, given up after a second.
httplib::Result promptAnswer(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1);
  client.set_read_timeout(1);
  return client.Get("/VES/user/logout/");
}

TEST(ServerLimits, StallingClientsBeyondTheWorkersDoNotStopTheService) {
  rest_test_server service;                                // the service's own limits
  ASSERT_TRUE(service.client().Get("/VES/user/logout/"));  // its workers are running
  const int workers = http_limits{}.workerThreads;
  const auto held = stallingConnections("127.0.0.2", service.port(), workers + 8);

  const auto answer = promptAnswer(service.port());
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 401);
  closeAll(held);
}

// A silent connection from `from` that a worker holds: one the server
// answers at once (busy) is replaced. -1 when none is held.
int heldConnection(const char* from, int port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = connectFrom(from, port);
    pollfd answered{fd, POLLIN, 0};
    if (fd >= 0 && ::poll(&answered, 1, 200) == 0) return fd;
    if (fd >= 0) ::close(fd);
  }
  return -1;
}

bool answeredBusy(const std::string& reply) {
  return reply.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0 &&
         reply.find("\r\nConnection: close\r\n") != std::string::npos;
}

TEST(ServerLimits, AnAddressAtItsConnectionLimitIsAnsweredBusyWhenWorkersAreScarce) {
  http_limits limits;
  limits.workerThreads = 2;  // the held one busy, the other one answering
  limits.connectionsPerAddress = 1;
  rest_test_server service(limits);
  const int held = heldConnection("127.0.0.3", service.port());
  ASSERT_GE(held, 0);
  const std::string request = "GET /VES/user/logout/ HTTP/1.1\r\n\r\n";
  EXPECT_TRUE(answeredBusy(rawExchange(service.port(), request, "127.0.0.3")));
  // Other addresses are served, and the address itself once it lets go.
  EXPECT_EQ(rawExchange(service.port(), request, "127.0.0.4").substr(0, 12), "HTTP/1.1 401");
  ::close(held);
  int status = 0;
  for (int attempt = 0; attempt < 200 && status != 401; ++attempt) {
    auto answer = service.client().Get("/VES/user/logout/");
    status = answer ? answer->status : 0;
  }
  EXPECT_EQ(status, 401);
}

TEST(ServerLimits, AnAddressBeyondItsLimitIsServedWhileWorkersArePlentiful) {
  http_limits limits;
  limits.workerThreads = 8;
  limits.connectionsPerAddress = 1;
  rest_test_server service(limits);
  const int held = heldConnection("127.0.0.7", service.port());
  ASSERT_GE(held, 0);
  const std::string reply = rawExchange(service.port(), "GET /VES/user/logout/ HTTP/1.1\r\n\r\n", "127.0.0.7");
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 401") << reply;
  ::close(held);
}

TEST(ServerLimits, AConnectionFindingTheQueueFullIsAnsweredBusy) {
  http_limits limits;
  limits.workerThreads = 1;
  limits.queuedConnections = 0;
  rest_test_server service(limits);
  const int held = heldConnection("127.0.0.5", service.port());
  ASSERT_GE(held, 0);
  EXPECT_TRUE(answeredBusy(rawExchange(service.port(), "GET /VES/user/logout/ HTTP/1.1\r\n\r\n", "127.0.0.6")));
  ::close(held);
}

TEST(ServerLimits, BodiesBeyondTheLimitAreRefusedBeforeTheyAreRead) {
  http_limits limits;
  limits.maxRequestBodyBytes = 1024;
  rest_test_server service(limits);
  const std::size_t usersBefore = service.server().users.userCount();

  struct Case {
    std::string request;
    std::string status;
  };
  const std::string name(2000, 'n');
  const Case cases[] = {
      // Ten megabytes announced, none sent: the answer comes from the head alone.
      {"POST /VES/user/ HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n", "413"},
      {"POST /VES/user/ HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "413"},
      {"POST /VES/user/ HTTP/1.1\r\nContent-Length: 2030\r\n\r\n{\"Username\":\"" + name + "\",\"Password\":\"p\"}",
       "413"},
      {"POST /VES/user/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "411"},
      {"PUT /VES/user/ HTTP/1.1\r\nContent-Length: 1025\r\n\r\n" + std::string(1025, 'x'), "413"},
      {"GET /VES/UI/index.html HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", "413"},
  };
  for (const Case& c : cases) {
    const std::string reply = rawExchange(service.port(), c.request);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << c.request.substr(0, 80) << "\n" << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
  }
  EXPECT_EQ(service.server().users.userCount(), usersBefore);
}

TEST(ServerLimits, UserNamesAndPasswordsAreHeldToTheirLimit) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  const std::size_t longest = service.server().users.limits().maxCredentialBytes;
  struct Case {
    std::string name, password;
    int status;
  };
  const Case cases[] = {
      {std::string(longest + 1, 'n'), "pw", 400},
      {"nora", std::string(longest + 1, 'p'), 400},
      {std::string(longest, 'n'), std::string(longest, 'p'), 200},
  };
  for (const Case& c : cases) {
    auto result = service.client().Post(
        "/VES/user/", "{\"Username\":\"" + c.name + "\",\"Password\":\"" + c.password + "\"}", "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << c.name.size() << "/" << c.password.size();
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  // Not even the accepted long name is printed in full.
  EXPECT_EQ(printed.find(std::string(longest, 'n')), std::string::npos);
}

TEST(ServerLimits, AUsersOldestTokenStopsWorkingPastTheLimit) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  const std::size_t limit = service.server().users.limits().tokensPerUser;
  ASSERT_EQ(service.client().Post("/VES/user/", R"({"Username":"tim","Password":"pw"})", "application/json")->status,
            200);
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i <= limit; ++i) {
    auto login = service.client().Get("/VES/user/login/?username=tim", {{"password", "pw"}});
    ASSERT_TRUE(login);
    tokens.push_back(login->get_header_value("UserToken"));
  }
  EXPECT_EQ(service.client().Get("/VES/user/", {{"usrToken", tokens.front()}})->status, 401);
  EXPECT_EQ(service.client().Get("/VES/user/", {{"usrToken", tokens[1]}})->status, 200);
  EXPECT_EQ(service.client().Get("/VES/user/", {{"usrToken", tokens.back()}})->status, 200);
  EXPECT_EQ(service.server().users.loggedInTokenCount(), limit);
  testing::internal::GetCapturedStdout();
}

TEST(ServerLimits, ANameWithALineBreakIsLoggedOnOneLine) {
  rest_test_server service;
  testing::internal::CaptureStdout();
  const std::string forged = R"(mallory\nvse_server : user logged in : name = admin   id = 1)";
  auto created =
      service.client().Post("/VES/user/", "{\"Username\":\"" + forged + "\",\"Password\":\"pw\"}", "application/json");
  service.client().Get("/VES/UI/x%0d%0avse_server%20:%20user%20logged%20in");
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);
  EXPECT_EQ(printed.find("\nvse_server : user logged in : name = admin"), std::string::npos) << printed;
  EXPECT_NE(printed.find("name = mallory\\nvse_server : user logged in : name = admin   id = 1   id = "),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("GET received : /VES/UI/x\\r\\nvse_server : user logged in"), std::string::npos) << printed;
}

TEST(ServerLimits, RequestValuesLoggedBeforeTheirChecksAreEscaped) {
  rest_test_server service;
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  testing::internal::CaptureStdout();
  // The front decodes "%0A": the handlers see a real line break.
  service.client().Post("/VES/source/element/", {{"elementname", "e%0Avse_server : forged element"}}, "", "text/plain");
  service.client().Post(
      "/VES/source/infile/",
      {{"usrToken", "admin-token"}, {"ftype", "mwav_hdr"}, {"inLocalFilePath", "/tmp/p%0D%0Avse_server : forged path"}},
      "x", "audio/wav");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("\nvse_server : forged"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Source Element (e\\nvse_server : forged element)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("inLocalFilePath /tmp/p\\r\\nvse_server : forged path"), std::string::npos) << printed;
}

}  // namespace
}  // namespace io::swagger::server::api
