/*
 * Checks the process helpers against real programs: small shell scripts written to a temporary
 * folder, and a few system tools. The scripts echo their arguments between brackets, so the
 * captured text shows where each argument began and ended. The remaining cases cover large and
 * empty output, programs that cannot start and a tool path that leads to no executable.
 */
#include "service/sources/media/mp4box_runner.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace service_sources_media_mp4box_runner_test {

namespace fs = std::filesystem;

std::string writeToolScript(const std::string& path, const std::string& body) {
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is run.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(RunCommandCapture, ArgumentsArriveUnchangedAndOnlyStandardOutputIsCaptured) {
  temp_folder temp;
  // This file would appear only if a shell interpreted one of the arguments below as a command.
  const std::string marker = temp.path() + "/pwned";
  const std::string script =
      writeToolScript(temp.path() + "/tool", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\necho noise >&2\n");
  const std::string output =
      runCommandCapture({script, "a b.mp4", "x; touch " + marker, "$(touch " + marker + ")", "'q\"", "*"});
  EXPECT_EQ(output, "[a b.mp4]\n[x; touch " + marker + "]\n[$(touch " + marker + ")]\n['q\"]\n[*]\n");
  EXPECT_FALSE(fs::exists(marker));

  // With errors included, both streams land in the same string, in the order the script wrote
  // them.
  EXPECT_EQ(runCommandCapture({script, "z"}, true), "[z]\nnoise\n");
}

TEST(RunCommandCapture, OutputLongerThanAPipeAndNoOutput) {
  // More than the pipe holds: the reader must drain it while the program runs.
  const std::string output = runCommandCapture({"/bin/sh", "-c",
                                                "i=0; while [ $i -lt 20000 ]; do "
                                                "echo 0123456789; i=$((i+1)); done"});
  // Each line is ten digits and a newline, so 20000 lines make 220000 bytes.
  EXPECT_EQ(output.size(), 20000u * 11u);
  EXPECT_EQ(runCommandCapture({"/bin/true"}), "");
  EXPECT_EQ(runCommandCapture({"/bin/echo", "-n", "two words"}), "two words");
}

TEST(RunCommandCapture, AProgramThatCannotStartGivesEmptyText) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(runCommandCapture({"/no/such/program"}), "");
  // An empty command has no program to name and must also give empty text.
  EXPECT_EQ(runCommandCapture({}), "");
  testing::internal::GetCapturedStderr();
}

TEST(RunMp4Box, RunsTheConfiguredToolWithEachArgumentAsOne) {
  temp_folder temp;
  const std::string tool = writeToolScript(temp.path() + "/MP4Box", "for a in \"$@\"; do printf '<%s>' \"$a\"; done\n");
  EXPECT_EQ(runMp4Box(tool, {"-std", "-diso", temp.path() + "/my video; rm -rf.mp4"}),
            "<-std><-diso><" + temp.path() + "/my video; rm -rf.mp4>");
}

TEST(RunMp4Box, AMissingToolIsReportedAndGivesEmptyText) {
  temp_folder temp;
  fs::create_directories(temp.path() + "/folder");
  // An absent file, a folder, an empty path and a bare name to look up on PATH must all count as
  // not found.
  const std::string paths[] = {temp.path() + "/absent", temp.path() + "/folder", "", "no-such-mp4box-tool"};
  for (const std::string& path : paths) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(runMp4Box(path, {"-version"}), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nmp4box binary NOT FOUND at " + path + "!\n");
  }
}

}  // namespace service_sources_media_mp4box_runner_test
