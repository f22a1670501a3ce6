// Starts the application binary with no display, in a temporary home, on a
// free loopback port, and checks what a newcomer sees: the banner, the port
// answering, the initial account working, and a clean stop.
#include "service/api/testing/rest_test_server.h"
#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace app_app_startup_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The application binary: $VIMO_APP_BINARY, else the one built beside this
// test. Found at run time: a path compiled in would make the compiler cache
// miss this unit in every other clone.
const std::string& appBinary() {
  static const std::string path = [] {
    if (const char* env = std::getenv("VIMO_APP_BINARY"); env && *env) return std::string(env);
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path() / "vimo3d_encoder_service").string();
  }();
  return path;
}

// The application as a child process whose standard output is collected.
class running_app {
 public:
  running_app(const std::vector<std::string>& environment) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(appBinary().c_str()), nullptr};
    const int rc = ::posix_spawn(&pid_, appBinary().c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    output_ = pipeFds[0];
    if (rc != 0) throw std::runtime_error("cannot start the application");
  }

  ~running_app() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  // Reads output until `pattern` is found or `seconds` pass; all output so far.
  std::string readUntil(const std::string& pattern, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (text_.find(pattern) == std::string::npos && Clock::now() < deadline) {
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, 100) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) break;
        text_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return text_;
  }

  // Asks the application to quit as Ctrl+C would and waits for its exit code.
  int interruptAndWait(int seconds) { return signalAndWait(SIGINT, seconds); }

  // Sends `number` to the application and waits for its exit code.
  int signalAndWait(int number, int seconds) {
    ::kill(pid_, number);
    return waitForExit(seconds);
  }

  // The exit code once the application has ended by itself; -2 when it runs
  // on after `seconds`, -1 when a signal ended it.
  int waitForExit(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      readUntil("\x01", 0);
      ::usleep(10000);
    }
    return -2;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string text_;
};

// A home folder whose properties file names the port, and the environment
// of a headless start in it.
std::vector<std::string> headlessInstallation(const temp_folder& home, int port) {
  const std::string config = home.path() + "/config";
  fs::create_directories(config + "/Vimo3D");
  std::ofstream(config + "/Vimo3D/Vimo-3D_EncoderService.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"port\" val=\"" << port
      << "\"/>\n</PROPERTIES>\n";
  return {"HOME=" + home.path(),          "XDG_CONFIG_HOME=" + config, "VES_PUBLIC_DIR=" + home.path() + "/public",
          "VES_BIND_ADDRESS=127.0.0.1",   "VES_INITIAL_USER=tester",   "VES_INITIAL_PASSWORD=test-password",
          "VES_INITIAL_TOKEN=test-token", "PATH=/usr/bin:/bin"};
}

TEST(ApplicationStartup, HeadlessStartAnswersOnItsPortWithTheInitialAccount) {
  temp_folder home("ves-app");
  const int port = io::swagger::server::api::freeLoopbackPort();
  const std::string config = home.path() + "/config";
  running_app app(headlessInstallation(home, port));

  const std::string started = "\nvse_server started at port " + std::to_string(port) + "\n";
  const std::string output = app.readUntil(started, 30);
  ASSERT_NE(output.find(started), std::string::npos) << output;

  const std::regex banner(
      "\nVIMO-3D ENCODER SERVICE   v2\\.3\\.0 - Tovan Dynamics BV\n"
      "[^\n]* \\| Built [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2}Intel\n");
  EXPECT_TRUE(std::regex_search(output, banner)) << output;
  EXPECT_NE(output.find("vse_server : user created : name = tester   id = 1"), std::string::npos) << output;
  EXPECT_EQ(output.find("test-password"), std::string::npos);

  httplib::Client client("127.0.0.1", port);
  auto login = client.Get("/VES/user/login/?username=tester", {{"password", "test-password"}});
  for (int attempt = 0; attempt < 50 && !login; ++attempt) {
    ::usleep(100000);  // the thread may still be between its start line and listening
    login = client.Get("/VES/user/login/?username=tester", {{"password", "test-password"}});
  }
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  EXPECT_EQ(login->get_header_value("UserToken"), "test-token");
  EXPECT_EQ(login->get_header_value("Connection"), "close");

  EXPECT_EQ(app.interruptAndWait(30), 0);
  EXPECT_FALSE(client.Get("/VES/user/logout/"));
  // The environment's secrets were not written into the properties file.
  std::ifstream properties(config + "/Vimo3D/Vimo-3D_EncoderService.xml");
  const std::string stored((std::istreambuf_iterator<char>(properties)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored.find("test-password"), std::string::npos);
  EXPECT_NE(stored.find(std::to_string(port)), std::string::npos);
}

TEST(ApplicationStartup, AHeadlessStartOnABusyPortEndsWithAFailureStatus) {
  temp_folder home("ves-app");
  io::swagger::server::api::rest_test_server holder;  // another service holds the port
  running_app app(headlessInstallation(home, holder.port()));
  EXPECT_EQ(app.waitForExit(60), 1);
  const std::string output = app.readUntil("\x01", 5);  // to the end: the application has ended
  EXPECT_NE(output.find("port " + std::to_string(holder.port()) + " already IN USE"), std::string::npos) << output;
  EXPECT_EQ(output.find("started at port"), std::string::npos) << output;
  EXPECT_TRUE(holder.client().Get("/VES/user/logout/"));  // the holder is untouched
}

// A service manager stops the service with SIGTERM; Ctrl+C sends SIGINT.
// Either quits as the window does: the port is let go, the application ends
// with status 0 (not killed by the signal), and the state is in its file.
TEST(ApplicationStartup, SigtermAndSigintStopTheServiceCleanly) {
  for (const int number : {SIGTERM, SIGINT}) {
    temp_folder home("ves-app");
    const int port = io::swagger::server::api::freeLoopbackPort();
    running_app app(headlessInstallation(home, port));
    const std::string started = "\nvse_server started at port " + std::to_string(port) + "\n";
    ASSERT_NE(app.readUntil(started, 30).find(started), std::string::npos) << "signal " << number;
    httplib::Client client("127.0.0.1", port);
    auto login = client.Get("/VES/user/login/?username=tester", {{"password", "test-password"}});
    for (int attempt = 0; attempt < 50 && !login; ++attempt) {
      ::usleep(100000);  // the thread may still be between its start line and listening
      login = client.Get("/VES/user/login/?username=tester", {{"password", "test-password"}});
    }
    ASSERT_TRUE(login) << "signal " << number;
    const auto made =
        client.Post("/VES/source/", {{"usrToken", login->get_header_value("UserToken")}}, "", "text/plain");
    ASSERT_TRUE(made) << "signal " << number;
    EXPECT_EQ(made->status, 201) << "signal " << number;

    EXPECT_EQ(app.signalAndWait(number, 30), 0) << "signal " << number << app.readUntil("\x01", 0);
    EXPECT_FALSE(client.Get("/VES/user/logout/")) << "signal " << number;
    std::ifstream state(home.path() + "/config/Vimo3D/vse_server.json");
    const std::string saved((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("\"src_id\": 1"), std::string::npos) << saved;
  }
}

}  // namespace app_app_startup_test
