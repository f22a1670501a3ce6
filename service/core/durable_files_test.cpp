#include "service/core/durable_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace service_core_durable_files_test {

namespace fs = std::filesystem;

TEST(DurableFiles, AFlushSaysWhetherItsFileOrFolderWasThere) {
  const fs::path folder = fs::temp_directory_path() / ("durable_files_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "out.mp4a";
  std::ofstream(file) << "written";

  EXPECT_TRUE(syncFile(file));
  EXPECT_TRUE(syncFolder(folder));
  // A file name given as a folder, and paths that are not there, are not
  // taken as flushed.
  EXPECT_FALSE(syncFolder(file));
  EXPECT_FALSE(syncFile(folder / "missing.mp4a"));
  EXPECT_FALSE(syncFolder(folder / "missing"));
  fs::remove_all(folder);
}

}  // namespace service_core_durable_files_test
