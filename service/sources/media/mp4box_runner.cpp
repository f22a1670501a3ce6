#include "service/sources/media/mp4box_runner.h"

#include "service/core/log_text.h"
#include "service/core/process_runner.h"
#include "service/sources/media/iso_dump_parser.h"

#include <cstdio>

std::string runCommandCapture(const std::vector<std::string>& command, bool withErrors) {
  std::string output;
  // The largest output anyone reads is a box dump; more is read and dropped.
  if (!runProcessCapture(command, output, isoDumpMaxBytes, withErrors)) output.clear();
  return output;
}

std::string runMp4Box(const std::string& mp4boxPath, const std::vector<std::string>& arguments, bool withErrors) {
  const std::string tool = findExecutable(mp4boxPath);
  if (tool.empty()) {
    std::printf("\nmp4box binary NOT FOUND at %s!\n", logText(mp4boxPath, logPathBytes).c_str());
    std::fflush(stdout);
    return {};
  }
  std::vector<std::string> command;
  command.reserve(arguments.size() + 1);
  command.push_back(tool);
  command.insert(command.end(), arguments.begin(), arguments.end());
  // Our own buffered lines go out before the tool's, which may share the terminal.
  std::fflush(stdout);
  return runCommandCapture(command, withErrors);
}
