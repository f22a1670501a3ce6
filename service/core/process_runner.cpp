#include "service/core/process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

// What a child keeps of the service's environment: the search path, home,
// user, language, time zone and temporary folder that tools and scripts
// expect, and the desktop session that xdg-open needs. Every other variable
// stays behind, the initial account's password and token among them.
bool isKeptVariable(std::string_view entry) {
  static constexpr std::string_view kept[] = {"PATH",
                                              "HOME",
                                              "USER",
                                              "LOGNAME",
                                              "LANG",
                                              "LANGUAGE",
                                              "TZ",
                                              "TMPDIR",
                                              "SHELL",
                                              "TERM",
                                              "DISPLAY",
                                              "WAYLAND_DISPLAY",
                                              "XAUTHORITY",
                                              "XDG_RUNTIME_DIR",
                                              "DBUS_SESSION_BUS_ADDRESS"};
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = entry.substr(0, equals);
  if (name.starts_with("LC_")) return true;
  return std::find(std::begin(kept), std::end(kept), name) != std::end(kept);
}

// The environment block of a child: pointers into `environ`, null-ended.
std::vector<char*> childEnvironment() {
  std::vector<char*> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (isKeptVariable(*entry)) entries.push_back(*entry);
  entries.push_back(nullptr);
  return entries;
}

// Starts argv[0] with the file actions given, the kept environment and no
// descriptor above 2: whatever the service holds open (other clients'
// connections, files of other sessions) is closed in the child even where
// the descriptor lacks close-on-exec. `detached` puts the child in a session
// of its own, out of reach of the signals of the service's terminal.
int spawnWithCleanState(pid_t& child, std::vector<char*>& argv, posix_spawn_file_actions_t& actions,
                        bool detached = false) {
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (detached) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> environment = childEnvironment();
  const int result = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  return result;
}

std::vector<char*> argumentVector(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts the child with standard input from /dev/null. Its standard output
// and error go to `outputFile` when one is given; otherwise standard output
// goes to `outputFd` and standard error to `errorFd` where those are not -1,
// and are inherited where they are. Returns 0 or the error number.
int spawnChild(const std::vector<std::string>& arguments, const std::string& outputFile, int outputFd, int errorFd,
               pid_t& child, bool detached = false) {
  if (arguments.empty() || arguments.front().empty()) return EINVAL;

  std::vector<char*> argv = argumentVector(arguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    // dup2 clears close-on-exec on the child's copy only.
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  }

  const int result = spawnWithCleanState(child, argv, actions, detached);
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
  const int result = spawnChild(arguments, outputFile, -1, -1, child);
  if (result != 0) return result;
  waitForChild(child);
  return 0;
}

// What a failing tool said is kept up to this size for its first line.
constexpr std::size_t kKeptErrorBytes = 64 * 1024;

// Reads `fd` to its end, keeping at most `maxBytes` in `text` (the rest is
// read and dropped, so that the writer never blocks on a full pipe), and
// passes every block on to `echo` when one is given.
void readAll(int fd, std::string& text, std::size_t maxBytes, std::FILE* echo = nullptr) {
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (echo != nullptr) std::fwrite(block, 1, static_cast<std::size_t>(got), echo);
    const std::size_t room = maxBytes - text.size();
    text.append(block, std::min(room, static_cast<std::size_t>(got)));
  }
  if (echo != nullptr) std::fflush(echo);
}

// The line of a tool's error output that tells what went wrong: the first
// one that says "error" (tools warn first, then fail), else the first one
// that holds more than blanks; without its line end and cut to a length a
// status answer can show.
std::string firstLine(const std::string& text) {
  constexpr std::size_t kMaxLine = 300;
  std::string first;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("error") != std::string::npos) return line.substr(0, kMaxLine);
    if (first.empty()) first = line.substr(0, kMaxLine);
  }
  return first;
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
  const int error = spawnChild(arguments, {}, pipeFds[1], withErrors ? pipeFds[1] : -1, child);
  ::close(pipeFds[1]);
  if (error != 0) {
    ::close(pipeFds[0]);
    return failedToStart(arguments, error);
  }

  // Read to the end even past the limit, so that the child never blocks on a full pipe.
  readAll(pipeFds[0], output, maxBytes);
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
      std::vector<char*> argv = argumentVector(second);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
      if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
      }
      error = spawnWithCleanState(reader, argv, actions);
      posix_spawn_file_actions_destroy(&actions);
    }
  }
  ::close(pipeFds[0]);
  if (error != 0) {
    ::close(pipeFds[1]);
    return failedToStart(second, error);
  }
  error = spawnChild(first, {}, pipeFds[1], pipeFds[1], writer);
  ::close(pipeFds[1]);
  if (error == 0) waitForChild(writer);
  waitForChild(reader);
  if (error != 0) return failedToStart(first, error);
  return outcome::success();
}

outcome runProcessChecked(const std::vector<std::string>& arguments, const std::string& outputFile) {
  pid_t child = 0;
  std::string errors;
  int status = 0;
  if (!outputFile.empty()) {
    const int error = spawnChild(arguments, outputFile, -1, -1, child);
    if (error != 0) return failedToStart(arguments, error);
    status = waitForChild(child);
  } else {
    // Standard error comes through a pipe, so that a failure can say what
    // the tool said; it is passed on to the service's standard error as well.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return failedToStart(arguments, errno);
    const int error = spawnChild(arguments, {}, -1, pipeFds[1], child);
    ::close(pipeFds[1]);
    if (error != 0) {
      ::close(pipeFds[0]);
      return failedToStart(arguments, error);
    }
    readAll(pipeFds[0], errors, kKeptErrorBytes, stderr);
    ::close(pipeFds[0]);
    status = waitForChild(child);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return outcome::success();
  const std::string tool = std::filesystem::path(arguments.front()).filename().string();
  const std::string line = firstLine(errors);
  if (!line.empty()) return outcome::failure(tool + ": " + line);
  const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return outcome::failure(tool + ": " + how);
}

outcome startDetached(const std::vector<std::string>& arguments, const std::string& outputFile) {
  pid_t child = 0;
  const int error = spawnChild(arguments, outputFile, -1, -1, child, true);
  if (error != 0) return failedToStart(arguments, error);
  // Nobody waits for the program: this thread reaps it when it ends, so that
  // it leaves no zombie behind.
  try {
    std::thread([child] { waitForChild(child); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the ended child stays a zombie until the service ends.
  }
  return outcome::success();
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
