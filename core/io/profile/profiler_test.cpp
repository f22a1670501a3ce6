/*
 * Tests when Profiler dumps its tables and what write_table_csv puts on disk. The dump happens in
 * the destructor, so each Profiler sits in an inner scope and the results are checked after it
 * closes. Some tests replace the dump with a function that records or throws; the default dump is
 * tested with real files.
 */
#include "core/io/profile/profiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "core/io/testing/temp_dir.h"

namespace vimo::profile {
namespace core_io_profile_profiler_test {

using vimo::testing::read_file;
using vimo::testing::TempDir;

struct Call {
  std::string name;
  std::optional<std::string> directory;
};

// The returned function keeps a reference to calls, which must therefore outlive the Profiler.
Profiler::Dump recorder(std::vector<Call>& calls) {
  return [&calls](const std::string& name, const Table&, const std::optional<std::string>& directory) {
    calls.push_back({name, directory});
  };
}

Table one_record() { return Table{{TableRecord{{{"k", "v"}}, 0}}}; }

TEST(ProfileProfiler, DumpsOnlyWhenEnabledWithTables) {
  const struct {
    bool enabled;
    int tables;
    std::size_t calls;
    const char* printed;
  } cases[] = {
      {false, 2, 0, ""},
      {true, 0, 0, ""},
      {true, 2, 2, "Warning: dumping profiling data. This may take a while...\n"},
  };
  for (const auto& c : cases) {
    std::vector<Call> calls;
    ::testing::internal::CaptureStdout();
    {
      Profiler profiler(c.enabled, recorder(calls));
      profiler.output_directory = "out";
      for (int i = 0; i < c.tables; ++i) profiler.tables[std::to_string(i)] = one_record();
    }
    // The warning belongs to the dump: a disabled profiler or one without tables prints nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    ASSERT_EQ(calls.size(), c.calls);
    // Only the directory is compared, since the order of an unordered map is unspecified.
    for (const Call& call : calls) EXPECT_EQ(call.directory, std::optional<std::string>("out"));
  }
}

TEST(ProfileProfiler, AThrowingDumpLosesOnlyItsTable) {
  std::vector<std::string> written;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Profiler profiler(true, [&](const std::string& name, const Table&, const std::optional<std::string>&) {
      if (name == "bad") throw std::runtime_error("create_directories");
      written.push_back(name);
    });
    profiler.tables["bad"] = one_record();
    profiler.tables["good"] = one_record();
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("profiling table bad was not written"), std::string::npos);
  EXPECT_EQ(written, std::vector<std::string>{"good"});
}

TEST(ProfileTable, CsvHasTheUnionOfKeysAndPositions) {
  TempDir tmp;
  Table table;
  table.records.push_back(TableRecord{{{"b", "2"}, {"a", "1"}}, 7});
  table.records.push_back(TableRecord{{{"c", "x"}}, 9});
  EXPECT_EQ(write_table_csv("encoder", table, tmp / "nested/dir"), VIMO_RC_OK);
  // Columns are the sorted union of the keys and a missing key leaves its field empty. The id is
  // the row number, 0 and 1, not the 7 and 9 stored in the records.
  EXPECT_EQ(read_file(tmp / "nested/dir/encoder.csv"), "id,a,b,c\n0,1,2,\n1,,,x\n");
  EXPECT_EQ(write_table_csv("a.b", table, tmp.path()), VIMO_RC_OK);
  // The part of the table name after the dot gives way to the csv extension.
  EXPECT_TRUE(std::filesystem::exists(tmp / "a.csv"));
  // An empty table counts as success but creates no file.
  EXPECT_EQ(write_table_csv("empty", Table{}, tmp.path()), VIMO_RC_OK);
  EXPECT_FALSE(std::filesystem::exists(tmp / "empty.csv"));
}

TEST(ProfileTable, DirectoryFailureIsAReturnCode) {
  TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(write_table_csv("encoder", one_record(), tmp / "file/sub"), VIMO_RC_ERROR);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("create_directories"), std::string::npos);
}

TEST(ProfileTable, DefaultDumpWritesIntoTheOutputDirectory) {
  TempDir tmp;
  {
    Profiler profiler(true);
    profiler.output_directory = tmp / "prof";
    // Capture begins after this line yet before the scope ends, in time for the destructor's
    // warning.
    profiler.tables["agent"] = one_record();
    ::testing::internal::CaptureStdout();
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file(tmp / "prof/agent.csv"), "id,k\n0,v\n");
}

}  // namespace core_io_profile_profiler_test
}  // namespace vimo::profile
