#include "service/session/encode_test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A stand-in tool: appends its arguments, one per line, and a closing
// "--end" line to `log`, then exits with the number in `status` (0 when
// that file is missing).
void writeStandIn(const std::string& path, const std::string& log, const std::string& status) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\n"
                      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n"
                      << "printf -- '--end\\n' >> '" << log << "'\n"
                      << "[ -f '" << status << "' ] && exit $(cat '" << status << "')\n"
                      << "exit 0\n";
  ::chmod(path.c_str(), 0700);
}

// The recorded calls of a stand-in, each a list of its arguments.
std::vector<std::vector<std::string>> calls(const std::string& log) {
  std::vector<std::vector<std::string>> result(1);
  std::istringstream in(readText(log));
  for (std::string line; std::getline(in, line);) {
    if (line == "--end")
      result.emplace_back();
    else
      result.back().push_back(line);
  }
  result.pop_back();
  return result;
}

class PostActions : public EncodeTest {
 protected:
  PostActions()
      : EncodeTest(standInFolder() + "/MP4Box", [](const service_paths& paths) {
          const std::string folder = standInFolder();
          writeStandIn(folder + "/MP4Box", folder + "/mp4box.log", folder + "/status");
          writeStandIn(folder + "/bin/zip", folder + "/zip.log", folder + "/status");
          writeStandIn(paths.postActionsDir + "/post.sh", folder + "/post.log", folder + "/post-status");
          writeStandIn(paths.postActionsDir + "/open.sh", folder + "/open.log", folder + "/post-status");
          ::chmod((paths.postActionsDir + "/open.sh").c_str(), 0775);
        }) {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    ::setenv("PATH", (standInFolder() + "/bin:" + savedPath_).c_str(), 1);
    // The service asked its mp4box for a version at the start.
    fs::remove(standInFolder() + "/mp4box.log");
  }
  ~PostActions() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    std::error_code error;
    fs::remove_all(standInFolder(), error);
  }

  static std::string standInFolder() {
    static const std::string folder = [] {
      char pattern[] = "/tmp/ves-standins-XXXXXX";
      return std::string(::mkdtemp(pattern));
    }();
    return folder;
  }

  // A Zu group session whose one MP4 output has been written.
  std::shared_ptr<enc_session> zuSession(const std::shared_ptr<enc_source>& source, bool zip) {
    const auto group = server->getConfigGroup(server->createConfigGroup(admin), 0);
    group->shared.setABROutZip(zip ? 1 : 0);
    group->shared.setABROutFormat("DASH");
    group->name = "Set";
    auto made = std::make_unique<enc_session>(12, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), 12);
    auto session = asEncSession(server->getSession(12));
    EXPECT_EQ(session->setSourceId(source->srcId), 0);
    EXPECT_EQ(session->setConfigGroupId(group->id), 0);
    session->mGroupConfigIds = {group->createConfig()};
    session->mEncoderType = 1;
    session->mEncodingStatus = sesStatusEncoding;
    session->mV3dEncoder = std::make_unique<v3dencWrapper>(v3dencWrapper::Tables{});
    session->mOutFolder = out;
    session->mOutBaseName = "Song";
    session->mTagFiles[0] = {out + "/Song.mp4a"};
    session->mAbrFiles[0] = {out + "/Song.mp4a"};
    session->mOutputFolders[0] = out;
    session->mOutBaseNames[0] = "Song";
    session->mCalcSegmentMs = 2000;
    session->mEncChannelCount = 6;
    fs::create_directories(out);
    std::ofstream(out + "/Song.mp4a") << "mp4";
    return session;
  }

  const std::string out = userDir() + "/Exports/Q_12_t";
  const std::string title = "Say \"hi\" & go $(touch pwned) %PATH% `id`; rm -rf x";

 private:
  std::string savedPath_;
};

TEST_F(PostActions, ToolsGetEachValueAsOneUnchangedArgument) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  source->setMetadataValue("title", title);
  const auto session = zuSession(source, true);
  ASSERT_EQ(session->runPostActions(*source, true, 0), 0);

  const auto mp4box = calls(standInFolder() + "/mp4box.log");
  ASSERT_EQ(mp4box.size(), 2u) << readText(standInFolder() + "/mp4box.log");
  // Tags: one argument of key=value pairs, the file after it.
  ASSERT_EQ(mp4box[0].size(), 3u);
  EXPECT_EQ(mp4box[0][0], "-tags");
  EXPECT_NE((mp4box[0][1] + ":").find("title=" + title + ":"), std::string::npos) << mp4box[0][1];
  EXPECT_NE(mp4box[0][1].find("tracknum=1"), std::string::npos);
  EXPECT_EQ(mp4box[0][2], out + "/Song.mp4a");
  // The package.
  const std::vector<std::string> dash{"-dash",
                                      "2000",
                                      "-profile",
                                      "live",
                                      "-mpd-title",
                                      title,
                                      "-mpd-info-url",
                                      "https://localhost/",
                                      "-out",
                                      out + "/ABR/Song.mpd",
                                      out + "/Song.mp4a#audio"};
  EXPECT_EQ(mp4box[1], dash);
  // The bundle, named after the set, holds the package's files.
  const auto zip = calls(standInFolder() + "/zip.log");
  ASSERT_EQ(zip.size(), 1u);
  ASSERT_GE(zip[0].size(), 3u);
  EXPECT_EQ(zip[0][0], "-m");
  EXPECT_EQ(zip[0][1], "-j");
  EXPECT_EQ(fs::path(zip[0][2]).parent_path().string(), out + "/ABR");
  EXPECT_EQ(fs::path(zip[0][2]).extension().string(), ".zip");
  ASSERT_EQ(session->mFiles.size(), 1u);
  EXPECT_EQ(session->mFiles[0]->path, zip[0][2]);
  EXPECT_EQ(session->mWarnings, 0u);
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FLOAT_EQ(session->mProgress, 100.0f);
}

TEST_F(PostActions, FailingToolsWarnAndRecordNothing) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  std::ofstream(standInFolder() + "/status") << "1";
  const auto session = zuSession(source, true);
  ASSERT_EQ(session->runPostActions(*source, true, 0), 0);
  EXPECT_NE(session->mWarnings & sesWarnPostToolFailed, 0u);
  EXPECT_TRUE(session->mFiles.empty());
  // A failed package is not zipped.
  EXPECT_TRUE(calls(standInFolder() + "/zip.log").empty());
}

TEST_F(PostActions, ScriptRunsPerMp4FileWhenOnlyItsOwnerCanChangeIt) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  const auto session = zuSession(source, false);
  auto settings = session->mOutputSettings;
  settings.setPostAction("post.sh");
  session->mOutputSettings = settings;
  // A stopped session: no tool but the script.
  session->mEncodingStatus = sesStatusStopped;
  ASSERT_EQ(session->runPostActions(*source, true, 0), 0);
  EXPECT_TRUE(calls(standInFolder() + "/mp4box.log").empty());
  const auto script = calls(standInFolder() + "/post.log");
  ASSERT_EQ(script.size(), 1u);
  EXPECT_EQ(script[0], (std::vector<std::string>{out + "/Song.mp4a", "no_video", out, "Song", "6", "48000.000000"}));
  ASSERT_EQ(session->mFiles.size(), 1u);
  EXPECT_EQ(session->mFiles[0]->path, out + "/postaction.log");

  // A script other users may change is never run.
  settings.setPostAction("open.sh");
  session->mOutputSettings = settings;
  ASSERT_EQ(session->runPostActions(*source, true, 0), 0);
  EXPECT_TRUE(calls(standInFolder() + "/open.log").empty());
  // Without the run flag nothing runs at all.
  settings.setPostAction("post.sh");
  session->mOutputSettings = settings;
  ASSERT_EQ(session->runPostActions(*source, false, 0), 0);
  EXPECT_EQ(calls(standInFolder() + "/post.log").size(), 1u);
}

TEST_F(PostActions, MissingMp4boxWarnsAndTheScriptStillRuns) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  const auto session = zuSession(source, false);
  fs::remove(standInFolder() + "/MP4Box");
  auto settings = session->mOutputSettings;
  settings.setPostAction("post.sh");
  session->mOutputSettings = settings;
  ASSERT_EQ(session->runPostActions(*source, true, 0), 0);
  EXPECT_NE(session->mWarnings & sesWarnNoMp4box, 0u);
  EXPECT_EQ(calls(standInFolder() + "/post.log").size(), 1u);
}

}  // namespace
