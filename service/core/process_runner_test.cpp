#include "service/core/process_runner.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stand-in program that writes each argument it receives on a line of its own.
std::string writeRecorder(const std::string& folder) {
  const std::string path = folder + "/recorder";
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(RunProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  temp_folder temp;
  const std::string recorder = writeRecorder(temp.path());
  const std::vector<std::string> arguments = {
      recorder, "a file name.wav", "quote\"and'single", "$(touch " + temp.path() + "/pwned)", "a;b|c&&d", "*"};
  EXPECT_TRUE(runProcess(arguments));
  EXPECT_EQ(readFile(recorder + ".args"),
            "a file name.wav\nquote\"and'single\n$(touch " + temp.path() + "/pwned)\na;b|c&&d\n*\n");
  EXPECT_FALSE(fs::exists(temp.path() + "/pwned"));
}

TEST(RunProcess, AProgramThatCannotStartIsReportedOnStandardError) {
  temp_folder temp;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{temp.path() + "/missing-program"}, std::vector<std::string>{},
        std::vector<std::string>{"no-such-program-on-path-xyz", "arg"}}) {
    testing::internal::CaptureStderr();
    const outcome started = runProcess(arguments);
    EXPECT_FALSE(started);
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
  EXPECT_EQ(readFile(log), "out\nerr\nout\nerr\n");
}

TEST(RunProcessCapture, KeepsAtMostTheLimitAndStillWaitsForTheEnd) {
  temp_folder temp;
  const std::string script = temp.path() + "/talks";
  // 200 kB, far more than a pipe holds, then a mark that the program ran to its end.
  std::ofstream(script) << "#!/bin/sh\nhead -c 200000 /dev/zero\ntouch \"$0.done\"\n";
  fs::permissions(script, fs::perms::owner_all);
  std::string output = "stale";
  EXPECT_TRUE(runProcessCapture({script}, output, 1000));
  EXPECT_EQ(output, std::string(1000, '\0'));
  EXPECT_TRUE(fs::exists(script + ".done"));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(runProcessCapture({temp.path() + "/absent"}, output));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(output, "");
}

TEST(FindExecutable, LooksOnPathOnlyForBareNames) {
  temp_folder temp;
  const std::string recorder = writeRecorder(temp.path());
  std::ofstream(temp.path() + "/plain") << "not executable";
  EXPECT_EQ(findExecutable(recorder), recorder);
  EXPECT_EQ(findExecutable(temp.path() + "/plain"), "");
  EXPECT_EQ(findExecutable(temp.path()), "");  // a folder is not a program
  EXPECT_EQ(findExecutable(""), "");
  EXPECT_FALSE(findExecutable("sh").empty());
}

}  // namespace
