#include "service/api/rest_port_control.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/app_properties.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace io::swagger::server::api {
namespace service_api_rest_port_control_test {

class RestPortControl : public ::testing::Test {
 protected:
  RestPortControl() {
    testing::internal::CaptureStdout();
    server = std::make_unique<vse_server>(service_paths::under(folder.path()),
                                          user_id_key(std::vector<unsigned char>(32, 4)),
                                          initial_account{"admin", "pw", "tok"});
    testing::internal::GetCapturedStdout();
    properties = openAppProperties(server->paths);
  }
  bool answers(int port) {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get("/VES/user/logout/");
    return result && result->status == 401;
  }

  temp_folder folder;
  std::unique_ptr<vse_server> server;
  std::unique_ptr<juce::PropertiesFile> properties;
};

TEST_F(RestPortControl, AFreshInstallationUsesPort9001AndAStoredPortWins) {
  EXPECT_EQ(rest_port_control(*server, *properties, "127.0.0.1").port(), 9001);
  storeAppProperty(*properties, "port", 8080);
  EXPECT_EQ(rest_port_control(*server, *properties, "127.0.0.1").port(), 8080);
}

TEST_F(RestPortControl, AnEnteredPortIsStoredAtOnceAndTheServiceMoves) {
  rest_port_control control(*server, *properties, "127.0.0.1");
  const int port = freeLoopbackPort();
  testing::internal::CaptureStdout();
  control.portTextEntered(juce::String(port) + "\t");  // a tab acts like return
  ASSERT_TRUE(control.waitUntilListening());
  EXPECT_EQ(control.port(), port);
  EXPECT_TRUE(answers(port));
  const juce::PropertiesFile reread(juce::File(server->paths.propertiesFile()), appPropertiesOptions());
  EXPECT_EQ(reread.getIntValue("port"), port);

  // The same port again restarts the service without storing anything.
  std::filesystem::remove(server->paths.propertiesFile());
  control.portTextEntered(juce::String(port));
  ASSERT_TRUE(control.waitUntilListening());
  EXPECT_TRUE(answers(port));
  EXPECT_FALSE(std::filesystem::exists(server->paths.propertiesFile()));
  control.stop();
  testing::internal::GetCapturedStdout();
}

TEST_F(RestPortControl, TextThatIsNotAPositiveNumberChangesNothing) {
  rest_port_control control(*server, *properties, "127.0.0.1");
  testing::internal::CaptureStdout();
  for (const char* text : {"abc", "0", "-8080", "", " ", "x8080"}) control.portTextEntered(text);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no start was attempted
  EXPECT_EQ(control.port(), 9001);
  EXPECT_FALSE(properties->containsKey("port"));
}

// A number beyond the last TCP port would be stored and make every later
// start fail: it is refused with a message, stored nowhere, and the running
// service goes on.
TEST_F(RestPortControl, APortAbove65535IsRefusedAndTheRunningServiceStays) {
  rest_port_control control(*server, *properties, "127.0.0.1");
  const int port = freeLoopbackPort();
  testing::internal::CaptureStdout();
  control.startRestServer(port);
  ASSERT_TRUE(control.waitUntilListening());
  std::filesystem::remove(server->paths.propertiesFile());
  for (const char* text : {"70000", "65536", "70000\t", "99999999999999999999"}) {
    EXPECT_NE(rest_port_control::portRefusal(text), "") << text;
    control.portTextEntered(text);
  }
  control.startRestServer(70000);
  EXPECT_EQ(control.port(), port);
  EXPECT_TRUE(answers(port));
  EXPECT_FALSE(std::filesystem::exists(server->paths.propertiesFile()));
  EXPECT_EQ(rest_port_control::portRefusal("70000"), "Port 70000 refused: ports are 1 to 65535");
  for (const char* text : {"65535", "1", "0", "-70000", "abc", ""}) {
    EXPECT_EQ(rest_port_control::portRefusal(text), "") << text;
  }
  control.stop();
  testing::internal::GetCapturedStdout();
}

// A port another program holds: the new port is tried before the working
// service stops, so the service goes on answering on its port, the stored
// port stays the one that works (the next start succeeds), and the refused
// port is named; a free port entered next moves the service and clears it.
TEST_F(RestPortControl, ABusyPortKeepsTheRunningServiceAndTheStoredPort) {
  rest_test_server holder;  // another service holds its port
  rest_port_control control(*server, *properties, "127.0.0.1");
  const int port = freeLoopbackPort();
  testing::internal::CaptureStdout();
  control.startRestServer(port);
  ASSERT_TRUE(control.waitUntilListening());
  EXPECT_EQ(control.listeningPort(), port);

  control.portTextEntered(juce::String(holder.port()));
  EXPECT_EQ(control.portInUse(), holder.port());
  EXPECT_EQ(control.port(), port);
  EXPECT_EQ(control.listeningPort(), port);
  EXPECT_TRUE(answers(port));
  const juce::PropertiesFile reread(juce::File(server->paths.propertiesFile()), appPropertiesOptions());
  EXPECT_EQ(reread.getIntValue("port"), port);
  EXPECT_TRUE(holder.client().Get("/VES/user/logout/"));  // the holder is untouched

  const int next = freeLoopbackPort();
  control.portTextEntered(juce::String(next));
  ASSERT_TRUE(control.waitUntilListening());
  EXPECT_EQ(control.portInUse(), 0);
  EXPECT_EQ(control.port(), next);
  EXPECT_EQ(control.listeningPort(), next);
  EXPECT_TRUE(answers(next));
  EXPECT_FALSE(answers(port));
  control.stop();
  EXPECT_EQ(control.listeningPort(), 0);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("port " + std::to_string(holder.port()) + " already IN USE"), std::string::npos) << said;
}

TEST(PortFromText, ReadsLikeTheCLibrary) {
  const std::pair<const char*, long> cases[] = {{"8080", 8080}, {" 8080", 8080},  {"+80", 80},
                                                {"80ab", 80},   {"8080\t", 8080}, {"-5", -5},
                                                {"abc", 0},     {"", 0},          {"0x10", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(rest_port_control::portFromText(text), value) << '"' << text << '"';
}

}  // namespace service_api_rest_port_control_test
}  // namespace io::swagger::server::api
