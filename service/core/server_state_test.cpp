#include "service/core/server_state.h"

#include "service/core/temp_folder.h"
#include "service/core/vse_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace service_core_server_state_test {

namespace fs = std::filesystem;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class StateFile : public testing::Test {
 protected:
  StateFile() {
    testing::internal::CaptureStdout();
    server =
        std::make_unique<vse_server>(service_paths::under(temp.path()), user_id_key(std::vector<unsigned char>(32, 3)),
                                     initial_account{"admin", "pw", "token-1"});
    printed();
  }
  ~StateFile() override { testing::internal::GetCapturedStdout(); }

  std::string printed() {
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return out;
  }

  // A change of the state, then its save.
  bool change(const std::string& value) {
    server->userSettings.setParamUsrDefault("Gain", value);
    return saveServerState(*server);
  }

  const std::string& path() const { return server->paths.stateFilePath; }
  std::string spare() const { return path() + ".spare"; }

  temp_folder temp;
  std::unique_ptr<vse_server> server;
};

// Each save writes the whole current document and takes the state file's
// place in one step. A reader that opened the state file before (a restart,
// a backup) reads the document it opened whole, however many saves follow;
// no earlier state, with its password digests, lies beside the file; the
// file is owner-only, also after a state file an older service left open
// to others.
TEST_F(StateFile, AReaderOfAnEarlierStateReadsItWholeAndNoneStaysBehind) {
  ASSERT_TRUE(change("1"));
  fs::permissions(path(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(change("2"));
  const std::string opened = fileText(path());
  const int reader = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(change("3"));
  ASSERT_TRUE(change("4"));
  std::string held;
  char piece[4096];
  for (ssize_t n = 0; (n = ::read(reader, piece, sizeof piece)) > 0;) held.append(piece, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(held, opened);
  EXPECT_NE(held.find("\"2\""), std::string::npos);
  EXPECT_EQ(fileText(path()), serverStateText(*server));
  EXPECT_NE(fileText(path()).find("\"4\""), std::string::npos);
  EXPECT_FALSE(fs::exists(spare()));
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A state file or spare that is a link: the save never writes or empties
// the file it points to, and the state file becomes a file of its own.
TEST_F(StateFile, ASaveNeverWritesThroughALink) {
  ASSERT_TRUE(change("1"));
  const std::string other = temp.path() + "/other.txt";
  writeFile(other, "keep me");
  for (const std::string& link : {spare(), path()}) {
    fs::remove(link);
    fs::create_symlink(other, link);
    ASSERT_TRUE(change(link)) << link;
    EXPECT_EQ(fileText(other), "keep me") << link;
    EXPECT_FALSE(fs::is_symlink(path())) << link;
    EXPECT_EQ(fileText(path()), serverStateText(*server)) << link;
  }
}

// A save that cannot reach the disk says so, in its answer and its line,
// and leaves the file of the last save that worked as it was; the next save
// that can write writes the whole current state.
TEST_F(StateFile, ASaveThatFailsKeepsTheLastFileWhole) {
  struct Case {
    const char* what;
    std::function<void()> block;
    std::function<void()> unblock;
  };
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const Case cases[] = {
      // A folder in the spare's place: no file can be written there (also for root).
      {"spare is a folder",
       [this] {
         fs::remove(spare());
         fs::create_directories(spare() + "/block");
       },
       [this] { fs::remove_all(spare()); }},
      // The disk full: no file may grow beyond half the document (the
      // captured output, a file too, stays far below).
      {"disk full",
       [this] {
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit small{fs::file_size(path()) / 2, RLIM_INFINITY};
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
       },
       [&before] {
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
         std::signal(SIGXFSZ, SIG_DFL);
       }},
      // The folder cannot be written (not for root, whom permissions do not stop).
      {"folder not writable",
       [this] {
         if (::geteuid() != 0)
           fs::permissions(fs::path(path()).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
       },
       [this] { fs::permissions(fs::path(path()).parent_path(), fs::perms::owner_all); }},
  };
  int round = 0;
  for (const Case& c : cases) {
    if (std::string(c.what) == "folder not writable" && ::geteuid() == 0) continue;
    ASSERT_TRUE(change("kept" + std::to_string(round))) << c.what;
    const std::string kept = fileText(path());
    c.block();
    state_save_watch watch;
    EXPECT_FALSE(change("lost" + std::to_string(round))) << c.what;
    EXPECT_TRUE(watch.failed()) << c.what;
    c.unblock();
    EXPECT_NE(printed().find("could not be written"), std::string::npos) << c.what;
    EXPECT_EQ(fileText(path()), kept) << c.what;
    ASSERT_TRUE(saveServerState(*server)) << c.what;
    EXPECT_EQ(fileText(path()), serverStateText(*server)) << c.what;
    EXPECT_NE(fileText(path()).find("lost" + std::to_string(round)), std::string::npos) << c.what;
    ++round;
  }
}

// With no state file yet the first save makes it; a folder that is a file
// makes every save fail with its line.
TEST_F(StateFile, TheFirstSaveMakesTheFileAndAFolderThatIsAFileFailsIt) {
  fs::remove(path());
  fs::remove(spare());
  ASSERT_TRUE(change("first"));
  EXPECT_EQ(fileText(path()), serverStateText(*server));
  EXPECT_FALSE(fs::exists(spare()));

  const fs::path folder = fs::path(path()).parent_path();
  fs::remove_all(folder);
  writeFile(folder.string(), "not a folder");
  EXPECT_FALSE(change("second"));
  EXPECT_NE(printed().find("could not be written"), std::string::npos);
  EXPECT_EQ(fileText(folder.string()), "not a folder");
}

}  // namespace service_core_server_state_test
