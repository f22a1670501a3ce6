#pragma once
// Helpers shared by the fuzz targets: readers that only take a file path get
// the input through a scratch file, and a target that finds a broken promise
// stops the run with a message (libFuzzer keeps the input that did it).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vimo::fuzz {

// Reports a broken promise of the reader under test and aborts, so that the
// fuzzer (or the corpus replay) records the input as a failure.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// fail() for two texts that should be equal, showing both.
inline void checkEqual(const std::string& expected, const std::string& actual, const char* what) {
  if (expected == actual) return;
  std::fprintf(stderr, "first:\n%s\nthen:\n%s\n", expected.c_str(), actual.c_str());
  fail(what);
}

inline std::string_view text(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A private folder of this process below the temp folder, removed at exit.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() / ("vimo_fuzz_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The file `name` below the folder, holding exactly `size` bytes of `data`.
  std::string write(const std::string& name, const uint8_t* data, std::size_t size) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    check(out.good(), "cannot write the scratch file");
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// The one scratch folder of the process.
inline const ScratchFolder& scratch() {
  static const ScratchFolder folder;
  return folder;
}

}  // namespace vimo::fuzz
