/*
 * Runs the REST service on real sockets, through rest_server for starting, moving and stopping,
 * and through DefaultApi directly where a test needs the listening descriptor or handlers of its
 * own. The fixture gives each test a vse_server over a temporary folder. After a start,
 * waitUntilListening tells whether the service came up. Tests that call serve themselves open the
 * listener first and run serve on a separate thread, which they join at the end.
 */
#include "service/api/testing/rest_test_server.h"

#include "service/api/handler_frame.h"
#include "service/model/user.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <filesystem>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace io::swagger::server::api {
namespace service_api_rest_server_test {

// A logout without a token is answered 401, so this shows a service handling requests, not merely
// an open port. A refused connection gives an empty result, hence false.
bool answers(int port) {
  httplib::Client client("127.0.0.1", port);
  auto result = client.Get("/VES/user/logout/");
  return result && result->status == 401;
}

class RestServer : public ::testing::Test {
 protected:
  // What the construction prints is captured and dropped, so tests that compare output see only
  // their own.
  RestServer() {
    testing::internal::CaptureStdout();
    server = std::make_unique<vse_server>(service_paths::under(folder.path()),
                                          user_id_key(std::vector<unsigned char>(32, 9)),
                                          initial_account{"admin", "pw", "tok"});
    testing::internal::GetCapturedStdout();
  }
  // Declared before the server so that it is destroyed after it: the server's paths lie in this
  // folder.
  temp_folder folder;
  std::unique_ptr<vse_server> server;
};

TEST_F(RestServer, APortHeldByAnotherServiceIsReportedAndAnotherPortClearsIt) {
  rest_test_server other;  // holds its port
  rest_server rest(*server, "127.0.0.1");

  testing::internal::CaptureStdout();
  // The bind fails inside start, before a thread is created, so finished_ keeps its initial true
  // and the wait below returns at once.
  rest.start(other.port());
  EXPECT_FALSE(rest.waitUntilListening());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rest.portInUse(), other.port());
  // Nothing claims a start that did not happen.
  EXPECT_EQ(printed, "\nvse_server  port " + std::to_string(other.port()) + " already IN USE !!!\n");

  const int port = freeLoopbackPort();
  testing::internal::CaptureStdout();
  // start resets portInUse_ to 0 before it tries the port, which clears the failure kept from
  // above.
  rest.start(port);
  EXPECT_TRUE(rest.waitUntilListening());
  // stop joins the service thread, so everything it prints is in the capture before that is read.
  rest.stop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nvse_server started at port " + std::to_string(port) + "\n");
  rest.start(port);
  EXPECT_TRUE(rest.waitUntilListening());
  EXPECT_EQ(rest.portInUse(), 0);
  EXPECT_TRUE(answers(port));
  EXPECT_TRUE(answers(other.port()));  // the other service is untouched
}

TEST_F(RestServer, AnAddressThatCannotBeBoundSaysWhy) {
  struct Case {
    std::string host;
    std::string printed;
  };
  // The first host is from a block reserved for documentation, and .invalid is reserved as a
  // domain that never resolves.
  const Case cases[] = {
      {"192.0.2.1", "cannot be used: bind: Cannot assign requested address"},  // not an address of this machine
      {"no-such-host.invalid", "cannot be used: address no-such-host.invalid cannot be resolved"},
  };
  for (const Case& c : cases) {
    rest_server rest(*server, c.host);
    const int port = freeLoopbackPort();
    testing::internal::CaptureStdout();
    rest.start(port);
    EXPECT_FALSE(rest.waitUntilListening());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("\nvse_server  port " + std::to_string(port) + " " + c.printed), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("IN USE"), std::string::npos);
    EXPECT_EQ(printed.find("started"), std::string::npos);
    EXPECT_EQ(rest.portInUse(), port);
  }
}

TEST_F(RestServer, TheListenQueueHoldsManyPendingClients) {
  DefaultApi api(*server);
  const listening_socket opened = api.openListener("127.0.0.1", freeLoopbackPort());
  ASSERT_GE(opened.fd, 0) << opened.failure;
  // For a listening socket the kernel reports the queue's length limit here.
  tcp_info info{};
  socklen_t length = sizeof info;
  ASSERT_EQ(::getsockopt(opened.fd, IPPROTO_TCP, TCP_INFO, &info, &length), 0);
  // Linux caps the queue at net.core.somaxconn, so that setting must be at least 128 here too.
  EXPECT_GE(info.tcpi_sacked, 128u);
  api.halt();
  ::close(opened.fd);
}

TEST_F(RestServer, AListenerThatFailsEndsTheServiceAsFailed) {
  DefaultApi api(*server);
  const int port = freeLoopbackPort();
  const int listener = api.openListener("127.0.0.1", port).fd;
  ASSERT_GE(listener, 0);
  // A promise can be waited for with a time limit, while a bare join would hang if serve never
  // returned.
  std::promise<bool> served;
  auto result = served.get_future();
  std::thread serving([&api, &served] { served.set_value(api.serve()); });
  httplib::Client client("127.0.0.1", port);
  ASSERT_TRUE(client.Get("/VES/user/logout/"));  // served, every worker idle again
  ::shutdown(listener, SHUT_RDWR);
  const bool ended = result.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  // Only when the shutdown did not end serve: halt lets the join below return, and the test then
  // fails on `ended`.
  if (!ended) api.halt();
  serving.join();
  EXPECT_TRUE(ended);
  if (ended) EXPECT_FALSE(result.get());
}

TEST_F(RestServer, ServerSideFailuresAnswer500AndUnreadableRequests400) {
  DefaultApi api(*server);
  // The error is captured by its own type, so the handler throws a filesystem_error or bad_alloc
  // itself, not a sliced base class.
  const auto thrower = [](auto error) { return [error](const httplib::Request&, httplib::Response&) { throw error; }; };
  api.Get("/fs", thrower(std::filesystem::filesystem_error("remove", "/a/b",
                                                           std::make_error_code(std::errc::permission_denied))));
  api.Get("/system", thrower(std::system_error(std::make_error_code(std::errc::no_space_on_device))));
  api.Get("/runtime", thrower(std::runtime_error("internal")));
  api.Get("/alloc", thrower(std::bad_alloc()));
  api.Get("/json", [](const httplib::Request&, httplib::Response&) {
    model::User user;
    user.fromJsonString("{not json");
  });
  api.Get("/malformed", thrower(malformed_request("bad header")));
  const int port = freeLoopbackPort();
  // The socket listens before the serving thread starts, so an early client waits in the queue
  // instead of being refused.
  ASSERT_GE(api.openListener("127.0.0.1", port).fd, 0);
  std::thread serving([&api] { api.serve(); });

  const std::pair<const char*, int> cases[] = {{"/fs", 500},    {"/system", 500}, {"/runtime", 500},
                                               {"/alloc", 500}, {"/json", 400},   {"/malformed", 400}};
  httplib::Client client("127.0.0.1", port);
  for (const auto& [path, status] : cases) {
    auto result = client.Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, status) << path;
    EXPECT_EQ(result->body, status == 500 ? "Internal Server Error\n" : "Bad Request\n") << path;
    EXPECT_EQ(result->body.find("/a/b"), std::string::npos);
  }
  api.halt();
  serving.join();
}

TEST_F(RestServer, ARestartMovesTheServiceAndStopEndsIt) {
  rest_server rest(*server, "127.0.0.1");
  testing::internal::CaptureStdout();
  const int first = freeLoopbackPort();
  rest.start(first);
  ASSERT_TRUE(rest.waitUntilListening());
  EXPECT_TRUE(answers(first));

  // The port equals listeningPort_, so start skips the early bind, stops the old service and
  // leaves binding to the new thread. Only the wait tells whether that worked.
  rest.start(first);  // the same port again: a new service on it
  ASSERT_TRUE(rest.waitUntilListening());
  EXPECT_TRUE(answers(first));

  const int second = freeLoopbackPort();
  // A different port is bound while the first service still runs; that service is stopped only
  // afterwards.
  rest.start(second);
  ASSERT_TRUE(rest.waitUntilListening());
  EXPECT_TRUE(answers(second));
  EXPECT_FALSE(answers(first));

  rest.stop();
  // The second stop finds no joinable thread and does nothing.
  rest.stop();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(answers(second));
}

TEST_F(RestServer, PortsOutsideTheSixteenBitRangeChangeNothing) {
  rest_server rest(*server, "127.0.0.1");
  testing::internal::CaptureStdout();
  rest.start(0);
  rest.start(-5);
  rest.start(65536 + 80);  // would wrap to port 80
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // No thread was started, so finished_ is still true and the wait does not block.
  EXPECT_FALSE(rest.waitUntilListening());
}

TEST_F(RestServer, StopRightAfterStartDoesNotHang) {
  rest_server rest(*server, "127.0.0.1");
  testing::internal::CaptureStdout();
  // The stop may come before the thread takes stateLock_, which then finishes without serving, or
  // after bound_ is set, when halt must end a serve that may not have begun. Repeating gives both
  // orders a chance.
  for (int i = 0; i < 20; ++i) {
    rest.start(freeLoopbackPort());
    rest.stop();
  }
  testing::internal::GetCapturedStdout();
  // Getting here is the result: a halt that was lost would leave stop waiting in its join.
  SUCCEED();
}

}  // namespace service_api_rest_server_test
}  // namespace io::swagger::server::api
