#pragma once
// Test helper: where the source tree is at run time.
//
// Tests that read fixtures or run the tree's Python checkers find them here
// rather than through a compile-time path: a unit compiled with an absolute
// path in it misses the compiler cache in every other clone.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vimo::testing {

// The root of the source tree: $VIMO_SOURCE_DIR (CTest sets it), else the
// nearest folder above the test executable that holds the tree's CI script
// (a build folder inside the tree). Empty when neither finds it.
inline const std::string& source_dir() {
  static const std::string dir = [] {
    if (const char* env = std::getenv("VIMO_SOURCE_DIR"); env && *env) return std::string(env);
    std::error_code ec;
    auto at = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    for (at = at.parent_path(); !at.empty(); at = at.parent_path()) {
      if (std::filesystem::exists(at / ".ci" / "run", ec) && std::filesystem::exists(at / "CMakeLists.txt", ec))
        return at.string();
      if (at == at.root_path()) break;
    }
    return std::string();
  }();
  return dir;
}

// `relative` (a path from the tree's root) inside the source tree.
inline std::string source_path(std::string_view relative) {
  std::string path = source_dir();
  path += '/';
  path += relative;
  return path;
}

}  // namespace vimo::testing
