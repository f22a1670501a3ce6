#include "core/io/log/sink.h"

#include <gtest/gtest.h>

#include "core/io/testing/temp_dir.h"

namespace vimo::log2::sink {
namespace core_io_log_sink_test {

TEST(LogSink, ComposePath) {
  const struct {
    std::string stem, index, extension, expected;
  } cases[] = {
      {"run", "3", "log", "run.3.log"}, {"run", "", "log", "run.log"},
      {"run", "3", "", "run.3"},        {"C:\\logs\\run", "3", "log", "C:/logs/run.3.log"},
      {"", "", "naft", "naft"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_path(c.stem, c.index, c.extension), c.expected);
}

TEST(LogSink, FollowOnFilesAndDirectories) {
  vimo::testing::TempDir tmp;
  File first(tmp / "run.log");
  ASSERT_TRUE(first.good());
  EXPECT_EQ(first.path(), tmp / "run.log");
  EXPECT_EQ(first.directory(), tmp.path());
  auto third = first.next(3);
  EXPECT_EQ(static_cast<File&>(*third).path(), tmp / "run.3.log");
  third->stream() << "x\n";
  third->stream().flush();
  EXPECT_EQ(vimo::testing::read_file(tmp / "run.3.log"), "x\n");

  File dotted_folder(tmp / "a.b");  // becomes stem ".../a" and extension "b"
  EXPECT_EQ(dotted_folder.path(), tmp / "a.b");
  std::filesystem::create_directory(tmp / "d.d");
  File in_dotted(tmp / "d.d/run");  // the only '.' is in a folder: no extension
  EXPECT_EQ(static_cast<File&>(*in_dotted.next(1)).path(), tmp / "d.d/run.1");
}

TEST(LogSink, BackslashesBecomeSlashes) {
  vimo::testing::TempDir tmp;
  File file(tmp.path() + "\\run.log");
  EXPECT_EQ(file.path(), tmp / "run.log");
  EXPECT_TRUE(file.good());
}

TEST(LogSink, BareFileNameHasEmptyDirectoryAndMissingFolderIsNotGood) {
  File missing(std::string("/nonexistent_vimo_dir/x/run.log"));
  EXPECT_FALSE(missing.good());
  EXPECT_EQ(missing.directory(), "/nonexistent_vimo_dir/x");

  vimo::testing::TempDir tmp;
  vimo::testing::WorkingDirectory inside(tmp.path());
  File bare(std::string("run.log"));
  EXPECT_TRUE(bare.good());
  EXPECT_EQ(bare.directory(), "");
}

}  // namespace core_io_log_sink_test
}  // namespace vimo::log2::sink
