#pragma once
// Helpers shared by the fuzz targets: readers that only take a file path get
// the input through a scratch file, and a target that finds a broken promise
// stops the run with a message (libFuzzer keeps the input that did it).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "core/io/testing/temp_dir.h"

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

// The one scratch folder of the process, removed at exit.
inline const vimo::testing::TempDir& scratch() {
  static const vimo::testing::TempDir folder;
  return folder;
}

// The file `name` in the scratch folder, holding exactly `size` bytes of `data`.
inline std::string writeScratchFile(const std::string& name, const uint8_t* data, std::size_t size) {
  const std::string file = scratch() / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  check(out.good(), "cannot write the scratch file");
  return file;
}

}  // namespace vimo::fuzz
