// How an encode ends when its outputs are lost: a session that wrote no
// file, a file writer that fails, a disk that runs out of room, a stop
// before anything was written; and what it shows while it runs. Sessions
// run on the service's own encoding threads.

#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/json/json_text.h"
#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/session/testing/encode_test_support.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

namespace service_session_enc_session_end_test {

namespace fs = std::filesystem;

// Holds the encode on its thread inside the engine's writes (of the fake
// tables) of the given counts, each until released; all are released when
// the hold ends.
class EncodeHold {
 public:
  explicit EncodeHold(std::vector<int> atWrites) : state_(std::make_shared<State>()) {
    v3denc_test::log.onWrite = [state = state_, atWrites](int writes) {
      if (std::find(atWrites.begin(), atWrites.end(), writes) == atWrites.end()) return;
      std::unique_lock<std::mutex> lock(state->mutex);
      state->heldAt = writes;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->releasedUpTo >= writes; });
    };
  }
  ~EncodeHold() { releaseAll(); }
  EncodeHold(const EncodeHold&) = delete;
  EncodeHold& operator=(const EncodeHold&) = delete;

  // True once the encode is held at that write (false if it never got there).
  bool reached(int write) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::minutes(2), [&] { return state_->heldAt == write; });
  }
  void release(int write) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->releasedUpTo = std::max(state_->releasedUpTo, write);
    state_->changed.notify_all();
  }
  void releaseAll() { release(std::numeric_limits<int>::max()); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int heldAt = 0;
    int releasedUpTo = 0;
  };
  std::shared_ptr<State> state_;
};

class SessionEnd : public EncodeTest {
 protected:
  explicit SessionEnd(bool threads = true) {
    useEncSessions(*server);
    if (threads) startEncThreads(*server);
    v3denc_test::log = v3denc_test::engine_log{};
  }

  // Waits until the session has left its encoding thread.
  void waitForItsEnd(const enc_session& session) {
    for (int i = 0;
         i < 120000 && (session.mEncodingStatus == sesStatusQueued || session.mEncodingStatus == sesStatusEncoding ||
                        server->sessionQueue.isQueuedOrStarted(session.mSessionId));
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // A ladder: a group of `count` Zu configs with MP4 outputs.
  std::shared_ptr<enc_session> ladderSession(std::int32_t id, const enc_source& source, int count) {
    const std::int32_t groupId = server->configs.createConfigGroup(admin);
    const auto group = server->configs.getConfigGroup(groupId, admin);
    for (int i = 0; i < count; ++i) {
      const auto config = group->getConfig(group->createConfig());
      config->enc_type = encTypeZu;
      config->zuSettings.setEncType(i == 0 ? "Lossless" : "Lossy");
      config->zuSettings.setEncQuality(i == 1 ? "Low" : "High");
      config->zuSettings.setOutFileType("mp4a");
    }
    auto made = std::make_unique<enc_session>(id, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), id);
    const auto session = asEncSession(server->getSession(id));
    EXPECT_EQ(session->setSourceId(source.srcId), sesErrOk);
    EXPECT_EQ(session->setConfigGroupId(groupId), sesErrOk);
    for (const std::int32_t configId : group->getConfigIds()) session->mGroupConfigIds.insert(configId);
    session->mSubTimestamp = "20260909_171840";
    session->mRun.makeZuEncodersWith([] { return std::make_unique<v3dencWrapper>(v3denc_test::fakeTables()); });
    return session;
  }

  std::shared_ptr<enc_session> zuSession(std::int32_t id, const enc_source& source, const std::string& outFileType) {
    const auto config = addConfig(encTypeZu);
    config->zuSettings.setEncType("Lossless");
    config->zuSettings.setOutFileType(outFileType);
    const auto session = addSession(id, source.srcId, config->conf_id);
    session->mRun.makeZuEncodersWith([] { return std::make_unique<v3dencWrapper>(v3denc_test::fakeTables()); });
    return session;
  }

  // The session's entry in the state file as it is now (void when none).
  juce::var savedSession(std::int32_t id) const {
    const juce::var root = parseJsonDocument(readText(server->paths.stateFilePath));
    if (const auto* sessions = root["sessions"].getArray())
      for (const juce::var& entry : *sessions)
        if (static_cast<int>(entry["ses_id"]) == id) return entry;
    return {};
  }

  static std::vector<std::string> wavsIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
      if (entry.path().extension() == ".wav" || entry.path().extension() == ".mp4a")
        found.push_back(entry.path().string());
    return found;
  }
};

// A session that finishes without having written a single file has failed:
// a conversion asked for neither WAV form runs and ends with the file writer
// error; a Zu config whose output type names no file it can write ("exe",
// with an "EncType" the encoder does not know, read as "Lossless") is
// refused at its start with the codec set-up's error, never a writer's, and
// the refusal names the key and the value (a raw stream after the group's
// first config likewise).
TEST_F(SessionEnd, ASessionThatWritesNoFileFails) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 3000);
  ASSERT_TRUE(source);

  const auto convert = addConfig(encTypeConvert);
  convert->inputSettings.setOutputMultiWav(false);
  convert->inputSettings.setOutputMonoWavs(false);
  const auto converted = addSession(1, source->srcId, convert->conf_id);
  runToEnd(*converted);
  EXPECT_EQ(converted->mEncodingStatus, sesStatusFailed);
  EXPECT_EQ(converted->mEncodingError, sesErrFileWriter);

  const auto config = addConfig(encTypeZu);
  config->zuSettings.setEncType("Ultra");
  config->zuSettings.setOutFileType("exe");
  const auto zu = addSession(2, source->srcId, config->conf_id);
  zu->mRun.makeZuEncodersWith([] { return std::make_unique<v3dencWrapper>(v3denc_test::fakeTables()); });
  EXPECT_NE(server->startSessionWithId(2), 0);
  EXPECT_EQ(zu->mEncodingStatus, sesStatusFailed);
  EXPECT_EQ(zu->mEncodingError, sesErrCodecInit);
  EXPECT_EQ(zu->mErrorReason, "\"OutFileType\" \"exe\" of config " + std::to_string(config->conf_id) +
                                  " gives no output file (it takes \"mp4a\", \"mp4\", \"v3ds\", \"HLS\" or \"frag\")");
  ASSERT_TRUE(zu->mRun.zuEncoder());
  ASSERT_EQ(zu->mRun.zuEncoder()->outputs().size(), 1u);
  EXPECT_EQ(zu->mRun.zuEncoder()->outputs()[0].kind, v3dencWrapper::kindLossless);
  EXPECT_EQ(v3denc_test::log.writes, 0);

  const auto ladder = ladderSession(3, *source, 2);
  const auto group = server->configs.getConfigGroup(ladder->mConfigGroupId, admin);
  for (const std::int32_t id : group->getConfigIds()) group->getConfig(id)->zuSettings.setOutFileType("v3ds");
  EXPECT_NE(server->startSessionWithId(3), 0);
  EXPECT_EQ(ladder->mEncodingError, sesErrCodecInit);
  EXPECT_EQ(ladder->mErrorReason, "\"OutFileType\" \"v3ds\" of config " + std::to_string(group->getConfigIds().back()) +
                                      " gives no output: an encode writes one raw stream, its group's first config's");

  // Set right, the config starts and the refusal is gone.
  config->zuSettings.setOutFileType("mp4a");
  EXPECT_EQ(server->startSessionWithId(2), 0);
  EXPECT_EQ(zu->mErrorReason, "");
  waitForItsEnd(*zu);
  EXPECT_EQ(zu->mEncodingStatus, sesStatusDone) << zu->mEncodingError;
}

// Every name a client may give (up to 1,024 bytes) makes outputs the file
// system takes (255 bytes a file name): the part of a file name taken from
// a name is cut at a character boundary, and names that differ only past
// the cut still give names of their own.
TEST_F(SessionEnd, EveryNameWithinTheBoundEncodesToFileNamesThatFit) {
  std::string accents;
  for (int i = 0; i < 512; ++i) accents += "\xC3\xA9";
  const std::vector<std::string> names = {std::string(300, 'a'), std::string(299, 'a') + "b", accents,
                                          "x" + accents.substr(0, 1022), "Short"};
  std::set<std::string> baseNames;
  std::int32_t id = 0;
  for (const std::string& name : names) {
    const auto source = addWavSource(userDir() + "/in/Song" + std::to_string(id) + ".wav", 2, 3000, name);
    ASSERT_TRUE(source);
    const auto convert = addConfig(encTypeConvert);
    convert->inputSettings.setOutputMonoWavs(true);
    const auto session = addSession(++id, source->srcId, convert->conf_id);
    runToEnd(*session);
    EXPECT_EQ(session->mEncodingStatus, sesStatusDone) << name.size() << " error " << session->mEncodingError;
    ASSERT_FALSE(session->mFiles.empty());
    for (const auto& file : session->mFiles) {
      const std::string fileName = fs::path(file->path).filename().string();
      EXPECT_LE(fileName.size(), 255u) << fileName;
      EXPECT_TRUE(io::swagger::server::model::isWellFormedUtf8(fileName)) << fileName;
      EXPECT_TRUE(fs::is_regular_file(file->path)) << fileName;
    }
    const std::string& base = session->mOutputs.chosenName();
    EXPECT_TRUE(io::swagger::server::model::isWellFormedUtf8(base)) << base;
    if (name == "Short") EXPECT_EQ(base.rfind("Short", 0), 0u) << base;  // a short name is not touched
    EXPECT_TRUE(baseNames.insert(base).second) << base;
  }
}

// "EncSpeed" is the encode's speed so far while it runs, as "Progress" is,
// not only once it has ended.
TEST_F(SessionEnd, TheSpeedIsPublishedWhileTheEncodeRuns) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 10 * 1024);
  ASSERT_TRUE(source);
  const auto session = zuSession(1, *source, "mp4a");
  session->mSpeed = 1;      // a figure of an earlier run
  EncodeHold hold({1, 3});  // in the first and in the third frame
  ASSERT_EQ(server->startSessionWithId(1), 0);
  ASSERT_TRUE(hold.reached(1));
  {
    std::lock_guard<std::mutex> guard(session->mLock);
    EXPECT_EQ(session->mSpeed, 0);  // a new run, no frame done yet
  }
  hold.release(1);
  ASSERT_TRUE(hold.reached(3));
  {
    std::lock_guard<std::mutex> guard(session->mLock);
    EXPECT_EQ(session->mEncodingStatus, sesStatusEncoding);
    EXPECT_GT(session->mSpeed, 1);
    EXPECT_EQ(session->mRun.processedSampleCount(), 2u * static_cast<std::uint64_t>(session->mSetup.frameSize));
  }
  hold.releaseAll();
  waitForItsEnd(*session);
  EXPECT_EQ(session->mEncodingStatus, sesStatusDone) << session->mEncodingError;
  EXPECT_GT(session->mSpeed, 1);
}

// An MP4 file the writer cannot begin, write or complete loses the output:
// the session ends with the file writer error, lists nothing and leaves no
// part of the file behind.
TEST_F(SessionEnd, AFailingMp4WriterFailsTheSessionAndLeavesNoPartialFile) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 5000);
  ASSERT_TRUE(source);
  enum Fault { construct, write, finish };
  std::int32_t id = 10;
  for (const Fault fault : {construct, write, finish}) {
    SCOPED_TRACE(testing::Message() << "fault " << fault);
    v3denc_test::log = v3denc_test::engine_log{};
    v3denc_test::log.refuseWriter = fault == construct;
    v3denc_test::log.failWriterWrite = fault == write ? VIMO_RC_ERROR : VIMO_RC_OK;
    v3denc_test::log.failFinish = fault == finish ? VIMO_RC_ERROR : VIMO_RC_OK;
    const auto session = zuSession(++id, *source, "mp4a");
    runToEnd(*session);
    EXPECT_EQ(session->mEncodingStatus, sesStatusFailed);
    EXPECT_EQ(session->mEncodingError, sesErrFileWriter);
    EXPECT_TRUE(session->mFiles.empty());
    EXPECT_EQ(wavsIn(session->mOutputs.folder()), std::vector<std::string>{});
    // The state saved with the failure lists no file either.
    const juce::var saved = savedSession(session->mSessionId);
    EXPECT_EQ(static_cast<int>(saved["enc_stat"]), sesStatusNumber(sesStatusFailed));
    EXPECT_EQ(saved["files"].size(), 0) << juce::JSON::toString(saved["files"]).toStdString();
  }
  // Without a fault the same road ends done with its file.
  v3denc_test::log = v3denc_test::engine_log{};
  const auto session = zuSession(++id, *source, "mp4a");
  runToEnd(*session);
  EXPECT_EQ(session->mEncodingStatus, sesStatusDone) << session->mEncodingError;
  EXPECT_EQ(session->mFiles.size(), 1u);
}

// Files beyond a size limit cannot grow, as on a full disk: a conversion
// whose WAV runs out of room fails with the file writer error, lists and
// keeps no partial file, and the service encodes the next session as ever.
TEST_F(SessionEnd, AWavExportThatRunsOutOfRoomFailsAndTheServiceGoesOn) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 48000);  // 864 kB of samples
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeConvert);
  config->inputSettings.setOutputMultiWav(true);
  config->inputSettings.setOutputMonoWavs(true);

  const auto full = addSession(1, source->srcId, config->conf_id);
  runToEndWithRoom(*full, 64 * 1024);

  EXPECT_EQ(full->mEncodingStatus, sesStatusFailed);
  EXPECT_EQ(full->mEncodingError, sesErrFileWriter);
  EXPECT_TRUE(full->mFiles.empty());
  EXPECT_EQ(wavsIn(full->mOutputs.folder()), std::vector<std::string>{});

  const auto next = addSession(2, source->srcId, config->conf_id);
  runToEnd(*next);
  EXPECT_EQ(next->mEncodingStatus, sesStatusDone) << next->mEncodingError;
  EXPECT_EQ(next->mFiles.size(), 7u);
}

// An album written track by track that fails in a later track keeps the
// files of the tracks it completed: only the failed track's files go.
TEST_F(SessionEnd, AFailedAlbumTrackKeepsTheFilesOfTheTracksBeforeIt) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 2, 4800);
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeConvert);
  const auto session = addSession(1, source->srcId, config->conf_id);
  std::vector<std::string> paths;
  for (const char* name : {"01 First.wav", "02 Second.wav"}) {
    paths.push_back(userDir() + "/Exports/" + name);
    fs::create_directories(fs::path(paths.back()).parent_path());
    std::ofstream(paths.back()) << "RIFF";
    session->mFiles.push_back(std::make_shared<enc_file>(paths.back()));
    if (session->mFiles.size() == 1) session->mOutputs.keepFinishedFiles(1);  // the first track was complete
  }
  session->mOutputs.dropUnfinished();
  ASSERT_EQ(session->mFiles.size(), 1u);
  EXPECT_EQ(session->mFiles[0]->path, paths[0]);
  EXPECT_TRUE(fs::exists(paths[0]));
  EXPECT_FALSE(fs::exists(paths[1]));
}

// A gapless album written to a file per track reserves every track's file at
// its set-up, the later tracks' as well as the first's. A failure in a track
// keeps the files of the tracks that ended before it, and only those: the
// failed track's file is cut and the later ones hold nothing, so they leave
// the list and the disk. (Once every file listed at the end of the first
// track counted as finished, and a failure later kept them all.) An album
// in one file has no finished part before its end.
TEST_F(SessionEnd, AFailedTrackOfAnAlbumWithAFilePerTrackKeepsOnlyTheEndedTracksFiles) {
  std::vector<std::shared_ptr<enc_source>> sources;
  for (const char* name : {"One", "Two", "Three"}) {
    sources.push_back(addWavSource(userDir() + "/in/" + name + ".wav", 6, 4800, name));
    ASSERT_TRUE(sources.back());
  }
  const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
  std::vector<album_track> tracks;
  std::vector<planned_track> planned;
  for (const auto& source : sources) {
    album_track track;
    track.SourceId = source->srcId;
    tracks.push_back(track);
    planned.push_back({source->srcId, 4800});
  }
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, tracks, admin), 0);
  server->albums.getAlbum(albumId, admin)->setGapless(1);

  // Each track takes five frames of 1,024 (its file ends with it): writes 1
  // to 5 are the first track's, 6 to 10 the second's, 11 to 15 the third's.
  // In one file the album takes fifteen frames of 1,024 as well.
  const struct {
    const char* what;
    int configs;
    int sameFile;
    int failsAfterWrite;  // 0: no failure
    std::size_t kept;     // the tracks whose files stay
  } rows[] = {
      {"fails in the first track", 1, 0, 3, 0},
      {"fails in the second track", 1, 0, 7, 1},
      {"fails in the third track", 1, 0, 13, 2},
      {"runs to its end", 1, 0, 0, 3},
      {"in one file, fails in the third track", 1, 1, 13, 0},
      {"in one file, runs to its end", 1, 1, 0, 1},
      {"a ladder, fails in the second track", 2, 0, 7, 1},
      {"a ladder, fails in the third track", 2, 0, 13, 2},
      {"a ladder, runs to its end", 2, 0, 0, 3},
  };
  std::int32_t id = 30;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    v3denc_test::log = v3denc_test::engine_log{};
    if (r.failsAfterWrite > 0)
      v3denc_test::log.onWrite = [at = r.failsAfterWrite](int writes) {
        if (writes == at) v3denc_test::log.failWrite = VIMO_RC_ERROR;
      };
    const auto session = ladderSession(++id, *sources[0], r.configs);
    planAlbum(*session, albumId, planned);
    session->mAlbum.outToSameFile = r.sameFile;
    session->mAlbum.gapless = 1;
    runToEnd(*session);
    // The writers of all the files were made at the start, in track order,
    // a ladder's configs one after the other within a track.
    const std::vector<std::string> trackFiles = v3denc_test::log.writerPaths;
    const auto configs = static_cast<std::size_t>(r.configs);
    ASSERT_EQ(trackFiles.size(), (r.sameFile != 0 ? 1u : 3u) * configs);
    EXPECT_EQ(session->mEncodingStatus, r.failsAfterWrite == 0 ? sesStatusDone : sesStatusFailed)
        << session->mEncodingError;
    std::vector<std::string> expected;
    for (std::size_t f = 0; f < trackFiles.size(); ++f)
      if (f / configs < r.kept) expected.push_back(trackFiles[f]);
    // The list holds a ladder's files config by config.
    std::vector<std::string> listed;
    for (const auto& file : session->mFiles) listed.push_back(file->path);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (std::size_t f = 0; f < trackFiles.size(); ++f) {
      SCOPED_TRACE(trackFiles[f]);
      const bool kept = f / configs < r.kept;
      EXPECT_EQ(fs::exists(trackFiles[f]), kept);
      std::error_code error;
      if (kept) EXPECT_GT(fs::file_size(trackFiles[f], error), 0u) << error.message();
    }
    // The state saved with the end lists the same files.
    EXPECT_EQ(savedSession(session->mSessionId)["files"].size(), static_cast<int>(expected.size()));
  }
}

// The state is saved as soon as a session begins to encode: a service that
// dies during the encode comes back with the session stopped (never idle,
// as if it had not run), and the output it had only begun is not listed,
// so that no download serves a cut file.
TEST_F(SessionEnd, AnEncodeCutShortByACrashComesBackStoppedWithoutItsBegunOutput) {
  const auto source = addWavSource(userDir() + "/in/Long.wav", 2, 48000);
  ASSERT_TRUE(source);
  const auto session = zuSession(5, *source, "mp4a");
  // Held in its second frame: its MP4 file is begun, the encode not done.
  EncodeHold hold({2});
  ASSERT_EQ(server->startSessionWithId(5), 0);
  ASSERT_TRUE(hold.reached(2));
  // What a crash during the encode would leave: the state file as it is
  // while the session encodes.
  const std::string state = readText(server->paths.stateFilePath);
  ASSERT_NE(state.find("\"enc_stat\": 2"), std::string::npos) << "no state saved while the session encoded";
  ASSERT_FALSE(wavsIn(session->mOutputs.folder()).empty());  // the begun MP4 file
  ASSERT_EQ(server->stopSession(5), 0);
  hold.releaseAll();
  waitForItsEnd(*session);

  vse_server again(service_paths::under(temp.path() + "/again"), user_id_key(std::vector<unsigned char>(32, 3)),
                   initial_account{"admin", "pw", "token-1"});
  useEncSources(again);
  useEncSessions(again);
  again.setShutdownSleep([](std::chrono::milliseconds) {});
  restoreServerStateFrom(again, parseJsonDocument(state));
  const auto restored = asEncSession(again.getSession(5));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->mEncodingStatus, sesStatusStopped);
  EXPECT_TRUE(restored->mFiles.empty());
  EXPECT_EQ(again.getSessionOutputFile(5, -1), nullptr);
}

// What a crash leaves the moment a client sees an encode done (or stopped)
// is the state file saying so, its outputs finished: the restart lists them
// and removes nothing. Seen by a poll that never pauses.
TEST_F(SessionEnd, TheStateSaysAnEncodeEndedBeforeAnyClientSeesItsEnd) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 2, 12000);
  ASSERT_TRUE(source);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "done");
    const std::int32_t id = stop ? 2 : 1;
    const auto session = zuSession(id, *source, "mp4a");
    v3denc_test::log = v3denc_test::engine_log{};
    std::optional<EncodeHold> hold;
    if (stop) hold.emplace(std::vector<int>{3});
    ASSERT_EQ(server->startSessionWithId(id), 0);
    if (stop) {
      ASSERT_TRUE(hold->reached(3));
      ASSERT_EQ(server->stopSession(id), 0);
      hold->releaseAll();
    }
    const enc_session_status end = stop ? sesStatusStopped : sesStatusDone;
    for (int i = 0; i < 100000000 && session->mEncodingStatus != end && session->mEncodingStatus != sesStatusFailed;
         ++i) {
    }
    ASSERT_EQ(session->mEncodingStatus, end);
    const std::string state = readText(server->paths.stateFilePath);
    waitForItsEnd(*session);
    ASSERT_FALSE(session->mFiles.empty());
    const std::string output = session->mFiles.front()->path;
    ASSERT_TRUE(fs::is_regular_file(output));

    vse_server again(service_paths::under(temp.path() + "/again" + std::to_string(id)),
                     user_id_key(std::vector<unsigned char>(32, 3)), initial_account{"admin", "pw", "token-1"});
    useEncSources(again);
    useEncSessions(again);
    again.setShutdownSleep([](std::chrono::milliseconds) {});
    restoreServerStateFrom(again, parseJsonDocument(state));
    const auto restored = asEncSession(again.getSession(id));
    ASSERT_TRUE(restored) << state;
    EXPECT_EQ(restored->mEncodingStatus, end);
    ASSERT_EQ(restored->mFiles.size(), session->mFiles.size()) << state;
    EXPECT_EQ(restored->mFiles.front()->path, output);
    EXPECT_TRUE(fs::is_regular_file(output));
  }
}

// A session that has ended keeps its figures and outputs, not what only a
// running encode needs: frame blocks, engines, exporters and readers are
// given back, and a new start sets them up again.
TEST_F(SessionEnd, AnEndedSessionGivesBackItsWorkingStateAndStartsAgain) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 2, 6000);
  ASSERT_TRUE(source);
  const auto convert = addConfig(encTypeConvert);
  const auto converted = addSession(1, source->srcId, convert->conf_id);
  const auto zu = zuSession(2, *source, "mp4a");
  for (int round = 0; round < 2; ++round) {
    for (const auto& session : {converted, zu}) {
      SCOPED_TRACE(testing::Message() << "session " << session->mSessionId << " round " << round);
      runToEnd(*session);
      ASSERT_EQ(session->mEncodingStatus, sesStatusDone) << session->mEncodingError;
      EXPECT_FALSE(session->mFiles.empty());
      EXPECT_FALSE(session->mRun.holdsWorkingState());
      EXPECT_EQ(session->mRun.passFrameCapacity(), 0);
      EXPECT_FALSE(session->mRun.zuEncoder());
      EXPECT_FALSE(session->mRun.wavExport());
      EXPECT_GT(session->mLoudness.figures().output.getLoudnessTruePeak(), -100.0);  // the figures stay
    }
  }
}

// A stop of a paused session stops it: the output it had begun is finished
// as for any stop, listed, saved, and the session shows stopped.
TEST_F(SessionEnd, APausedSessionStopsWithItsBegunOutputFinished) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 2, 12000);
  ASSERT_TRUE(source);
  const auto session = zuSession(3, *source, "mp4a");
  {
    EncodeHold hold({3});
    ASSERT_EQ(server->startSessionWithId(3), 0);
    ASSERT_TRUE(hold.reached(3));
    ASSERT_EQ(server->pauseSession(3), 0);
  }
  waitForItsEnd(*session);
  ASSERT_EQ(session->mEncodingStatus, sesStatusPaused);
  ASSERT_EQ(session->mFiles.size(), 1u);
  const std::int32_t counter = session->mUpdateCounter;

  ASSERT_EQ(server->stopSession(3), 0);
  for (int i = 0; i < 120000 && session->mEncodingStatus == sesStatusPaused; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(session->mEncodingStatus, sesStatusStopped);
  EXPECT_GT(session->mUpdateCounter, counter);
  ASSERT_EQ(session->mFiles.size(), 1u);
  const std::string output = session->mFiles.front()->path;
  EXPECT_GT(fs::file_size(output), 0u);
  EXPECT_TRUE(server->sessionQueue.stopRequests().empty());
  const juce::var saved = savedSession(3);
  EXPECT_EQ(static_cast<int>(saved["enc_stat"]), sesStatusNumber(sesStatusStopped));
  ASSERT_EQ(saved["files"].size(), 1);
  EXPECT_FALSE(saved["files"][0].hasProperty("stat"));  // finished, not begun
  // A stopped session is not stopped again.
  ASSERT_EQ(server->stopSession(3), 0);
  EXPECT_TRUE(server->sessionQueue.stopRequests().empty());
}

// The thread's first look at a started ladder finds it stopped (a stop 10 ms
// after the start on a busy machine): no frame has run, so no writer was
// made and none of the MP4 files reserved at the set-up exists. The stopped
// session lists none of them, and nothing is downloaded.
class SessionEndBeforeItsThread : public SessionEnd {
 protected:
  SessionEndBeforeItsThread() : SessionEnd(false) {}
};

TEST_F(SessionEndBeforeItsThread, ALadderStoppedBeforeItsFirstFrameListsNoFile) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 5000);
  ASSERT_TRUE(source);
  const auto session = ladderSession(1, *source, 4);
  ASSERT_EQ(server->startSessionWithId(1), 0);
  ASSERT_EQ(session->mFiles.size(), 4u);  // reserved at the set-up
  // As an encoding thread takes it and finds the stop at its first check.
  ASSERT_EQ(server->sessionQueue.nextSessionToStart(), 1);
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(server->stopSession(1), 0);
  std::vector<enc_session_queue::stop_decision> decided;
  EXPECT_EQ(server->sessionQueue.checkForSessionsToStop(1, &decided), 1);
  finishStoppedSessions(*server, decided);

  EXPECT_EQ(session->mEncodingStatus, sesStatusStopped);
  EXPECT_EQ(v3denc_test::log.writes, 0);
  EXPECT_TRUE(session->mFiles.empty());
  EXPECT_EQ(server->getSessionOutputFile(1, -1), nullptr);
  EXPECT_EQ(wavsIn(session->mOutputs.folder()), std::vector<std::string>{});
  EXPECT_EQ(session->mEncodingError, sesErrOk);
}

}  // namespace service_session_enc_session_end_test
