#include "service/core/vse_server.h"

#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/core/temp_folder.h"
#include "service/core/testing/stub_source.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace service_core_vse_server_test {

namespace fs = std::filesystem;

const initial_account server_admin{"admin", "pw", "token-1"};

std::unique_ptr<vse_server> makeServer(const service_paths& paths, std::string* printed = nullptr) {
  testing::internal::CaptureStdout();
  auto server = std::make_unique<vse_server>(paths, user_id_key(std::vector<unsigned char>(32, 3)), server_admin);
  const std::string out = testing::internal::GetCapturedStdout();
  if (printed) *printed = out;
  return server;
}

TEST(VseServer, RecordsPostActionScriptsByFileNameSkippingHiddenOnes) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  fs::create_directories(paths.postActionsDir);
  for (const char* name : {"b.cmd", "a.bat", ".hidden"}) std::ofstream(paths.postActionsDir + "/" + name) << "x";

  const auto server = makeServer(paths);
  std::vector<std::string> names{"kept"};
  server->getPostActionNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.bat", "b.cmd"}));
  EXPECT_EQ(server->getPostActionPath("a.bat"), paths.postActionsDir + "/a.bat");
  EXPECT_EQ(server->getPostActionPath("c.bat"), "");
  EXPECT_EQ(server->getPostActionPath(".hidden"), "");
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The public folder and user folders an older service left open to every
// local account are closed at the start, and what the service creates in
// them afterwards (folders, uploaded files) is its owner's alone, whatever
// mask the process was started with.
TEST(VseServer, ThePublicFolderAndWhatItCreatesThereAreOwnerOnly) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  const mode_t before = ::umask(022);
  fs::create_directories(paths.publicDir + "/usr_0/Sources");
  fs::create_directories(paths.publicDir + "/usr_42");
  std::ofstream(paths.publicDir + "/usr_0/Sources/old.wav") << "x";
  const auto server = makeServer(paths);
  EXPECT_EQ(modeOf(paths.publicDir), 0700u);
  EXPECT_EQ(modeOf(paths.publicDir + "/usr_0"), 0700u);
  EXPECT_EQ(modeOf(paths.publicDir + "/usr_42"), 0700u);

  const auto file = std::make_shared<enc_file>();
  file->usrId = 42;
  file->sourceIds = {3};
  server->fileStore.assignUploadPath(server->paths, file, "take.wav");
  std::FILE* written = std::fopen(file->path.c_str(), "wb");  // as an upload opens it
  ASSERT_NE(written, nullptr);
  std::fclose(written);
  EXPECT_EQ(modeOf(file->path), 0600u);
  EXPECT_EQ(modeOf(fs::path(file->path).parent_path()), 0700u);
  ::umask(before);
}

// A source whose state, the first time it is saved, is built slowly: the
// save waits (a bounded time) until `later` is set.
class slow_source : public stub_source {
 public:
  using stub_source::stub_source;
  void saveState(juce::DynamicObject&) const override {
    if (building.exchange(true)) return;
    for (int i = 0; i < 300 && !later.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    built = true;
  }

  mutable std::atomic<bool> building{false};
  mutable std::atomic<bool> built{false};
  std::atomic<bool> later{false};
};

// Every save builds its text under the lock that writes the file: a save
// whose text was built before a later change and save can no longer be
// written after it, leaving the earlier state in the file.
TEST(VseServer, AStateBuiltEarlierIsNeverWrittenAfterALaterOne) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  const auto server = makeServer(paths);
  server->sources.setSourceMaker(
      [](std::int32_t id, std::int64_t usrId) { return std::make_shared<slow_source>(id, usrId); });
  testing::internal::CaptureStdout();
  const std::int32_t id = server->sources.createSource(users::initialAccountId);
  testing::internal::GetCapturedStdout();
  auto& source = dynamic_cast<slow_source&>(*server->sources.getSource(id, 0));
  source.building = false;
  server->sessionStore.setCounters(1, 0);
  // The first save is slow to build its text; meanwhile the state changes and
  // a second save runs.
  std::thread slow([&server] { static_cast<void>(saveServerState(*server)); });
  while (!source.building.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread quick([&server, &source] {
    server->sessionStore.setCounters(2, 0);
    static_cast<void>(saveServerState(*server));
    source.later = true;
  });
  slow.join();
  quick.join();
  std::ifstream in(paths.stateFilePath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(static_cast<int>(parseJsonDocument(text.str())["NewSessionCntr"]), 2);
}

// A delete saves the state without the lock that orders session starts
// and deletes: deletes that come together then share one write of the
// whole state, where each wrote it in turn (a thousand deletes, a
// thousand documents of a thousand sessions).
TEST(VseServer, ADeleteSavesTheStateWithoutHoldingSessionStarts) {
  temp_folder temp;
  const auto server = makeServer(service_paths::under(temp.path()));
  server->sources.setSourceMaker(
      [](std::int32_t id, std::int64_t usrId) { return std::make_shared<slow_source>(id, usrId); });
  testing::internal::CaptureStdout();
  const std::int32_t sourceId = server->sources.createSource(users::initialAccountId);
  ASSERT_EQ(server->addSession(std::make_unique<service_session>(7, users::initialAccountId)), 7);
  auto& source = dynamic_cast<slow_source&>(*server->sources.getSource(sourceId, 0));
  source.building = false;
  std::thread deleting([&server] { EXPECT_EQ(server->deleteSession(7, false), 0); });
  while (!source.building.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    const auto starts = server->holdSessionStarts();
    EXPECT_FALSE(source.built.load());  // taken while the delete's save was still being built
    EXPECT_EQ(server->getSession(7), nullptr);
  }
  source.later = true;
  deleting.join();
  testing::internal::GetCapturedStdout();
}

TEST(VseServer, StartsWithoutPostActionFolderOrMp4box) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  std::string printed;
  const auto server = makeServer(paths, &printed);

  std::vector<std::string> names;
  server->getPostActionNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(server->isMp4boxAvailable());
  const std::string missing = "\nMP4Box binary NOT FOUND at " + paths.mp4boxPath + "!\n";
  const auto first = printed.find(missing);
  ASSERT_NE(first, std::string::npos) << printed;
  EXPECT_EQ(printed.find(missing, first + 1), std::string::npos);
  EXPECT_NE(printed.find("\nvse_server INTEL\n"), std::string::npos);
}

TEST(VseServer, AFolderAtTheMp4boxPathCountsAsMissing) {
  temp_folder temp;
  auto paths = service_paths::under(temp.path());
  paths.mp4boxPath = temp.path() + "/MP4Box";
  fs::create_directories(paths.mp4boxPath);
  EXPECT_FALSE(makeServer(paths)->isMp4boxAvailable());
}

TEST(VseServer, FindsAnMp4boxStandIn) {
  temp_folder temp;
  auto paths = service_paths::under(temp.path());
  paths.mp4boxPath = temp.path() + "/MP4Box";
  std::ofstream(paths.mp4boxPath) << "#!/bin/sh\necho \"$@\" > \"$0.args\"\n";
  fs::permissions(paths.mp4boxPath, fs::perms::owner_all);
  EXPECT_TRUE(makeServer(paths)->isMp4boxAvailable());
  std::ifstream args(paths.mp4boxPath + ".args");
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, "-version");
}

TEST(VseServer, OnlyTheInitialAccountExistsAtStart) {
  temp_folder temp;
  const auto server = makeServer(service_paths::under(temp.path()));
  EXPECT_EQ(server->users.userCount(), 1u);
  EXPECT_EQ(server->users.findUser("admin", "pw"), 1);
}

TEST(VseServer, StateStartsEmptyWithCountersAtTheirStartValues) {
  temp_folder temp;
  const auto server = makeServer(service_paths::under(temp.path()));
  vse_server& s = *server;
  for (const std::int32_t counter :
       {s.sessionStore.sessionCounter(), s.configStore.configCounter(), s.sourceStore.counter(),
        s.configStore.groupCounter(), s.albumStore.counter(), s.sessionStore.addedCounter(), s.loudnessStd})
    EXPECT_EQ(counter, 0);
  EXPECT_EQ(s.settingsStore.nextOutputSettingsId(), 1);
  // Custom loudness standards are numbered after the 16 built-in ones.
  EXPECT_EQ(s.settingsStore.nextCustomLoudnessStandardId(), 16);
  EXPECT_EQ(s.preview.playerState.snapshot().volumeDb, 0.0f);
  // Nothing plays and no audio device is opened until the player is set up.
  EXPECT_EQ(s.preview.audioDeviceManager, nullptr);
  EXPECT_EQ(s.preview.player.getCurrentSource(), nullptr);
  EXPECT_EQ(s.preview.playerState.snapshot().userId, 0);
  EXPECT_EQ(s.preview.playerState.snapshot().sourceId, 0);
  EXPECT_EQ(s.preview.playerState.snapshot().elementId, 0);
  EXPECT_EQ(s.preview.playerGain.load(), 1.0f);
  EXPECT_TRUE(s.configStore.configCount() == 0 && s.configStore.groupCount() == 0 &&
              s.configStore.draftGroupCount() == 0 && s.configStore.groupEditCount() == 0);
  EXPECT_TRUE(s.settingsStore.empty());
  EXPECT_TRUE(s.folderAliasStore.empty());
  EXPECT_TRUE(s.sessionStore.count() == 0 && s.sessionNames.empty());
  EXPECT_TRUE(s.userSettings.paramUsrDefaultsCopy().empty());
  EXPECT_EQ(s.choosers.chooserOpen, 0);
  EXPECT_EQ(s.choosers.chooserResult, 0);
  EXPECT_TRUE(s.choosers.chooserResults.offered().first.empty());
  EXPECT_TRUE(s.choosers.chooserResults.offered().second.empty() &&
              s.choosers.chooserResults.exportBaseFolder().empty() &&
              s.choosers.chooserResults.encodeRootFolder().empty());
}

TEST(VseServer, ParameterUserDefaultsInsertOrReplace) {
  temp_folder temp;
  const auto server = makeServer(service_paths::under(temp.path()));
  server->userSettings.setParamUsrDefault("Gain", "1");
  server->userSettings.setParamUsrDefault("Gain", "2");
  server->userSettings.setParamUsrDefault("Mode", "x");
  EXPECT_EQ(server->userSettings.paramUsrDefaultsCopy(),
            (std::map<std::string, std::string>{{"Gain", "2"}, {"Mode", "x"}}));
}

}  // namespace service_core_vse_server_test
