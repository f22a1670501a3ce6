#include "service/rest/api/rest_test_server.h"

#include <gtest/gtest.h>

namespace io::swagger::server::api {
namespace {

bool answers(int port) {
  httplib::Client client("127.0.0.1", port);
  auto result = client.Get("/VES/user/logout/");
  return result && result->status == 401;
}

class RestServer : public ::testing::Test {
 protected:
  RestServer() {
    testing::internal::CaptureStdout();
    server = std::make_unique<vse_server>(service_paths::under(folder.path()),
                                          user_id_key(std::vector<unsigned char>(32, 9)),
                                          initial_account{"admin", "pw", "tok"});
    testing::internal::GetCapturedStdout();
  }
  temp_folder folder;
  std::unique_ptr<vse_server> server;
};

TEST_F(RestServer, APortHeldByAnotherServiceIsReportedAndAnotherPortClearsIt) {
  rest_test_server other;  // holds its port
  rest_server rest(*server, "127.0.0.1");

  testing::internal::CaptureStdout();
  rest.start(other.port());
  EXPECT_FALSE(rest.waitUntilListening());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rest.portInUse(), other.port());
  const std::string started = "\nvse_server started at port " + std::to_string(other.port()) + "\n";
  const std::string inUse = "\nvse_server  port " + std::to_string(other.port()) + " already IN USE !!!\n";
  EXPECT_EQ(printed, started + inUse);

  const int port = freeLoopbackPort();
  testing::internal::CaptureStdout();
  rest.start(port);
  EXPECT_TRUE(rest.waitUntilListening());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rest.portInUse(), 0);
  EXPECT_TRUE(answers(port));
  EXPECT_TRUE(answers(other.port()));  // the other service is untouched
}

TEST_F(RestServer, ARestartMovesTheServiceAndStopEndsIt) {
  rest_server rest(*server, "127.0.0.1");
  testing::internal::CaptureStdout();
  const int first = freeLoopbackPort();
  rest.start(first);
  ASSERT_TRUE(rest.waitUntilListening());
  EXPECT_TRUE(answers(first));

  rest.start(first);  // the same port again: a new service on it
  ASSERT_TRUE(rest.waitUntilListening());
  EXPECT_TRUE(answers(first));

  const int second = freeLoopbackPort();
  rest.start(second);
  ASSERT_TRUE(rest.waitUntilListening());
  EXPECT_TRUE(answers(second));
  EXPECT_FALSE(answers(first));

  rest.stop();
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
  EXPECT_FALSE(rest.waitUntilListening());
}

TEST_F(RestServer, StopRightAfterStartDoesNotHang) {
  rest_server rest(*server, "127.0.0.1");
  testing::internal::CaptureStdout();
  for (int i = 0; i < 20; ++i) {
    rest.start(freeLoopbackPort());
    rest.stop();
  }
  testing::internal::GetCapturedStdout();
  SUCCEED();
}

}  // namespace
}  // namespace io::swagger::server::api
