#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/session/session_vocabulary.h"
#include "service/session/testing/encode_test_support.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

namespace service_session_enc_session_zu_setup_test {

class ZuSetup : public EncodeTest {
 protected:
  ZuSetup() {
    useEncSessions(*server);
    source = addWavSource(userDir() + "/in/Mix.wav", 6, 4800, "Mix");
    groupId = server->configs.createConfigGroup(admin);
    group = server->configs.getConfigGroup(groupId, admin);
  }

  // A Zu (type 1) or headphone (type 3) config of the group.
  std::shared_ptr<enc_config> addGroupConfig(int type, const std::string& coding, const std::string& quality = "") {
    const auto config = group->getConfig(group->createConfig());
    config->enc_type = encoder_type{type};
    config->zuSettings.setEncType(coding);
    config->zuSettings.setEncQuality(quality);
    config->zuSettings.setOutFileType("mp4a");
    return config;
  }

  std::shared_ptr<enc_session> groupSession(std::int32_t id) {
    auto made = std::make_unique<enc_session>(id, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), id);
    const auto session = asEncSession(server->getSession(id));
    EXPECT_EQ(session->setSourceId(source->srcId), sesErrOk);
    EXPECT_EQ(session->setConfigGroupId(groupId), sesErrOk);
    for (const std::int32_t configId : group->getConfigIds()) session->mGroupConfigIds.insert(configId);
    session->mSubTimestamp = "20260909_171840";
    session->mRun.makeZuEncodersWith([] { return std::make_unique<v3dencWrapper>(v3denc_test::fakeTables()); });
    return session;
  }

  std::shared_ptr<enc_source> source;
  std::int32_t groupId = 0;
  std::shared_ptr<configGroup> group;
};

TEST_F(ZuSetup, ALadderOfLossyConfigsGetsItsBitRatesAndOutputs) {
  addGroupConfig(1, "Lossy", "Low");
  addGroupConfig(1, "Lossy", "Medium");
  addGroupConfig(1, "Lossy", "High");
  const auto session = groupSession(1);
  ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
  ASSERT_TRUE(session->mRun.zuEncoder());
  const auto& outputs = session->mRun.zuEncoder()->outputs();
  ASSERT_EQ(outputs.size(), 3u);
  const float expected[] = {320.0f, 448.0f, 640.0f};
  std::set<std::string> paths;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(outputs[i].kind, v3dencWrapper::kindLossy);
    EXPECT_FLOAT_EQ(outputs[i].targetBitRate, expected[i] * 1000.0f);
    EXPECT_EQ(outputs[i].blockSize, 1024);
    EXPECT_EQ(outputs[i].quality, (std::array{encQualityLow, encQualityMedium, encQualityHigh})[i]);
    EXPECT_EQ(outputs[i].mp4Path.substr(outputs[i].mp4Path.size() - 5), ".mp4a");
    paths.insert(outputs[i].mp4Path);
  }
  EXPECT_EQ(paths.size(), 3u);  // every output a file of its own
  EXPECT_EQ(session->mFiles.size(), 3u);
  EXPECT_EQ(session->mCalcSegmentMs > 0, true);
  EXPECT_EQ(session->mSetup.frameSize, 1024);
  EXPECT_EQ(session->mEncoderType, encTypeZu);
}

// A gapless album with a file per track reads each track in whole frames
// (each file ends with its track): the set-up counts the padding of every
// track but the last in the album's length, and reserves a file per track.
// An album in one file, gapless or not, joins its tracks: it is as long as
// they are, and its one file is the one listed. Once a gapless album in one
// file listed a file per track, of which only the first was ever written,
// and an album in one file ran on by the padding of each track.
TEST_F(ZuSetup, AnAlbumInOneFileIsAsLongAsItsTracksAndListsOneFile) {
  addGroupConfig(1, "Lossless");
  const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
  album_track track;
  track.SourceId = source->srcId;
  track.Silence = 0.01f;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {track, track, track}, admin), 0);
  struct row {
    int sameFile;
    int gapless;
    std::int64_t total;
    std::size_t files;
  };
  // 5,280 samples fill six frames of 1,024.
  const row rows[] = {{1, 0, 3 * 5280, 1}, {1, 1, 3 * 5280, 1}, {0, 1, 2 * 6144 + 5280, 3}};
  std::int32_t id = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "same file " << r.sameFile << ", gapless " << r.gapless);
    const auto session = groupSession(id++);
    planAlbum(*session, albumId,
              {{source->srcId, 4800, 0, 480}, {source->srcId, 4800, 0, 480}, {source->srcId, 4800, 0, 480}});
    session->mAlbum.outToSameFile = r.sameFile;
    session->mAlbum.gapless = r.gapless;
    ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
    ASSERT_EQ(session->mSetup.frameSize, 1024);
    EXPECT_EQ(session->mAlbum.totalSamples, r.total);
    if (r.sameFile != 0) EXPECT_FLOAT_EQ(session->mDurationSec, 3 * 5280 / 48000.0f);
    EXPECT_EQ(session->mFiles.size(), r.files);
    ASSERT_EQ(session->mRun.zuEncoder()->outputs().size(), 1u);
    EXPECT_EQ(session->mRun.zuEncoder()->outputs()[0].trackPaths.size(), r.files);
    std::set<std::string> listed;
    for (const auto& file : session->mFiles) listed.insert(file->path);
    EXPECT_EQ(listed.size(), r.files);
    EXPECT_EQ(listed.count(session->mRun.zuEncoder()->outputs()[0].mp4Path), 1u);
  }
}

// An album in one file hands the encoder its tracks and their silences
// back to back, sample for sample, gapless or not: no track's frame padding
// lies between them, and only the album's last frame is padded. Once each
// track's last frame reached the encoder whole, and the file held up to a
// frame of zeros of its own at every join.
TEST_F(ZuSetup, AnAlbumInOneFileHandsTheEncoderItsTracksBackToBack) {
  addGroupConfig(1, "Lossless");
  // A first track of a frame and a part, or shorter than a frame (the
  // encoder's first frame then holds both tracks).
  const auto longer = addWavSource(userDir() + "/in/One.wav", 6, 3001, "One");
  const auto shorter = addWavSource(userDir() + "/in/Short.wav", 6, 700, "Short");
  const auto second = addWavSource(userDir() + "/in/Two.wav", 6, 2500, "Two");
  ASSERT_TRUE(longer && shorter && second);
  const auto two = readWav(userDir() + "/in/Two.wav");
  struct row {
    int gapless;
    float silence;  // after each track, in seconds
    bool shortFirst;
  };
  std::int32_t id = 1;
  for (const row r :
       {row{1, 0.0f, false}, row{0, 0.0f, false}, row{1, 0.01f, false}, row{0, 0.01f, false}, row{1, 0.0f, true}}) {
    SCOPED_TRACE(testing::Message() << "gapless " << r.gapless << ", silence " << r.silence << ", short "
                                    << r.shortFirst);
    v3denc_test::log = v3denc_test::engine_log{};
    const auto& first = r.shortFirst ? shorter : longer;
    const auto one = readWav(userDir() + (r.shortFirst ? "/in/Short.wav" : "/in/One.wav"));
    const auto length = static_cast<std::int64_t>(one[0].size());
    const std::int32_t albumId = server->albums.createAlbum(admin, "Album" + std::to_string(id));
    album_track a;
    a.SourceId = first->srcId;
    a.Silence = r.silence;
    album_track b;
    b.SourceId = second->srcId;
    b.Silence = r.silence;
    ASSERT_EQ(server->albums.setAlbumTracks(albumId, {a, b}, admin), 0);
    const auto silence = static_cast<std::int64_t>(r.silence * 48000.0f);
    const auto session = groupSession(id++);
    planAlbum(*session, albumId, {{first->srcId, length, 0, silence}, {second->srcId, 2500, 0, silence}});
    session->mAlbum.gapless = r.gapless;
    // The session runs twice, as one started again after its end: the
    // second run begins the join anew.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      v3denc_test::log = v3denc_test::engine_log{};
      session->mAlbum.trackNr = 0;
      ASSERT_EQ(session->setSourceId(first->srcId), sesErrOk);
      ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
      ASSERT_EQ(session->mSetup.frameSize, 1024);
      session->mEncodingSubState = enc_session::subStateReady;
      session->mLoudness.calcAdjGain(std::nullopt, false);
      ASSERT_EQ(encodeAlbumFrames(*session), -1) << session->mEncodingError;
      EXPECT_EQ(session->mEncodingError, sesErrOk);
      EXPECT_FLOAT_EQ(session->mProgress, 100.0f);
      EXPECT_EQ(session->mEncodingSubState.load(), enc_session::subStateLastFrameRead);

      const std::int64_t total = length + 2500 + 2 * silence;
      const std::int64_t frames = (total + 1023) / 1024;
      EXPECT_EQ(v3denc_test::log.writes, frames);
      EXPECT_EQ(v3denc_test::log.initializations, 1);
      // Each pulled channel is one source channel (of its own signal)
      // through both tracks.
      std::set<std::size_t> matched;
      for (const auto& pulled : v3denc_test::log.pulled) {
        for (std::size_t k = 0; k < one.size(); ++k) {
          std::vector<std::int32_t> want;
          for (const auto* track : {&one, &two}) {
            for (const float v : (*track)[k]) want.push_back(static_cast<std::int32_t>(std::lrint(v * 8388608.0f)));
            want.insert(want.end(), static_cast<std::size_t>(silence), 0);
          }
          want.resize(static_cast<std::size_t>(frames * 1024), 0);
          if (pulled == want) matched.insert(k);
        }
      }
      EXPECT_EQ(matched.size(), 2u);
    }
  }
}

// An album in one file of sources that carry an earlier-codec stream: the
// tracks reach the encoder back to back, sample for sample, as any album's
// do; the album's padded last frame holds an incomplete block of the
// stream and is not given to the encoder, as a single source's partial
// last frame is not.
TEST_F(ZuSetup, AnAlbumInOneFileOfCarriedStreamsLeavesOutOnlyItsPaddedLastFrame) {
  addGroupConfig(1, "Lossless");
  const auto first = addWavSource(userDir() + "/in/One.wav", 6, 3001, "One");
  const auto second = addWavSource(userDir() + "/in/Two.wav", 6, 2500, "Two");
  ASSERT_TRUE(first && second);
  const auto one = readWav(userDir() + "/in/One.wav");
  const auto two = readWav(userDir() + "/in/Two.wav");
  const std::int32_t albumId = server->albums.createAlbum(admin, "Carried");
  album_track a;
  a.SourceId = first->srcId;
  album_track b;
  b.SourceId = second->srcId;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {a, b}, admin), 0);
  // Without a carried stream every frame is encoded, the last one padded.
  for (const bool carried : {false, true}) {
    SCOPED_TRACE(carried);
    for (const auto& source : {first, second}) source->detectedLayout = carried ? layoutSurround5_1 : layoutUnset;
    v3denc_test::log = v3denc_test::engine_log{};
    const auto session = groupSession(carried ? 2 : 1);
    planAlbum(*session, albumId, {{first->srcId, 3001}, {second->srcId, 2500}});
    session->mAlbum.gapless = 1;
    ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
    ASSERT_EQ(session->mSetup.frameSize, 1024);
    session->mEncodingSubState = enc_session::subStateReady;
    session->mLoudness.calcAdjGain(std::nullopt, false);
    ASSERT_EQ(encodeAlbumFrames(*session), -1) << session->mEncodingError;
    EXPECT_EQ(session->mEncodingError, sesErrOk);
    EXPECT_EQ(session->mEncodingSubState.load(), enc_session::subStateLastFrameRead);
    const std::int64_t frames = carried ? 5 : 6;
    EXPECT_EQ(v3denc_test::log.writes, frames);
    std::set<std::size_t> matched;
    for (const auto& pulled : v3denc_test::log.pulled) {
      for (std::size_t k = 0; k < one.size(); ++k) {
        std::vector<std::int32_t> want;
        for (const auto* track : {&one, &two})
          for (const float v : (*track)[k]) want.push_back(static_cast<std::int32_t>(std::lrint(v * 8388608.0f)));
        want.resize(static_cast<std::size_t>(frames * 1024), 0);
        if (pulled == want) matched.insert(k);
      }
    }
    EXPECT_EQ(matched.size(), 2u);
  }
  for (const auto& source : {first, second}) source->detectedLayout = layoutUnset;
}

TEST_F(ZuSetup, TheAdapterFlagsFollowTheGroup) {
  // What the set-up leaves in the adapter's write-MP4, binaural-off and
  // original-rate fields, for a source at 48 or 96 kHz.
  struct Case {
    double rate;
    std::vector<std::string> codings;  // "HP" is a headphone config
    std::string outFileType;
    std::string headphoneSetting;
    int forceRate;
    bool writeMp4;
    bool binauralOff;
    std::int32_t originalRate;
  };
  const Case cases[] = {
      {48000.0, {"Lossless"}, "mp4a", "", 1, true, true, 0},
      {48000.0, {"Lossless"}, "mp4a", "Custom", 1, true, false, 0},
      {48000.0, {"Lossless"}, "mp4a", "Default", 1, true, true, 0},
      {48000.0, {"HP"}, "mp4a", "", 1, false, true, 0},
      {48000.0, {"Lossless"}, "v3ds", "", 1, false, true, 0},
      {96000.0, {"Lossy", "Lossless"}, "mp4a", "", 1, true, true, 96000},
      {96000.0, {"Lossy", "Lossless"}, "mp4a", "", 0, true, true, 0},
      {96000.0, {"Lossy"}, "mp4a", "", 1, true, true, 0},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.codings.front() << " " << c.outFileType << " '"
                                    << c.headphoneSetting << "' force " << c.forceRate);
    source = addWavSource(userDir() + "/in/Rate" + std::to_string(id) + ".wav", 6, 4800, "Rate", c.rate);
    groupId = server->configs.createConfigGroup(admin);
    group = server->configs.getConfigGroup(groupId, admin);
    group->shared.setHeadphoneSetting(c.headphoneSetting);
    group->shared.setMP4forceSR(c.forceRate);
    for (const auto& coding : c.codings) {
      if (coding == "HP")
        addGroupConfig(3, "");
      else
        addGroupConfig(1, coding, "Low")->zuSettings.setOutFileType(c.outFileType);
    }
    const auto session = groupSession(id++);
    ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
    EXPECT_EQ(session->mSetup.engine.writeMp4, c.writeMp4);
    EXPECT_EQ(session->mSetup.engine.binauralOff, c.binauralOff);
    EXPECT_EQ(session->mSetup.engine.originalSampleRate, c.originalRate);
    session->mRun.stopExporters();
  }
}

TEST_F(ZuSetup, EveryConfigOfALadderWritesAFileOrTheSessionIsRefused) {
  // One encode writes one raw stream, for the group's first config; a raw
  // stream asked for by a later config would be written nowhere. The
  // refusal names the value and the config (the last one in each case).
  struct Case {
    std::vector<std::string> outFileTypes;
    enc_session_error error;
  };
  const Case cases[] = {
      {{"mp4a", "v3ds"}, sesErrCodecInit},
      {{"mp4a", "mp4a", "v3ds"}, sesErrCodecInit},
      {{"mp4a", "nothing"}, sesErrCodecInit},
      {{"v3ds", "mp4a"}, sesErrOk},
      {{"mp4a", "HLS"}, sesErrOk},
      {{"mp4a", "frag"}, sesErrOk},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outFileTypes.back() << " after " << c.outFileTypes.front());
    groupId = server->configs.createConfigGroup(admin);
    group = server->configs.getConfigGroup(groupId, admin);
    for (const auto& type : c.outFileTypes) addGroupConfig(1, "Lossless")->zuSettings.setOutFileType(type);
    const auto session = groupSession(id++);
    EXPECT_EQ(session->prepare(), sesErrNumber(c.error));
    EXPECT_EQ(session->mEncodingError, c.error);
    const std::string named = "\"OutFileType\" \"" + c.outFileTypes.back() + "\" of config " +
                              std::to_string(group->getConfigIds().back()) + " gives no output";
    EXPECT_EQ(session->mErrorReason.rfind(named, 0) == 0, c.error != sesErrOk) << session->mErrorReason;
    session->mRun.stopExporters();
  }
}

TEST_F(ZuSetup, ASecondHeadphoneConfigIsSkippedWithAWarning) {
  // Two headphone configs: one headphone output and warning 8.
  addGroupConfig(3, "");
  addGroupConfig(3, "");
  const auto session = groupSession(1);
  ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
  EXPECT_EQ(session->mRun.zuEncoder()->outputs().size(), 1u);
  EXPECT_EQ(session->mRun.zuEncoder()->outputs()[0].kind, v3dencWrapper::kindHeadphones);
  EXPECT_NE(session->mWarnings & sesWarnOneHeadphoneConfig, 0u);
  ASSERT_TRUE(session->mRun.wavExport());  // the headphone WAV
  session->mRun.stopExporters();
}

// Each output is named, and the session typed, by its own config: a group
// that ends with a headphone config is set up as a headphone session, one
// that ends with a Zu config as a Zu session.
TEST_F(ZuSetup, TheSessionTakesTheTypeOfTheLastConfigSetUp) {
  addGroupConfig(1, "Lossy", "Medium");
  addGroupConfig(3, "");
  const auto session = groupSession(1);
  session->mEncoderType = encTypeVimoCodec;
  ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
  ASSERT_EQ(session->mRun.zuEncoder()->outputs().size(), 2u);
  EXPECT_EQ(session->mEncoderType, encTypeHeadphone);
  session->mRun.stopExporters();
}

// The name a Zu set-up leaves the session known by, in its status answer
// and its state entry alike: its own name, kept, once the set-up succeeds;
// without one, or when a later output refuses the set-up, the name of the
// last output it named (the refused session still shows it).
TEST_F(ZuSetup, TheSessionIsKnownByTheNameItsSetUpLeft) {
  struct Case {
    std::string own;
    const char* lastFileType;
    enc_session_error error;
    bool keepsOwn;
  };
  const Case cases[] = {
      {"", "mp4a", sesErrOk, false},
      {"Take", "mp4a", sesErrOk, true},
      {"", "v3ds", sesErrCodecInit, false},
      {"Take", "v3ds", sesErrCodecInit, false},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "own \"" << c.own << "\", last " << c.lastFileType);
    groupId = server->configs.createConfigGroup(admin);
    group = server->configs.getConfigGroup(groupId, admin);
    addGroupConfig(1, "Lossless")->conf_name = "Hi";
    const auto last = addGroupConfig(1, "Lossless");
    last->conf_name = "Lo";
    last->zuSettings.setOutFileType(c.lastFileType);
    const auto session = groupSession(id++);
    io::swagger::server::model::Output_settings settings;
    settings.setUseCustomBaseName(0);
    settings.setNameComponents({"SrcName", "ConfigName"});
    settings.setNameCompSeparator("_");
    settings.setFileNameSeparatorMask(1);
    static_cast<void>(session->setOutputSettings(settings));
    session->mOutputs.chooseName(c.own);
    EXPECT_EQ(session->prepare(), sesErrNumber(c.error));
    const auto lastNaming = session->mOutputs.namingInputs(last->conf_id, session->mSubTimestamp, -1);
    ASSERT_TRUE(lastNaming);
    const std::string expected = c.keepsOwn ? c.own : outputBaseName(*lastNaming);
    EXPECT_EQ(session->mOutputs.chosenName(), expected);
    EXPECT_EQ(session->status().outputName, expected);
    juce::DynamicObject entry;
    session->toJson(entry);
    EXPECT_EQ(entry.getProperty("outbasename").toString().toStdString(), expected);
    session->mRun.stopExporters();
  }
}

// The headphone pair as it is written: values beyond the 24-bit range
// (where the engine's render went over full scale) are written capped at
// full scale and reach the clip count and warning 8192 with their number;
// values at full scale itself (a render normalised to it) are no clip. A
// headphone session's output true peak is the written pair's; a session
// that also writes a Zu stream keeps the figures of its encoder input. A
// new set-up forgets the earlier render.
TEST_F(ZuSetup, TheHeadphoneFeedCountsTheClipsOfTheWrittenPairAndMetersIt) {
  constexpr std::int32_t kFull = 8388607, kLowest = -8388608;
  std::vector<std::int32_t> left(1024), right(1024);
  for (std::size_t k = 0; k < 1024; ++k) {
    left[k] = static_cast<std::int32_t>(std::lround(2000000.0 * std::sin(0.01 * static_cast<double>(k))));
    right[k] = -left[k] / 2;
  }
  for (std::size_t k = 100; k < 110; ++k) left[k] = kFull + 1 + static_cast<std::int32_t>(k);
  for (std::size_t k = 400; k < 405; ++k) left[k] = kLowest - 1;
  for (std::size_t k = 600; k < 603; ++k) left[k] = kFull;  // at full scale, not over it: not clipped
  for (std::size_t k = 650; k < 652; ++k) right[k] = kLowest;
  right[700] = std::numeric_limits<std::int32_t>::min();
  right[701] = std::numeric_limits<std::int32_t>::max();
  const std::int32_t* pair[2] = {left.data(), right.data()};
  constexpr std::int64_t kClipped = 17;      // per block
  constexpr std::int64_t kAtFullScale = 22;  // per block in the file: the capped ones and those at full scale

  struct row {
    const char* name;
    std::vector<std::pair<int, const char*>> configs;  // encoder type and coding
    bool metersThePair;
  };
  const row rows[] = {{"headphones", {{3, ""}}, true},
                      {"Zu with a headphone render", {{1, "Lossless"}, {3, ""}}, false}};
  std::int32_t id = 20;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    groupId = server->configs.createConfigGroup(admin);
    group = server->configs.getConfigGroup(groupId, admin);
    for (const auto& [type, coding] : r.configs) addGroupConfig(type, coding);
    const auto session = groupSession(id++);
    ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
    ASSERT_TRUE(session->mRun.wavExport());
    {
      session_loudness::figures_record figures = session->mLoudness.figures();
      figures.output.setLoudnessTruePeak(-20.0);  // as taken over from the input
      session->mLoudness.restoreFigures(figures);
    }
    ASSERT_EQ(session->mRun.headphoneFeed(pair, 1024, 2), 0);
    ASSERT_EQ(session->mRun.headphoneFeed(pair, 1024, 2), 0);
    session_phases phases(*session);
    foldOutputMeter(phases);
    EXPECT_EQ(session->mRun.inputStage().clipCount, 2 * kClipped);
    EXPECT_NE(session->mWarnings & sesWarnRenderClipped, 0u);
    const auto texts = session->warningTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Headphone render clipped: samples capped at full scale in the written file: " +
                            std::to_string(2 * kClipped)),
              texts.end());
    if (r.metersThePair)
      EXPECT_GT(session->mLoudness.figures().output.getLoudnessTruePeak(), -0.1);
    else
      EXPECT_EQ(session->mLoudness.figures().output.getLoudnessTruePeak(), -20.0);
    ASSERT_TRUE(session->mRun.stopExporters());
    std::string wav;
    for (const auto& file : session->mFiles)
      if (file->path.size() > 4 && file->path.substr(file->path.size() - 4) == ".wav") wav = file->path;
    const auto written = readWav(wav);
    ASSERT_EQ(written.size(), 2u);
    std::int64_t atFullScale = 0;
    for (const auto& ear : written)
      for (const float v : ear) atFullScale += v >= 8388607.0f / 8388608.0f || v <= -1.0f;
    EXPECT_EQ(atFullScale, 2 * kAtFullScale);

    ASSERT_EQ(session->prepare(), 0);
    EXPECT_EQ(session->mRun.inputStage().clipCount, 0);
    EXPECT_EQ(session->mWarnings & sesWarnRenderClipped, 0u);
    session->mRun.stopExporters();
  }
}

TEST_F(ZuSetup, AStandAloneZuConfigIsSetUpAsAGroupOfOne) {
  const auto config = addConfig(encTypeZu);
  config->zuSettings.setEncType("Lossless");
  config->zuSettings.setOutFileType("mp4a");
  const auto session = addSession(5, source->srcId, config->conf_id);
  session->mRun.makeZuEncodersWith([] { return std::make_unique<v3dencWrapper>(v3denc_test::fakeTables()); });
  ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
  ASSERT_EQ(session->mRun.zuEncoder()->outputs().size(), 1u);
  EXPECT_EQ(session->mRun.zuEncoder()->outputs()[0].kind, v3dencWrapper::kindLossless);
  // Without the engine the adapter is unusable: error 7, nothing queued.
  session->mRun.makeZuEncodersWith([] { return std::make_unique<v3dencWrapper>(v3dencWrapper::Tables{}); });
  session->mRun.useZuEncoder(nullptr);
  EXPECT_EQ(session->prepare(), sesErrNumber(sesErrCodecInit));
  EXPECT_EQ(session->mEncodingStatus, sesStatusFailed);
}

TEST_F(ZuSetup, DownmixGainsComeFromTheGroupThenTheBed) {
  const auto session = groupSession(1);
  auto& bed = source->getLoudnessElement()->bedSettings;
  struct row {
    const char* groupMode;
    const char* bedMode;
    double bedLevel;
    int limiter;
    bool custom;
    float gainOfChannel0;
  };
  const row rows[] = {
      {"Custom", "Standard", 0.0, 0, true, std::pow(10.0f, -6.0f / 20.0f)},   // the group's -6 dB
      {"Standard", "Custom", -3.0, 0, true, std::pow(10.0f, -3.0f / 20.0f)},  // the bed's -3 dB
      {"Standard", "Custom", 0.0, 0, false, 0.5f},                            // all 0 dB: none, unchanged
      {"Standard", "Standard", 0.0, 1, false, 1.0f},                          // limiter: base gains reset
  };
  for (const auto& r : rows) {
    group->shared.setDownmixGains(r.groupMode);
    group->shared.setDmixGainL(-6.0);
    bed.setDownmixGains(r.bedMode);
    bed.setDmixGainL(r.bedLevel);
    session->mRun.setLimiterOn(r.limiter);
    session->mRun.setChannelGains(session_run::filledArray<float, session_run::maxChannelIds>(0.5f));
    EXPECT_EQ(session->mRun.takeDownmixGains(planDownmixGains(&group->shared, *source)), r.custom)
        << r.groupMode << " " << r.bedMode;
    EXPECT_NEAR(session->mRun.inputStage().channelGains[0], r.gainOfChannel0, 1e-5f) << r.groupMode << " " << r.bedMode;
  }
}

TEST_F(ZuSetup, APausedConversionResumesAtItsSample) {
  const std::int32_t configId = server->configs.createConfig(admin);
  server->configs.getConfig(configId)->enc_type = encTypeConvert;
  const auto session = addSession(7, source->srcId, configId);
  ASSERT_EQ(session->prepare(), 0);
  // Two frames run, then the session is paused where it stands.
  if (session->mEncodingSubState < enc_session::subStateReady) {
    ASSERT_EQ(startInputLoudness(*session, *source), 0);
    while (session->mLoudness.calcPreEncInpLoudness(*source) == 0) {
    }
    session->mEncodingSubState = enc_session::subStateReady;
  }
  ASSERT_EQ(runFrame(*session, *source, false), 0);
  ASSERT_EQ(runFrame(*session, *source, false), 0);
  EXPECT_EQ(session->mRun.framePlan().sampleStart, 2048);
  session->mEncodingStatus = sesStatusPaused;

  startEncThreads(*server);
  ASSERT_EQ(server->startSessionWithId(7), 0);  // no new preparation
  for (int i = 0; i < 4000 && session->mEncodingStatus != sesStatusDone; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(session->mEncodingStatus, sesStatusDone);
  ASSERT_FALSE(session->mFiles.empty());
  const auto output = readWav(session->mFiles.front()->path);
  const auto input = readWav(userDir() + "/in/Mix.wav");
  ASSERT_EQ(output.size(), 6u);
  ASSERT_EQ(output[0].size(), 4800u);  // continued, not begun again
  for (std::size_t c = 0; c < 6; ++c)
    for (std::size_t i = 0; i < 4800; ++i) ASSERT_NEAR(output[c][i], input[c][i], 1e-6f) << c << " " << i;
}

// The encoding thread saves every session's state (server_state) while the
// next session is set up on the thread that started it: the entry a save
// reads must not race the set-up's writes (ThreadSanitizer runs this).
TEST_F(ZuSetup, AStateSaveDuringTheSetUpReadsNoMemberBeingWritten) {
  addGroupConfig(1, "Lossless");
  const auto session = groupSession(1);
  std::atomic<bool> done{false};
  std::thread saver([&] {
    while (!done.load()) {
      juce::DynamicObject entry;
      session->toJson(entry);
    }
  });
  for (int i = 0; i < 4; ++i) static_cast<void>(session->prepare());
  done = true;
  saver.join();
  juce::DynamicObject entry;
  session->toJson(entry);
  EXPECT_EQ(static_cast<int>(entry.getProperty("enc_type")), 1);
  EXPECT_EQ(static_cast<int>(entry.getProperty("enc_err")), sesErrNumber(session->mEncodingError.load()));
}

// "EncQuality" read once: the estimate takes a text naming no quality as the
// lowest, the output's selection as the one coding at that estimate, and the
// engine gets the level of the selection.
// The rates each Zu mode takes, at the edges of its range: transparent up
// to 96 kHz inclusive, lossy from 32 to 48 kHz and at 96 and 192 kHz,
// lossless (and a config naming no mode) every rate the encoder knows, and
// no mode a rate it does not.
TEST(ZuModeRates, EachModeTakesTheRatesOfItsRangeAndNoOthers) {
  const struct {
    std::optional<zu_mode> mode;
    float rate;
    bool taken;
  } rows[] = {
      {zuModeTransparent, 96000.0f, true}, {zuModeTransparent, 88200.0f, true}, {zuModeTransparent, 176400.0f, false},
      {zuModeTransparent, 16000.0f, true}, {zuModeLossy, 32000.0f, true},       {zuModeLossy, 24000.0f, false},
      {zuModeLossy, 48000.0f, true},       {zuModeLossy, 88200.0f, false},      {zuModeLossy, 96000.0f, true},
      {zuModeLossy, 192000.0f, true},      {zuModeLossless, 16000.0f, true},    {zuModeLossless, 192000.0f, true},
      {std::nullopt, 176400.0f, true},     {zuModeLossless, 22050.0f, false},   {zuModeTransparent, 96001.0f, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(zuModeTakesRate(r.mode, r.rate), r.taken)
        << (r.mode ? static_cast<int>(*r.mode) : -1) << " at " << r.rate << " Hz";
  }
}

TEST(ZuQuality, EachTextGivesTheRateTheSelectionAndTheEngineLevelOfItsReading) {
  struct Case {
    const char* text;
    float lossy;        // kbit/s of one channel, Lossy at 48 kHz
    float transparent;  // Transparent at 48 kHz
    float high;         // any kind above 48 kHz
    vimo_vpm_v1_ZuV1QualityLevel_t level;
  };
  const Case cases[] = {
      {"High", 160, 384, 576, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH},
      {"Medium", 128, 320, 448, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM},
      {"Low", 80, 192, 320, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW},
      {"high", 80, 192, 320, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM},
      {"", 80, 192, 320, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM},
      {"Custom", 80, 192, 320, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM},
  };
  for (const Case& c : cases) {
    io::swagger::server::model::Enc_zu_settings settings;
    settings.setEncQuality(c.text);
    const enc_quality quality = settings.quality();
    EXPECT_EQ(zuBitRateEstimate(zuModeLossy, quality, 48000.0f, 1, false), c.lossy) << c.text;
    EXPECT_EQ(zuBitRateEstimate(zuModeTransparent, quality, 48000.0f, 1, false), c.transparent) << c.text;
    EXPECT_EQ(zuBitRateEstimate(zuModeLossless, quality, 96000.0f, 1, false), c.high) << c.text;
    EXPECT_EQ(zuBitRateEstimate(zuModeLossless, quality, 48000.0f, 1, false), 448.0f) << c.text;
    EXPECT_EQ(v3dencWrapper::engineQuality(quality), c.level) << c.text;
  }
  EXPECT_EQ(v3dencWrapper::engineQuality(enc_quality{-1}), VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW);
  EXPECT_EQ(v3dencWrapper::engineQuality(enc_quality{4}), VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW);
}

TEST_F(ZuSetup, AQualityTextNamingNoQualityIsEstimatedAsTheLowestAndCodedAtThatRate) {
  addGroupConfig(1, "Lossy", "Ultra");
  addGroupConfig(1, "Lossy", "Low");
  const auto session = groupSession(1);
  ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
  ASSERT_TRUE(session->mRun.zuEncoder());
  const auto& outputs = session->mRun.zuEncoder()->outputs();
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].quality, encQualityCustom);
  EXPECT_EQ(outputs[1].quality, encQualityLow);
  EXPECT_FLOAT_EQ(outputs[0].targetBitRate, 320000.0f);
  EXPECT_FLOAT_EQ(outputs[1].targetBitRate, outputs[0].targetBitRate);
}

}  // namespace service_session_enc_session_zu_setup_test
