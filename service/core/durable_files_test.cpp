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

// Folders made level by level: the missing ones are made (an existing one is
// as good, a trailing separator too), and a level that is a file fails.
TEST(DurableFiles, FoldersAreMadeLevelByLevelWhereMissing) {
  const fs::path folder = fs::temp_directory_path() / ("durable_folders_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  EXPECT_TRUE(createFoldersDurably(folder / "usr_7" / "Exports" / "Q_1_x" / "logs"));
  EXPECT_TRUE(fs::is_directory(folder / "usr_7" / "Exports" / "Q_1_x" / "logs"));
  EXPECT_TRUE(createFoldersDurably(folder / "usr_7" / "Exports"));
  EXPECT_TRUE(createFoldersDurably((folder / "usr_7" / "Sources").string() + "/"));
  EXPECT_TRUE(fs::is_directory(folder / "usr_7" / "Sources"));
  std::ofstream(folder / "plain") << "x";
  EXPECT_FALSE(createFoldersDurably(folder / "plain" / "below"));
  EXPECT_FALSE(createFoldersDurably(folder / "plain"));
  EXPECT_FALSE(createFoldersDurably(fs::path()));
  fs::remove_all(folder);
}

}  // namespace service_core_durable_files_test
