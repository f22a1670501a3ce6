/*
 * Exercises the process-wide registry and the per-thread contexts through real files in temporary
 * directories. The registry outlives each test, so every test first installs the configuration it
 * needs, which works only when no record is still open. Records close when their handle is
 * destroyed, so scopes and discarded return values decide the nesting seen in the files. Where
 * threads take part, joins and promises fix the order of events, except in the last test, which
 * lets them race on purpose.
 */
#include "core/io/log/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "core/io/log/level.h"
#include "core/io/log/naft_logger.h"
#include "core/io/log/sink.h"
#include "core/io/testing/temp_dir.h"

namespace vimo::log2 {
namespace core_io_log_context_test {

using vimo::testing::read_file;
using vimo::testing::TempDir;

Attributes filename(const std::string& name) {
  return [name](AttributeLogger& a) { a.put("filename", name); };
}

// The returned handle is discarded, so the record closes within this statement. The thread keeps
// its context afterwards, but idle, and an idle context does not block an installation.
void log_one(const std::string& name) { open_record(name); }

TEST(LogContext, DefaultConfigurationWritesNothing) {
  ASSERT_TRUE(Registry::instance().install(Config{}));
  auto record = open_record("nothing");
  EXPECT_FALSE(record->active());
  EXPECT_EQ(Registry::instance().thread_context().directory(), "");
  // A record without a logger is still tracked as open, and so it still blocks an installation.
  EXPECT_EQ(Registry::instance().thread_context().open_records(), 1u);
}

TEST(LogContext, FileLoggingWritesNestedRecords) {
  TempDir tmp;
  ASSERT_TRUE(enable_file_logging(tmp.path()));
  {
    auto ldc = open_record("ldc");
    ASSERT_TRUE(ldc->active());
    EXPECT_EQ(Registry::instance().thread_context().directory(), tmp.path());
    // Closed before the next statement, so the two records become siblings inside ldc; held in
    // variables, the second would be nested in the first.
    open_record("data", filename("ldc_data.bin"));
    open_record("constraints", filename("ldc_constraints.bin"));
  }
  // With no record open there is no logger to ask, and enable_file_logging leaves the
  // configuration's own directory text empty.
  EXPECT_EQ(Registry::instance().thread_context().directory(), "");
  EXPECT_EQ(read_file(tmp / "logging.naft"),
            "[ldc](level:NotSet)(namespace:){\n"
            "  [data](level:NotSet)(namespace:)(filename:ldc_data.bin)\n"
            "  [constraints](level:NotSet)(namespace:)(filename:ldc_constraints.bin)\n"
            "}\n");
}

TEST(LogContext, ChildrenInheritPathAndLevel) {
  TempDir tmp;
  Config config;
  config.default_logger = Naft::make(std::make_unique<sink::File>(tmp / "run.log"), 1);
  config.path = {"zu", "ldc"};
  config.level = kInfo;
  config.directory = "fallback";
  ASSERT_TRUE(Registry::instance().install(config));
  EXPECT_EQ(Registry::instance().thread_context().directory(), "fallback");
  {
    auto parent = open_record("parent");
    Context& context = *parent->context;
    // Passes path and level explicitly, as for a child opened on its parent's context, instead of
    // letting the context look up its innermost record.
    auto child = context.open("explicit", parent->path, parent->level, {});
    EXPECT_EQ(child->path, (std::vector<std::string>{"zu", "ldc"}));
    EXPECT_EQ(child->level, kInfo);
  }
  EXPECT_EQ(read_file(tmp / "run.log"),
            "[parent](level:Info)(namespace:zu::ldc){\n"
            "  [explicit](level:Info)(namespace:zu::ldc)\n"
            "}\n");
}

TEST(LogContext, EveryThreadGetsItsOwnNumberedFile) {
  TempDir tmp;
  ASSERT_TRUE(enable_file_logging(tmp.path()));
  // The main thread logs first after the installation, so it takes number 0 and the unnumbered
  // file.
  log_one("main");
  // Joining before the next thread starts fixes the order in which numbers are handed out. The
  // thread's context is gone after the join, but the counter does not go back.
  std::thread([] { log_one("first"); }).join();
  std::thread([] { log_one("second"); }).join();
  std::thread([] { log_one("third"); }).join();  // numbers are never reused
  EXPECT_EQ(read_file(tmp / "logging.naft"), "[main](level:NotSet)(namespace:)\n");
  EXPECT_EQ(read_file(tmp / "logging.1.naft"), "[first](level:NotSet)(namespace:)\n");
  EXPECT_EQ(read_file(tmp / "logging.2.naft"), "[second](level:NotSet)(namespace:)\n");
  EXPECT_EQ(read_file(tmp / "logging.3.naft"), "[third](level:NotSet)(namespace:)\n");
}

TEST(LogContext, InstallIsRefusedWhileARecordIsOpenAndKeepsTheLogFile) {
  TempDir first;
  TempDir second;
  ASSERT_TRUE(enable_file_logging(first.path()));
  {
    auto open = open_record("busy");
    EXPECT_FALSE(enable_file_logging(first.path()));  // would empty the file it writes to
    EXPECT_FALSE(enable_file_logging(second.path()));
    EXPECT_FALSE(Registry::instance().install(Config{}));
    // The refusal comes before the configuration is made, so the file sink is not constructed and
    // no file appears.
    EXPECT_FALSE(std::filesystem::exists(second / "logging.naft"));
    // The context must still be usable after three refusals, and the new record must land inside
    // busy.
    open_record("child");
  }
  EXPECT_EQ(read_file(first / "logging.naft"),
            "[busy](level:NotSet)(namespace:){\n  [child](level:NotSet)(namespace:)\n}\n");
}

TEST(LogContext, InstallIsRefusedWhileAnotherThreadHoldsARecord) {
  TempDir tmp;
  ASSERT_TRUE(enable_file_logging(tmp.path()));
  std::promise<void> opened;
  std::promise<void> release;
  std::thread worker([&] {
    auto record = open_record("worker");
    opened.set_value();
    release.get_future().wait();
  });
  // Without this wait the installation could run before the worker has opened its record, and
  // would then succeed.
  opened.get_future().wait();
  EXPECT_FALSE(enable_file_logging(tmp.path()));
  release.set_value();
  // After the join the worker's record is closed and its context released, so nothing blocks the
  // next installation.
  worker.join();
  EXPECT_TRUE(enable_file_logging(tmp.path()));
}

TEST(LogContext, SecondInstallationClosesThreadFilesAndRestartsNumbering) {
  TempDir first;
  TempDir second;
  ASSERT_TRUE(enable_file_logging(first.path()));
  log_one("main");
  std::promise<void> logged;
  std::promise<void> release;
  std::thread worker([&] {
    log_one("before");
    logged.set_value();
    // The worker stays alive with its context idle, so the second installation can retire a
    // context whose thread still runs.
    release.get_future().wait();
  });
  logged.get_future().wait();
  ASSERT_TRUE(enable_file_logging(second.path()));
  // Retiring the worker's context dropped its configuration, although the worker itself has not
  // touched its context since.
  EXPECT_EQ(read_file(first / "logging.1.naft"), "[before](level:NotSet)(namespace:)\n");

  ::testing::internal::CaptureStdout();
  // Released only after the capture has begun, because the message is printed while the worker
  // ends.
  release.set_value();
  worker.join();  // logged before the installation, not after it
  // The installation emptied the registry's list of contexts, so thread_ended_ does not find the
  // worker's context there and prints this line before deleting it.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "logical error\n");

  std::thread([] { log_one("after"); }).join();  // first to log: number 0
  EXPECT_EQ(read_file(second / "logging.naft"), "[after](level:NotSet)(namespace:)\n");
}

TEST(LogContext, DirectoryTextsWithBackslashesOrEmpty) {
  TempDir tmp;
  ASSERT_TRUE(enable_file_logging(tmp.path() + "\\nested\\logs"));
  log_one("x");
  EXPECT_EQ(read_file(tmp / "nested/logs/logging.naft"), "[x](level:NotSet)(namespace:)\n");

  vimo::testing::WorkingDirectory inside(tmp.path());
  // No directory has to be made for "", and appending to an empty base adds no '/', so the file is
  // "logging.naft" relative to the working directory.
  ASSERT_TRUE(enable_file_logging(""));
  log_one("here");
  EXPECT_EQ(read_file(tmp / "logging.naft"), "[here](level:NotSet)(namespace:)\n");
  EXPECT_FALSE(enable_file_logging(tmp / "logging.naft/sub"));  // a file is in the way
}

// Threads log nested records while the main thread keeps installing new file
// configurations: installs are refused or take effect between records, no
// context is freed under a thread, and every file stays well formed.
TEST(LogContext, InstallingWhileOtherThreadsLog) {
  TempDir tmp;
  ASSERT_TRUE(enable_file_logging(tmp / "round0"));
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&stop, t] {
      for (int i = 0; i < 300 && !stop.load(); ++i) {
        auto outer = open_record("outer", [&](AttributeLogger& a) { a.put("thread", t).put("i", i); });
        // Destroyed before outer, in reverse order of declaration; Context::close relies on this,
        // since it removes the last open record.
        auto inner = open_record("inner");
        (void)Registry::instance().thread_context().directory();
      }
    });
  }
  int installed = 0;
  for (int round = 1; round <= 60; ++round) {
    // May be refused at any round. The round's directory is made before the registry is asked, so
    // a refused round leaves an empty directory.
    if (enable_file_logging(tmp / ("round" + std::to_string(round)))) ++installed;
  }
  stop = true;
  for (auto& worker : workers) worker.join();
  // Must succeed, as every worker has been joined and no record is left open.
  ASSERT_TRUE(Registry::instance().install(Config{}));  // closes the last files

  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
    if (!entry.is_regular_file()) continue;
    std::istringstream lines(read_file(entry.path().string()));
    std::string line;
    // Counts open braces: an outer line ending in '{' gives 1, its inner line leaves 1, and the
    // closing '}' returns to 0.
    long depth = 0;
    while (std::getline(lines, line)) {
      const auto first = line.find_first_not_of(' ');
      ASSERT_NE(first, std::string::npos) << entry.path();
      if (line[first] == '}') {
        --depth;
      } else {
        ASSERT_EQ(line[first], '[') << entry.path() << ": " << line;
        if (line.back() == '{') ++depth;
      }
      // Catches a '}' without its opening line, which a check of the final depth alone could miss.
      ASSERT_GE(depth, 0) << entry.path();
    }
    EXPECT_EQ(depth, 0) << entry.path();
  }
  // How many rounds get through depends on timing, so the number is reported and not checked.
  RecordProperty("installed", installed);
}

}  // namespace core_io_log_context_test
}  // namespace vimo::log2
