// How requests are framed and answers headed, over raw loopback connections:
// what a client sends as it stands, and every header line that comes back.
#include "service/api/testing/rest_test_server.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>

namespace io::swagger::server::api {
namespace service_api_http_framing_test {

// Sends `request` and reads the reply until the server closes or
// `patience` has passed, so a server that waits for more is seen failing.
std::string exchangeWithin(int port, const std::string& request, std::chrono::milliseconds patience) {
  const int fd = connectFrom("127.0.0.1", port);
  std::string reply;
  if (fd < 0) return reply;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    char buffer[4096];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd readable{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

std::string bodyOf(const std::string& reply) {
  const auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

int countHeaderLines(const std::string& reply, const std::string& name) {
  const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
  const std::regex line("\r\n" + name + ":", std::regex::icase);
  return static_cast<int>(std::distance(std::sregex_iterator(head.begin(), head.end(), line), std::sregex_iterator()));
}

TEST(HttpFraming, ARequestWithoutLengthOrChunksHasNoBodyAndIsAnsweredAtOnce) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  struct Case {
    std::string request;
    std::string status, body;
  };
  const Case cases[] = {
      {"POST /VES/sessions/ HTTP/1.1\r\nHost: x\r\nstate: start\r\nusrToken: admin-token\r\n\r\n", "200", "OK"},
      {"POST /VES/sessions/ HTTP/1.1\r\nHost: x\r\nstate: start\r\n\r\n", "401", "user not logged in\n"},
      {"PUT /VES/source/localfile/ HTTP/1.1\r\nHost: x\r\nusrToken: admin-token\r\n"
       "inLocalFilePath: /no/such/folder\r\n\r\n",
       "404", "folder NOT found\n"},
      {"DELETE /VES/session/ HTTP/1.1\r\nHost: x\r\n\r\n", "401", ""},
  };
  std::string replies[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i)
    replies[i] = exchangeWithin(service.port(), cases[i].request, std::chrono::seconds(30));
  testing::internal::GetCapturedStdout();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(replies[i].substr(0, 12), "HTTP/1.1 " + cases[i].status) << cases[i].request << replies[i];
    if (!cases[i].body.empty()) EXPECT_EQ(bodyOf(replies[i]), cases[i].body) << cases[i].request;
  }
}

TEST(HttpFraming, EveryAnswerCarriesOneConnectionHeader) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  // One resource of every family, with and without a caller, and answers
  // the server gives before any handler runs.
  const char* const requests[] = {
      "GET /VES/user/ HTTP/1.1\r\n",
      "GET /VES/user/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/configs/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/config/ HTTP/1.1\r\nusrToken: admin-token\r\nconfigId: 9\r\n",
      "GET /VES/configGroups/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/sources/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/source/ HTTP/1.1\r\nusrToken: admin-token\r\nsourceId: 5\r\n",
      "GET /VES/sessions/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/sessions/ HTTP/1.1\r\n",
      "GET /VES/session/ HTTP/1.1\r\nusrToken: admin-token\r\nsessionId: 3\r\n",
      "GET /VES/albums/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/album/ HTTP/1.1\r\nusrToken: admin-token\r\nalbumId: 3\r\n",
      "GET /VES/status/ HTTP/1.1\r\n",
      "GET /VES/outputSettings/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/globalSettings/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/player/ HTTP/1.1\r\nusrToken: admin-token\r\n",
      "GET /VES/UI/index.html HTTP/1.1\r\n",
      "GET /VES/nothing/here/ HTTP/1.1\r\n",
      "POST /VES/user/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n",
      "GET /VES/user/ HTTP/1.1\r\nConnection: close\r\n",
  };
  for (const char* request : requests) {
    const std::string reply = exchangeWithin(service.port(), std::string(request) + "\r\n", std::chrono::seconds(30));
    ASSERT_EQ(reply.substr(0, 9), "HTTP/1.1 ") << request;
    EXPECT_EQ(countHeaderLines(reply, "Connection"), 1) << request << reply;
  }
  testing::internal::GetCapturedStdout();
}

// The kernel's count of segments with data that came in on `fd` (the
// fields the C library's tcp_info leaves out follow it as the kernel lays
// them out).
std::uint32_t dataSegmentsIn(int fd) {
  struct {
    tcp_info known;
    std::uint64_t pacingRate, maxPacingRate, bytesAcked, bytesReceived;
    std::uint32_t segmentsOut, segmentsIn, notSentBytes, minRtt, dataSegmentsIn, dataSegmentsOut;
  } info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || length < sizeof info) return 0;
  return info.dataSegmentsIn;
}

// An answer's head and body go out together in one segment, not one per
// write (which would wake the client once for every piece).
TEST(HttpFraming, AnAnswerComesInOneSegment) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  const char* const requests[] = {
      "GET /VES/user/ HTTP/1.1\r\nusrToken: admin-token\r\n\r\n",
      "GET /VES/sources/ HTTP/1.1\r\nusrToken: admin-token\r\n\r\n",
      "GET /VES/sessions/ HTTP/1.1\r\n\r\n",
      "POST /VES/user/ HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n",
  };
  for (const char* request : requests) {
    const int fd = connectFrom("127.0.0.1", service.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, request, std::strlen(request), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(request)));
    const std::string reply = readAll(fd);
    EXPECT_EQ(reply.substr(0, 9), "HTTP/1.1 ") << request;
    EXPECT_NE(bodyOf(reply), "") << request;
    EXPECT_EQ(dataSegmentsIn(fd), 1u) << request << reply;
    ::close(fd);
  }
  testing::internal::GetCapturedStdout();
}

TEST(HttpFraming, TheStatusNamesTheBuildDateAndTimeApart) {
  rest_test_server service;
  const auto status = service.client().Get("/VES/status/");
  ASSERT_TRUE(status);
  const std::regex built(R"("ServerBuiltDate" : "[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2}")");
  EXPECT_TRUE(std::regex_search(status->body, built)) << status->body;
}

}  // namespace service_api_http_framing_test
}  // namespace io::swagger::server::api
