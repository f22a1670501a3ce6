#include "service/session/testing/encode_test_support.h"

#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace service_session_enc_session_post_test {

namespace fs = std::filesystem;

// A stand-in tool: appends its arguments, one per line, and a closing
// "--end" line to `log`, then its environment and the descriptors it holds
// (as `ls -l` lists them, "... N -> target") to `log`.env, then exits with the number in
// `status` (0 when that file is missing), saying so on standard error first.
void writeStandIn(const std::string& path, const std::string& log, const std::string& status) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\n"
                      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n"
                      << "printf -- '--end\\n' >> '" << log << "'\n"
                      << "env >> '" << log << ".env'\n"
                      << "ls -l /proc/$$/fd/ >> '" << log << ".env'\n"
                      << "if [ -f '" << status << "' ]; then\n"
                      << "  printf '\\nstand-in: cannot open %s\\nmore detail\\n' \"$1\" >&2; exit $(cat '" << status
                      << "')\n"
                      << "fi\n"
                      << "exit 0\n";
  ::chmod(path.c_str(), 0700);
}

// A post-action script that records its process id in `pidFile` and then
// sleeps for ten minutes.
void writeSleeper(const std::string& path, const std::string& pidFile) {
  std::ofstream(path) << "#!/bin/sh\necho \"sleeping for $1\"\necho $$ >> '" << pidFile << "'\nexec sleep 600\n";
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

// The recorded calls of a stand-in that runs in the background, once there
// are `count` of them (or after a few seconds).
std::vector<std::vector<std::string>> callsOnceThere(const std::string& log, std::size_t count) {
  for (int i = 0; i < 6000 && calls(log).size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return calls(log);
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
          writeSleeper(paths.postActionsDir + "/sleeps.sh", folder + "/sleepers");
        }) {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    ::setenv("PATH", (standInFolder() + "/bin:" + savedPath_).c_str(), 1);
    // The service asked its mp4box for a version at the start.
    fs::remove(standInFolder() + "/mp4box.log");
  }
  ~PostActions() override {
    // Scripts a test left sleeping end with it.
    std::ifstream sleepers(standInFolder() + "/sleepers");
    for (pid_t pid = 0; sleepers >> pid;)
      if (pid > 0) ::kill(pid, SIGKILL);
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
    const auto group = server->configs.getConfigGroup(server->configs.createConfigGroup(admin), 0);
    group->shared.setABROutZip(zip ? 1 : 0);
    group->shared.setABROutFormat("DASH");
    group->name = "Set";
    auto made = std::make_unique<enc_session>(12, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), 12);
    auto session = asEncSession(server->getSession(12));
    EXPECT_EQ(session->setSourceId(source->srcId), sesErrOk);
    EXPECT_EQ(session->setConfigGroupId(group->id), sesErrOk);
    session->mGroupConfigIds = {group->createConfig()};
    session->mEncoderType = encTypeZu;
    session->mEncodingStatus = sesStatusEncoding;
    session->mRun.useZuEncoder(std::make_unique<v3dencWrapper>(v3dencWrapper::Tables{}));
    session->mOutputs.useFolder(out);
    session->mOutputs.chooseName("Song");
    session->mOutputs.listOutput(0, out, "Song", {out + "/Song.mp4a"}, {out + "/Song.mp4a"});
    session->mCalcSegmentMs = 2000;
    session->mSetup.encChannelCount = 6;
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
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);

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

// After the streaming package the session is known by the set's name, which
// the bundle carries too, in its status answer and its state entry alike.
TEST_F(PostActions, AStreamingPackageNamesTheSessionForItsSet) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  const auto session = zuSession(source, true);
  auto settings = session->mOutputSettings;
  settings.setUseCustomBaseName(0);
  settings.setNameComponents({"ConfigName", "Codec"});
  settings.setNameCompSeparator("_");
  settings.setFileNameSeparatorMask(1);
  session->mOutputSettings = settings;
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
  EXPECT_EQ(session->mOutputs.chosenName(), "Set_VZU-Set");
  const auto zip = calls(standInFolder() + "/zip.log");
  ASSERT_EQ(zip.size(), 1u);
  ASSERT_GE(zip[0].size(), 3u);
  EXPECT_EQ(zip[0][2], out + "/ABR/Set_VZU-Set.zip");
  EXPECT_EQ(session->status().outputName, "Set_VZU-Set");
  juce::DynamicObject entry;
  session->toJson(entry);
  EXPECT_EQ(entry.getProperty("outbasename").toString().toStdString(), "Set_VZU-Set");
}

// A WAV the run could not complete (a full disk) fails the encode it ends;
// a stopped encode keeps what it wrote without an error.
TEST_F(PostActions, AnIncompleteWavFailsTheEncodeUnlessItWasStopped) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  struct Case {
    bool complete;
    enc_session_status status;
    enc_session_error error;
  };
  const Case cases[] = {
      {true, sesStatusEncoding, sesErrOk},
      {false, sesStatusEncoding, sesErrFileWriter},
      {false, sesStatusStopped, sesErrOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "complete " << c.complete << ", status " << sesStatusNumber(c.status));
    static_cast<void>(server->deleteSession(12, false));
    const auto session = zuSession(source, false);
    session->mEncodingStatus = c.status;
    run_end ended;
    ended.began = true;
    ended.exportsComplete = c.complete;
    ASSERT_EQ(session->mOutputs.runPostActions(*source, ended, 0), 0);
    EXPECT_EQ(session->mEncodingError, c.error);
  }
}

TEST_F(PostActions, FailingToolsWarnAndRecordNothing) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  std::ofstream(standInFolder() + "/status") << "1";
  const auto session = zuSession(source, true);
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
  EXPECT_NE(session->mWarnings & sesWarnPostToolFailed, 0u);
  EXPECT_TRUE(session->mFiles.empty());
  // A failed package is not zipped.
  EXPECT_TRUE(calls(standInFolder() + "/zip.log").empty());

  // Each failure is told with the tool's name and the first line of its error:
  // in the status answer's warning text and in the session log.
  const std::vector<std::string> said{"MP4Box: stand-in: cannot open -tags", "MP4Box: stand-in: cannot open -dash"};
  EXPECT_EQ(session->mToolFailures, said);
  {
    std::lock_guard<std::mutex> guard(session->mLock);
    EXPECT_EQ(
        session->warningTexts(),
        (std::vector<std::string>{"A post-encode tool failed; its output is missing: " + said[0] + "; " + said[1]}));
  }
  fs::create_directories(out + "/logs");
  session->mOutputs.writeSessionLog();
  const juce::var log = juce::JSON::parse(juce::String(readText(session->mOutputs.sessionLog())));
  ASSERT_TRUE(log["enc_warn_detail"].isArray()) << readText(session->mOutputs.sessionLog());
  EXPECT_EQ(log["enc_warn_detail"][0].toString().toStdString(), said[0]);
  EXPECT_EQ(log["enc_warn_detail"][1].toString().toStdString(), said[1]);
  // The state keeps them.
  juce::DynamicObject::Ptr saved(new juce::DynamicObject());
  session->toJson(*saved);
  enc_session restored(server.get());
  static_cast<void>(restored.fromJson(juce::var(saved.get())));
  EXPECT_EQ(restored.mToolFailures, said);
}

TEST_F(PostActions, TagValuesCannotAddTagsOfTheirOwn) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  source->setMetadataValue("title", "Intro:cover=/etc/hostname");
  source->setMetadataValue("artist", ":album=x: y");
  const auto session = zuSession(source, false);
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
  const auto mp4box = calls(standInFolder() + "/mp4box.log");
  ASSERT_GE(mp4box.size(), 1u);
  ASSERT_EQ(mp4box[0].size(), 3u);
  EXPECT_EQ(mp4box[0][0], "-tags");
  const std::string& tags = mp4box[0][1];
  // Only the list's own separators remain: key=value pairs joined by ':'.
  const std::string ratio = "\xE2\x88\xB6";
  EXPECT_NE(tags.find("title=Intro" + ratio + "cover=/etc/hostname"), std::string::npos) << tags;
  EXPECT_NE(tags.find("artist=" + ratio + "album=x" + ratio + " y"), std::string::npos) << tags;
  std::size_t separators = 0;
  for (const char c : tags) separators += c == ':' ? 1 : 0;
  std::size_t pairs = 0;
  for (const auto& entry : session->mOutputs.tags()) pairs += entry.getValue().empty() ? 0 : 1;
  EXPECT_EQ(separators + 1, pairs) << tags;
  // No cover tag came in: no call names one.
  for (const auto& call : mp4box)
    for (std::size_t i = 0; i + 1 < call.size(); ++i)
      if (call[i] == "-tags") EXPECT_EQ((":" + call[i + 1]).find(":cover="), std::string::npos) << call[i + 1];
}

TEST_F(PostActions, CommandLinesAndToolErrorsAreLoggedEscaped) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  source->setMetadataValue("title", "one\ntwo \x1b[2J");
  std::ofstream(standInFolder() + "/status") << "1";
  const auto session = zuSession(source, false);
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
  EXPECT_NE(printed.find("title=one\\ntwo \\x1b[2J"), std::string::npos) << printed;
  EXPECT_NE(printed.find("post-encode tool failed : MP4Box: stand-in: cannot open -tags"), std::string::npos)
      << printed;
}

TEST_F(PostActions, ToolsInheritNoSecretAndNoOpenDescriptor) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  ::setenv("VES_INITIAL_PASSWORD", "pw-secret", 1);
  ::setenv("VES_INITIAL_TOKEN", "token-secret", 1);
  // A connection of another client, and a file opened without close-on-exec.
  int sockets[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int file = ::open(userDir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(file, 0);
  const auto session = zuSession(source, true);
  auto settings = session->mOutputSettings;
  settings.setPostAction("post.sh");
  session->mOutputSettings = settings;
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
  callsOnceThere(standInFolder() + "/post.log", 1);
  ::unsetenv("VES_INITIAL_PASSWORD");
  ::unsetenv("VES_INITIAL_TOKEN");
  ::close(file);
  ::close(sockets[0]);
  ::close(sockets[1]);

  for (const char* tool : {"/mp4box.log.env", "/zip.log.env", "/post.log.env"}) {
    for (int i = 0; i < 500 && readText(standInFolder() + tool).find(" -> ") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string seen = readText(standInFolder() + tool);
    EXPECT_NE(seen.find("PATH="), std::string::npos) << tool << "\n" << seen;
    EXPECT_EQ(seen.find("VES_"), std::string::npos) << tool << "\n" << seen;
    EXPECT_EQ(seen.find("secret"), std::string::npos) << tool << "\n" << seen;
    // Nothing the service held open reached the tool: not the other
    // client's connection, not the folder (the shell keeps copies of its own
    // 0 to 2 and its script above 2).
    std::istringstream lines(seen);
    int listed = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      ++listed;
      const std::string target = line.substr(arrow + 4);
      EXPECT_NE(target.rfind("socket:", 0), 0u) << tool << ": " << line;
      EXPECT_NE(target, userDir()) << tool << ": " << line;
    }
    EXPECT_GE(listed, 3) << tool << "\n" << seen;
  }
}

TEST_F(PostActions, AScriptThatNeverEndsHoldsNeitherTheThreadNorTheNextSession) {
  // One encoding thread: the second session waits behind the first.
  server->addEncThread(std::make_unique<enc_thread>(server->sessionQueue, *server));
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 3000, "Song");
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeConvert);
  config->inputSettings.setOutputMultiWav(true);
  config->inputSettings.setOutputMonoWavs(false);
  std::vector<std::shared_ptr<enc_session>> sessions;
  for (const std::int32_t id : {21, 22}) {
    const auto session = addSession(id, source->srcId, config->conf_id);
    auto settings = session->mOutputSettings;
    settings.setPostAction("sleeps.sh");
    static_cast<void>(session->setOutputSettings(settings));
    sessions.push_back(session);
  }
  ASSERT_EQ(server->startSessionWithId(21), 0);
  ASSERT_EQ(server->startSessionWithId(22), 0);
  // Bounded: far below the scripts' ten minutes.
  for (int i = 0; i < 3000 && sessions[1]->mEncodingStatus != sesStatusDone; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const auto& session : sessions) {
    ASSERT_EQ(session->mEncodingStatus, sesStatusDone) << session->mSessionId;
    EXPECT_EQ(session->mWarnings & sesWarnPostToolFailed, 0u);
    // The log is the script's and is listed; the script is still running.
    const std::string log = session->mOutputs.folder() + "/postaction.log";
    EXPECT_TRUE(session->hasFile(log));
    for (int i = 0; i < 6000 && readText(log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readText(log).rfind("sleeping for ", 0), 0u) << readText(log);
  }
  std::ifstream sleepers(standInFolder() + "/sleepers");
  int running = 0;
  for (pid_t pid = 0; sleepers >> pid;) running += ::kill(pid, 0) == 0 ? 1 : 0;
  EXPECT_EQ(running, 2);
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
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
  EXPECT_TRUE(calls(standInFolder() + "/mp4box.log").empty());
  const auto script = callsOnceThere(standInFolder() + "/post.log", 1);
  ASSERT_EQ(script.size(), 1u);
  EXPECT_EQ(script[0], (std::vector<std::string>{out + "/Song.mp4a", "no_video", out, "Song", "6", "48000.000000"}));
  ASSERT_EQ(session->mFiles.size(), 1u);
  EXPECT_EQ(session->mFiles[0]->path, out + "/postaction.log");

  // A script other users may change is never run.
  settings.setPostAction("open.sh");
  session->mOutputSettings = settings;
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
  EXPECT_TRUE(calls(standInFolder() + "/open.log").empty());
  // Without the run flag nothing runs at all.
  settings.setPostAction("post.sh");
  session->mOutputSettings = settings;
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(false), 0), 0);
  EXPECT_EQ(calls(standInFolder() + "/post.log").size(), 1u);
  // No script was started for the MP4 files either: its log was not listed again.
  EXPECT_EQ(session->mFiles.size(), 1u);
}

TEST_F(PostActions, MissingMp4boxWarnsAndTheScriptStillRuns) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  const auto session = zuSession(source, false);
  fs::remove(standInFolder() + "/MP4Box");
  auto settings = session->mOutputSettings;
  settings.setPostAction("post.sh");
  session->mOutputSettings = settings;
  ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
  EXPECT_NE(session->mWarnings & sesWarnNoMp4box, 0u);
  EXPECT_EQ(callsOnceThere(standInFolder() + "/post.log", 1).size(), 1u);
}

// The tool is missed only by a session that has MP4 files for it: one whose
// outputs are no MP4 files (a headphone render) neither warns nor says so.
TEST_F(PostActions, OnlyASessionWithMp4FilesMissesMp4box) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  fs::remove(standInFolder() + "/MP4Box");
  for (const bool mp4 : {true, false}) {
    SCOPED_TRACE(mp4 ? "MP4 outputs" : "no MP4 output");
    static_cast<void>(server->deleteSession(12, false));
    const auto session = zuSession(source, false);
    if (!mp4) session->mOutputs.listOutput(0, session->mOutputs.folders().at(0), "Song", {}, {});
    static_cast<void>(testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    ASSERT_EQ(session->mOutputs.runPostActions(*source, session->mRun.endRun(true), 0), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ((session->mWarnings & sesWarnNoMp4box) != 0, mp4);
    EXPECT_EQ(printed.find("mp4box binary NOT FOUND") != std::string::npos, mp4) << printed;
  }
}

// A gapless album written to a file per track is finished track by track
// when its last frame is encoded: each track's file is tagged with that
// track's own source's tags (its recording code; the album takes the
// artist, and the title and number are those of the album's track at
// hand), in track order, and none twice. An album in one file is finished
// once, from the source of the track at hand: its last.
TEST_F(PostActions, EachTrackOfAnAlbumWithAFilePerTrackIsTaggedFromItsOwnSource) {
  useEncSessions(*server);
  const std::vector<std::string> codes{"QZ-K7A-27-00001", "QZ-K7A-27-00002", "QZ-K7A-27-00003"};
  std::vector<std::shared_ptr<enc_source>> sources;
  std::vector<album_track> tracks;
  std::vector<planned_track> planned;
  for (const std::string& code : codes) {
    sources.push_back(addWavSource(userDir() + "/in/" + code + ".wav", 6, 3000, code));
    ASSERT_TRUE(sources.back());
    sources.back()->setMetadataValue("isrc", code);
    album_track track;
    track.SourceId = sources.back()->srcId;
    tracks.push_back(track);
    planned.push_back({sources.back()->srcId, 3000});
  }
  const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, tracks, admin), 0);
  server->albums.getAlbum(albumId, admin)->setGapless(1);
  const std::int32_t groupId = server->configs.createConfigGroup(admin);
  const auto group = server->configs.getConfigGroup(groupId, admin);
  const auto config = group->getConfig(group->createConfig());
  config->enc_type = encTypeZu;
  config->zuSettings.setEncType("Lossless");
  config->zuSettings.setOutFileType("mp4a");

  const struct {
    const char* what;
    int sameFile;
    std::vector<std::string> taggedCodes;
  } rows[] = {{"a file per track", 0, codes}, {"one file", 1, {codes.back()}}};
  std::int32_t id = 12;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    v3denc_test::log = v3denc_test::engine_log{};
    fs::remove(standInFolder() + "/mp4box.log");
    ASSERT_EQ(server->addSession(std::make_unique<enc_session>(++id, admin, server.get())), id);
    const auto session = asEncSession(server->getSession(id));
    ASSERT_EQ(session->setSourceId(sources[0]->srcId), sesErrOk);
    ASSERT_EQ(session->setConfigGroupId(groupId), sesErrOk);
    session->mGroupConfigIds = {config->conf_id};
    session->mSubTimestamp = "20260909_171840";
    session->mRun.makeZuEncodersWith([] { return std::make_unique<v3dencWrapper>(v3denc_test::fakeTables()); });
    planAlbum(*session, albumId, planned);
    session->mAlbum.outToSameFile = r.sameFile;
    session->mAlbum.gapless = 1;
    ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
    const std::vector<std::string> trackFiles = session->mRun.zuEncoder()->outputs().at(0).trackPaths;
    ASSERT_EQ(trackFiles.size(), r.sameFile != 0 ? 1u : 3u);
    session->mEncodingSubState = enc_session::subStateReady;
    session->mLoudness.calcAdjGain(std::nullopt, false);
    ASSERT_EQ(encodeAlbumFrames(*session), -1) << session->mEncodingError;
    EXPECT_EQ(session->mEncodingError, sesErrOk);

    std::vector<std::string> tagged;
    std::vector<std::string> taggedCodes;
    for (const auto& call : calls(standInFolder() + "/mp4box.log")) {
      if (call.size() != 3 || call[0] != "-tags") continue;
      tagged.push_back(call[2]);
      for (const std::string& code : codes)
        if ((call[1] + ":").find("isrc=" + code + ":") != std::string::npos) taggedCodes.push_back(code);
    }
    EXPECT_EQ(tagged, trackFiles) << readText(standInFolder() + "/mp4box.log");
    EXPECT_EQ(taggedCodes, r.taggedCodes) << readText(standInFolder() + "/mp4box.log");
    EXPECT_FLOAT_EQ(session->mProgress, 100.0f);
  }
}

}  // namespace service_session_enc_session_post_test
