/*
 * The tests of the dump put the workspace in an inner scope and check after it, because the
 * destructor is what writes the tables. Their files go to a scratch directory named after the
 * running test, or set_dump replaces the writer with a lambda. The other tests keep tracing off
 * and check what the record helpers and setters return and reset.
 */
#include "comp/zu/encoder/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vimo::zu::encoder {
namespace comp_zu_encoder_workspace_test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch directory, relative to the working directory as trace
// directories must be.
struct ScratchDirectory {
  std::string name = "zu_workspace_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
  ~ScratchDirectory() {
    // The error code overload reports failure without throwing, which matters inside a destructor;
    // a directory that was never made is not an error.
    std::error_code ignored;
    std::filesystem::remove_all(name, ignored);
  }
};

TEST(Workspace, TablesAreWrittenAsCsvWhenTheWorkspaceGoes) {
  ScratchDirectory dir;
  {
    Workspace w(nullptr, 0, true);
    ASSERT_TRUE(w.set_output_directory(dir.name + "/deeper"));
    view::TraceRecord* first = trace::new_record(w.view, "a.b");
    trace::put_unsigned(first, "z", 1);
    trace::put_signed(first, "m", -4);
    view::TraceRecord* second = trace::new_record(w.view, "a.b");
    trace::put_text(second, "b", "x");
    trace::put_double(second, "m", 0.5);
    second->index = 17;  // ids are positions, not stored numbers
    trace::new_record(w.view, "empty");
  }
  const auto base = std::filesystem::path(dir.name) / "deeper";
  // The columns are id and then the union of both records' keys in sorted order, with an empty
  // cell where a record lacks the key. Table a.b lands in a.csv, and the second row has id 1
  // although its index was set to 17.
  EXPECT_EQ(read_file(base / "a.csv"), "id,b,m,z\n0,,-4,1\n1,x,0.500000,\n");
  EXPECT_FALSE(std::filesystem::exists(base / "empty.csv.csv"));
}

TEST(Workspace, TracingOffWritesNothing) {
  Workspace w(nullptr, 0, false);
  EXPECT_EQ(trace::new_record(w.view, "encoder"), nullptr);
  EXPECT_EQ(trace::last_record(w.view, "encoder"), nullptr);
  // The cast selects the TraceRecord overload; a bare nullptr would fit the Record one as well.
  trace::put_unsigned(static_cast<view::TraceRecord*>(nullptr), "k", 1);  // no record: nothing
  EXPECT_TRUE(w.view.all_traces().empty());
}

TEST(Workspace, OnlyRelativeTraceDirectoriesInsideTheWorkingDirectory) {
  struct Case {
    const char* directory;
    bool used;
  };
  for (const Case& c :
       {Case{"traces", true}, Case{"a/b/c", true}, Case{"./x", true}, Case{"", false}, Case{"/tmp/traces", false},
        Case{"../up", false}, Case{"a/../../b", false}, Case{"a/..", false}, Case{"..\\up", false}}) {
    Workspace w(nullptr, 0, false);
    EXPECT_EQ(w.set_output_directory(c.directory), c.used) << c.directory;
    EXPECT_EQ(w.output_directory().has_value(), c.used) << c.directory;
  }
}

TEST(Workspace, ARefusedDirectoryWritesNoTable) {
  int dumps = 0;
  {
    Workspace w(nullptr, 0, true);
    w.set_dump([&](const std::string&, const profile::Table&, const std::optional<std::string>&) { ++dumps; });
    EXPECT_FALSE(w.set_output_directory("/etc"));
    // Gives the destructor a table to dump, so that a count of 0 comes from the refusal and not
    // from an empty view.
    trace::new_record(w.view, "encoder");
  }
  EXPECT_EQ(dumps, 0);
}

TEST(Workspace, ADirectoryThatCannotBeMadeDoesNotEndTheTeardown) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.name);
  std::ofstream(dir.name + "/file") << "x";
  {
    Workspace w(nullptr, 0, true);
    // The path check reads only the text, so this one is accepted; the failure comes at teardown,
    // when a directory would have to be made below a regular file. An exception escaping the
    // destructor there would end the program.
    ASSERT_TRUE(w.set_output_directory(dir.name + "/file/below"));
    trace::new_record(w.view, "encoder");
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.name + "/file"));
}

TEST(Workspace, TheDumpComesBeforeAnyStoreIsReleased) {
  std::weak_ptr<void> store;
  bool alive_during_dump = false;
  {
    Workspace w(nullptr, 0, true);
    // Declared after w, so this local reference goes first when the scope ends. During the dump
    // only w.state still owns the object, which makes the weak pointer a true probe of the release
    // order.
    auto object = std::make_shared<int>(1);
    store = object;
    w.state[1] = object;
    w.set_dump([&](const std::string&, const profile::Table&, const std::optional<std::string>&) {
      alive_during_dump = !store.expired();
    });
    trace::new_record(w.view, "encoder");
  }
  EXPECT_TRUE(alive_during_dump);
  EXPECT_TRUE(store.expired());
}

TEST(Workspace, ANewBlockMakesDerivedStreamsStale) {
  Workspace w(nullptr, 0, false);
  // Set by hand, since nothing here derives a stream; set_input has to take both flags back.
  w.input.int_ready = w.input.float_ready = true;
  w.block_lookup[3] = 4;
  vimo_Frames_const_int32_t input{};
  input.channel_count = 3;
  w.set_input(&input);
  EXPECT_EQ(w.input.frames, &input);
  EXPECT_EQ(w.input.channel_count, 3u);
  EXPECT_FALSE(w.input.int_ready || w.input.float_ready);
  EXPECT_FALSE(w.input.silent_input_allowed);
  EXPECT_TRUE(w.block_lookup.empty());
  w.set_input(nullptr);
  EXPECT_EQ(w.input.frames, nullptr);
  EXPECT_TRUE(w.input.silent_input_allowed);
}

}  // namespace comp_zu_encoder_workspace_test
}  // namespace vimo::zu::encoder
