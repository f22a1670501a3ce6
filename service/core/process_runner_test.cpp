/*
 * Runs real child processes, mostly small shell scripts written into a temp_folder, and checks
 * what the process runner reports about them and what they receive. A typical test writes a
 * program, starts it and reads back its captured output, its log or a marker file it left. Some
 * scripts name that file after their own path ("$0"), so the test can derive the same name. Calls
 * expected to fail to start run with standard error captured, which keeps the expected message out
 * of the test output. The descriptor and reaping checks need /proc.
 */
#include "service/core/process_runner.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace service_core_process_runner_test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", the same as an empty one, so a missing log shows up as
// a failed comparison with the expected text.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stand-in program that writes each argument it receives on a line of its own.
std::string writeRecorder(const std::string& folder) {
  const std::string path = folder + "/recorder";
  // The temporary stream closes the file at the end of this statement. That has to happen before
  // the script is run: Linux refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(RunProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  temp_folder temp;
  const std::string recorder = writeRecorder(temp.path());
  // The first element is the program, so "$@" holds the other five. A shell in between would
  // change each of them: split at the space, strip the quotes, run the touch, cut at ; | and &&,
  // or expand the star.
  const std::vector<std::string> arguments = {
      recorder, "a file name.wav", "quote\"and'single", "$(touch " + temp.path() + "/pwned)", "a;b|c&&d", "*"};
  EXPECT_TRUE(runProcess(arguments));
  EXPECT_EQ(readFile(recorder + ".args"),
            "a file name.wav\nquote\"and'single\n$(touch " + temp.path() + "/pwned)\na;b|c&&d\n*\n");
  EXPECT_FALSE(fs::exists(temp.path() + "/pwned"));
}

TEST(RunProcess, AProgramThatCannotStartIsReportedOnStandardError) {
  temp_folder temp;
  // Three ways to fail: a path that does not exist, no program at all, and a bare name that is not
  // on PATH.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{temp.path() + "/missing-program"}, std::vector<std::string>{},
        std::vector<std::string>{"no-such-program-on-path-xyz", "arg"}}) {
    testing::internal::CaptureStderr();
    const outcome started = runProcess(arguments);
    EXPECT_FALSE(started);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Failed to execute process. Error: ", 0), 0u);
    // The reason names what could not be started.
    const std::string program = arguments.empty() ? "(no program)" : arguments.front();
    EXPECT_EQ(started.reason().rfind("cannot start " + program + ": ", 0), 0u) << started.reason();
  }
}

TEST(RunProcess, ANonZeroExitStillCountsAsStartedAndOutputGoesToTheLog) {
  temp_folder temp;
  const std::string script = temp.path() + "/fails";
  std::ofstream(script) << "#!/bin/sh\necho out\necho err >&2\nexit 3\n";
  fs::permissions(script, fs::perms::owner_all);
  const std::string log = temp.path() + "/postaction.log";
  EXPECT_TRUE(runProcess({script}, log));
  runCommandLine({script}, log);
  // The text appears twice because the second run appends to the log instead of emptying it.
  EXPECT_EQ(readFile(log), "out\nerr\nout\nerr\n");
}

TEST(RunProcessCapture, KeepsAtMostTheLimitAndStillWaitsForTheEnd) {
  temp_folder temp;
  const std::string script = temp.path() + "/talks";
  // 200 kB, far more than a pipe holds, then a mark that the program ran to its end.
  std::ofstream(script) << "#!/bin/sh\nhead -c 200000 /dev/zero\ntouch \"$0.done\"\n";
  fs::permissions(script, fs::perms::owner_all);
  // Old content must be replaced: were the output appended, "stale" would still stand in front of
  // the zeros.
  std::string output = "stale";
  EXPECT_TRUE(runProcessCapture({script}, output, 1000));
  EXPECT_EQ(output, std::string(1000, '\0'));
  // A runner that stopped reading at 1000 bytes without closing the pipe would leave head blocked
  // on it, and the mark would never be made.
  EXPECT_TRUE(fs::exists(script + ".done"));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(runProcessCapture({temp.path() + "/absent"}, output));
  testing::internal::GetCapturedStderr();
  // A failed start also clears the 1000 bytes left by the call before.
  EXPECT_EQ(output, "");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // nullopt records that the variable was not set, which differs from set but empty. The old
    // value is copied before setenv, which may invalidate the pointer from getenv.
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // Newest first, so a name set twice ends with the value it had before the first set.
    for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
      if (entry->second)
        ::setenv(entry->first.c_str(), entry->second->c_str(), 1);
      else
        ::unsetenv(entry->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Prints the environment, then "fd N" for every descriptor above 2 the shell holds.
const std::string kShowEnvironmentAndDescriptors =
    "env; i=3; while [ $i -lt 1024 ]; do [ -e /proc/$$/fd/$i ] && echo \"fd $i\"; i=$((i+1)); done; true";

TEST(RunProcess, ChildrenInheritNoSecretAndNoDescriptorAboveTwo) {
  ScopedEnvironment environment;
  environment.set("VES_INITIAL_PASSWORD", "pw-secret-1");
  environment.set("VES_INITIAL_TOKEN", "token-secret-2");
  environment.set("VES_SOME_OTHER_KEY", "other-secret-3");
  environment.set("AWS_SECRET_ACCESS_KEY", "cloud-secret-4");
  environment.set("LC_TIME", "C");
  // Descriptors opened without close-on-exec, as an accepted connection or
  // a library's file may be.
  const int file = ::open("/dev/null", O_RDONLY);
  int sockets[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_GE(file, 0);

  temp_folder temp;
  const std::string log = temp.path() + "/out.log";
  std::string captured;
  ASSERT_TRUE(runProcessCapture({"/bin/sh", "-c", kShowEnvironmentAndDescriptors}, captured));
  ASSERT_TRUE(runProcess({"/bin/sh", "-c", kShowEnvironmentAndDescriptors}, log));
  ASSERT_TRUE(runProcessChecked({"/bin/sh", "-c", kShowEnvironmentAndDescriptors}, log));
  // The second program's cat passes on what the first one printed, then the second adds its own,
  // so the log shows both environments.
  ASSERT_TRUE(runPipeline({"/bin/sh", "-c", kShowEnvironmentAndDescriptors},
                          {"/bin/sh", "-c", "cat; " + kShowEnvironmentAndDescriptors}, log));
  ASSERT_TRUE(startDetached({"/bin/sh", "-c", kShowEnvironmentAndDescriptors + "; touch " + log + ".done"}, log));
  // startDetached does not wait, so the mark made after the printing tells when the log is
  // complete. The wait ends after about 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(log + ".done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(file);
  ::close(sockets[0]);
  ::close(sockets[1]);

  for (const std::string& printed : {captured, readFile(log)}) {
    for (const char* secret : {"pw-secret-1", "token-secret-2", "other-secret-3", "cloud-secret-4", "VES_"})
      EXPECT_EQ(printed.find(secret), std::string::npos) << secret << " in\n" << printed;
    EXPECT_EQ(printed.find("fd "), std::string::npos) << printed;
    // What tools need stays.
    EXPECT_NE(printed.find("PATH="), std::string::npos) << printed;
    EXPECT_NE(printed.find("LC_TIME=C"), std::string::npos) << printed;
  }
  // Five children wrote to the log: the pipeline's two, the others one each.
  std::istringstream lines(readFile(log));
  int paths = 0;
  // Only lines that begin with PATH= count; a name that merely ends in PATH does not.
  for (std::string line; std::getline(lines, line);) paths += line.rfind("PATH=", 0) == 0 ? 1 : 0;
  EXPECT_EQ(paths, 5);
}

TEST(RunProcessChecked, AFailureNamesTheToolAndTheFirstLineOfItsErrors) {
  temp_folder temp;
  const std::string tool = temp.path() + "/stand-in-tool";
  std::ofstream(tool)
      << "#!/bin/sh\necho 'normal output'\nprintf '\\n  \\nERROR: cannot read in.wav\\r\\nsecond line\\n' >&2\n"
      << "exit ${1:-0}\n";
  fs::permissions(tool, fs::perms::owner_all);
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;  // empty: success
  };
  // The exit status decides success: the first case prints the same errors as the second but exits
  // 0. A reason starts with the program's name without its folder. Blank lines and the carriage
  // return are dropped, an ERROR line wins over an earlier WARNING, and with no error text the
  // exit status or signal is named.
  const Case cases[] = {
      {{tool, "0"}, ""},
      {{tool, "3"}, "stand-in-tool: ERROR: cannot read in.wav"},
      {{"/bin/sh", "-c", "echo 'x.wav: WARNING: skipping chunk' >&2; echo 'x.wav: ERROR: bad mask' >&2; exit 1"},
       "sh: x.wav: ERROR: bad mask"},
      {{"/bin/sh", "-c", "exit 4"}, "sh: exit status 4"},
      {{"/bin/sh", "-c", "kill -9 $$"}, "sh: signal 9"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const outcome result = runProcessChecked(c.arguments);
    const std::string passedOn = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.ok(), c.reason.empty()) << c.arguments.back();
    EXPECT_EQ(result.reason(), c.reason);
    // What the tool wrote to standard error still reaches the service's.
    if (c.arguments.front() == tool) EXPECT_NE(passedOn.find("second line"), std::string::npos);
  }
}

TEST(StartDetached, ReturnsWhileTheProgramRunsOnAndAppendsToItsLog) {
  temp_folder temp;
  const std::string log = temp.path() + "/postaction.log";
  std::ofstream(log) << "earlier\n";
  const std::string pidFile = temp.path() + "/pid";
  // Runs far longer than the test: it must not be waited for.
  ASSERT_TRUE(startDetached({"/bin/sh", "-c", "echo started; echo $$ > " + pidFile + "; exec sleep 600"}, log));
  pid_t child = 0;
  for (int i = 0; i < 500 && child == 0; ++i) {
    std::ifstream in(pidFile);
    // The shell creates the pid file before echo fills it, so an early read may find it empty and
    // must be tried again.
    if (!(in >> child)) child = 0;
    if (child == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(child, 0);
  // Signal 0 delivers nothing and only checks that the process exists. exec kept the shell's pid,
  // so the number read from the file is now that of sleep.
  EXPECT_EQ(::kill(child, 0), 0);
  // In a session of its own, away from the service's terminal signals.
  EXPECT_EQ(::getsid(child), child);
  for (int i = 0; i < 500 && readFile(log) != "earlier\nstarted\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readFile(log), "earlier\nstarted\n");
  ::kill(child, SIGKILL);
  // The service reaps it: no zombie stays.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    // A killed process keeps its /proc entry until its parent has waited for it, so a vanished
    // entry proves the reaping.
    gone = !fs::exists("/proc/" + std::to_string(child));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);

  testing::internal::CaptureStderr();
  // Although the program is not waited for, a failed start is still known on return.
  EXPECT_FALSE(startDetached({temp.path() + "/absent"}, log));
  testing::internal::GetCapturedStderr();
}

TEST(FindExecutable, LooksOnPathOnlyForBareNames) {
  temp_folder temp;
  const std::string recorder = writeRecorder(temp.path());
  // Created without any execute permission, unlike the recorder.
  std::ofstream(temp.path() + "/plain") << "not executable";
  EXPECT_EQ(findExecutable(recorder), recorder);
  EXPECT_EQ(findExecutable(temp.path() + "/plain"), "");
  EXPECT_EQ(findExecutable(temp.path()), "");  // a folder is not a program
  EXPECT_EQ(findExecutable(""), "");
  EXPECT_FALSE(findExecutable("sh").empty());
}

}  // namespace service_core_process_runner_test
