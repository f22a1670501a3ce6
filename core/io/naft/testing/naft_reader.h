#pragma once
// Test helper: runs the independent Python NAFT reader on a text and returns
// its listing ("path<TAB>key<TAB>value" per leaf, in order).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vimo::naft::testing {

// The system's Python where it is, else whatever "python3" is; empty when
// there is none.
inline std::string python_for_reader() {
  if (std::system("test -x /usr/bin/python3") == 0) return "/usr/bin/python3";
  return std::system("command -v python3 >/dev/null 2>&1") == 0 ? "python3" : "";
}

// Sets `status` to the reader's exit status (0: well-formed and canonical).
// `source_dir` is the tree's root (vimo::testing::source_dir()).
inline std::string read_with_python(const std::string& text, const std::string& python, const std::string& source_dir,
                                    int& status) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("naft_read_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()) + ".txt");
  std::ofstream(path, std::ios::binary) << text;
  const std::string command =
      python + " " + source_dir + "/core/io/naft/testing/naft_read.py " + path.string() + " 2>&1";
  std::string out;
  status = -1;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = ::pclose(pipe);
  }
  std::filesystem::remove(path);
  return out;
}

inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace vimo::naft::testing
