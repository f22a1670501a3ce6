#include "service/core/process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts the child with standard input from /dev/null. Its standard output
// (and error) go to `outputFile` when one is given, else to `captureFd` when
// that is not -1 (standard error as well with `captureErrors`), else they are
// inherited. Returns 0 or the error number.
int spawnChild(const std::vector<std::string>& arguments, const std::string& outputFile, int captureFd,
               bool captureErrors, pid_t& child) {
  if (arguments.empty() || arguments.front().empty()) return EINVAL;

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else if (captureFd >= 0) {
    // dup2 clears close-on-exec on the child's copy only.
    posix_spawn_file_actions_adddup2(&actions, captureFd, STDOUT_FILENO);
    if (captureErrors) posix_spawn_file_actions_adddup2(&actions, captureFd, STDERR_FILENO);
  }

  const int result = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

// The child's wait status.
int waitForChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int spawnAndWait(const std::vector<std::string>& arguments, const std::string& outputFile) {
  pid_t child = 0;
  const int result = spawnChild(arguments, outputFile, -1, false, child);
  if (result != 0) return result;
  waitForChild(child);
  return 0;
}

outcome failedToStart(const std::vector<std::string>& arguments, int error) {
  std::fprintf(stderr, "Failed to execute process. Error: %d\n", error);
  const std::string program = arguments.empty() ? std::string("(no program)") : arguments.front();
  return outcome::failure("cannot start " + program + ": " + std::strerror(error));
}

}  // namespace

outcome runProcess(const std::vector<std::string>& arguments, const std::string& outputFile) {
  const int error = spawnAndWait(arguments, outputFile);
  if (error != 0) return failedToStart(arguments, error);
  return outcome::success();
}

outcome runProcessCapture(const std::vector<std::string>& arguments, std::string& output, std::size_t maxBytes,
                          bool withErrors) {
  output.clear();
  int pipeFds[2];
  // Close-on-exec keeps children started meanwhile by other threads from
  // holding the pipe open, which would delay the end of the output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return failedToStart(arguments, errno);
  pid_t child = 0;
  const int error = spawnChild(arguments, {}, pipeFds[1], withErrors, child);
  ::close(pipeFds[1]);
  if (error != 0) {
    ::close(pipeFds[0]);
    return failedToStart(arguments, error);
  }

  // Read to the end even past the limit, so that the child never blocks on a full pipe.
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(pipeFds[0], block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t room = maxBytes - output.size();
    output.append(block, std::min(room, static_cast<std::size_t>(got)));
  }
  ::close(pipeFds[0]);
  waitForChild(child);
  return outcome::success();
}

outcome runPipeline(const std::vector<std::string>& first, const std::vector<std::string>& second,
                    const std::string& outputFile) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return failedToStart(first, errno);
  pid_t reader = 0;
  pid_t writer = 0;
  // The second program reads the pipe: its standard input replaces /dev/null.
  int error = 0;
  {
    if (second.empty() || second.front().empty()) {
      error = EINVAL;
    } else {
      std::vector<char*> argv;
      for (const std::string& argument : second) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
      if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
      }
      error = ::posix_spawnp(&reader, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
    }
  }
  ::close(pipeFds[0]);
  if (error != 0) {
    ::close(pipeFds[1]);
    return failedToStart(second, error);
  }
  error = spawnChild(first, {}, pipeFds[1], true, writer);
  ::close(pipeFds[1]);
  if (error == 0) waitForChild(writer);
  waitForChild(reader);
  if (error != 0) return failedToStart(first, error);
  return outcome::success();
}

outcome runProcessChecked(const std::vector<std::string>& arguments, const std::string& outputFile) {
  pid_t child = 0;
  const int error = spawnChild(arguments, outputFile, -1, false, child);
  if (error != 0) return failedToStart(arguments, error);
  const int status = waitForChild(child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return outcome::success();
  const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return outcome::failure(arguments.front() + " failed: " + how);
}

void runCommandLine(const std::vector<std::string>& arguments, const std::string& outputFile) {
  // A post action that does not start has been reported on standard error; the encode stands.
  static_cast<void>(runProcess(arguments, outputFile));
}

std::string findExecutable(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : std::string();

  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string folders = path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + program;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}
