#include "core/io/fs/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/io/testing/temp_dir.h"

namespace vimo::fs {
namespace core_io_fs_path_test {

TEST(FsPath, AppendPath) {
  const struct {
    std::string base;
    std::string component;
    std::string expected;
  } cases[] = {
      {"", "x", "x"},
      {"dir", "x", "dir/x"},
      {"dir/", "x", "dir/x"},
      {"dir", "/sub\\file.bin", "dir/sub/file.bin"},
      {"C:\\dir", "x", "C:\\dir/x"},  // the base is not normalised
      {"C:\\dir\\", "x", "C:\\dir\\/x"},
      {"dir", "///", "dir/"},
      {"", "/abs", "abs"},
      {"", "logging.naft", "logging.naft"},
  };
  for (const auto& c : cases) {
    std::string base = c.base;
    EXPECT_EQ(&append_path(base, c.component), &base);
    EXPECT_EQ(base, c.expected) << c.base << " + " << c.component;
  }
}

TEST(FsPath, ExtensionAndParent) {
  EXPECT_EQ(extension_position("run.log"), 3u);
  EXPECT_EQ(extension_position("a/b.c/run"), std::nullopt);  // the only '.' is in a folder
  EXPECT_EQ(extension_position(".hidden"), 0u);
  EXPECT_EQ(extension_position("noext"), std::nullopt);
  EXPECT_EQ(extension_position("a.b.c"), 3u);
  EXPECT_EQ(parent_path("a/b/c.txt"), "a/b");
  EXPECT_EQ(parent_path("c.txt"), "");
  EXPECT_EQ(parent_path("/c.txt"), "");
  EXPECT_EQ(parent_path("a\\b/c"), "a/b");
  EXPECT_EQ(parent_path("a\\b\\c"), "");  // only '/' is searched
  EXPECT_EQ(to_forward_slashes("C:\\x\\y"), "C:/x/y");
}

TEST(FsPath, SplitPath) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_path("//a//b/"), (V{"/", "a", "b"}));
  EXPECT_EQ(split_path("a/b"), (V{"a", "b"}));
  EXPECT_EQ(split_path("C:/a"), (V{"C:", "a"}));
  EXPECT_EQ(split_path(""), V{});
  EXPECT_EQ(split_path("/"), V{"/"});
}

TEST(FsPath, EnsureDirectoriesCreatesEveryLevelAndIsRepeatable) {
  vimo::testing::TempDir tmp;
  const std::string deep = tmp / "one/two//three/";
  EXPECT_TRUE(ensure_directories(deep));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "one/two/three"));
  EXPECT_TRUE(ensure_directories(deep));  // again: all exist already
  EXPECT_TRUE(ensure_directories(""));
  EXPECT_TRUE(path_exists(tmp / "one/two"));
  EXPECT_FALSE(path_exists(tmp / "one/missing"));
}

TEST(FsPath, EnsureDirectoriesFailsAndKeepsWhatItMade) {
  vimo::testing::TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  EXPECT_FALSE(ensure_directories(tmp / "file/sub"));  // an existing file counts, its child fails
  const std::string too_long(300, 'n');
  EXPECT_FALSE(ensure_directories(tmp / ("kept/" + too_long)));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "kept"));
}

TEST(FsPath, DriveElementIsNotCreated) {
  // "Q:" is taken as an existing root: only "Q:/a" would be created, which
  // fails here because no such folder exists relative to the working directory.
  ASSERT_FALSE(path_exists("Q:"));
  EXPECT_FALSE(ensure_directories("Q:/vimo_no_such_dir/a"));
  EXPECT_FALSE(path_exists("Q:"));
}

}  // namespace core_io_fs_path_test
}  // namespace vimo::fs
