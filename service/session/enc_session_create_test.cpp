#include "service/session/enc_session_create.h"

#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/session/session_setup.h"
#include "service/session/testing/encode_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace service_session_enc_session_create_test {

TEST(SessionNames, BecomeUniqueByRaisingTheLastDigit) {
  std::set<std::string> names;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mix", "mix"},      {"mix", "mix-1"},     {"mix", "mix-2"},     {"take9", "take9"},
      {"take9", "take10"}, {"mix-19", "mix-19"}, {"mix-19", "mix-110"}};
  for (const auto& [asked, given] : cases) EXPECT_EQ(uniqueSessionName(names, asked), given) << asked;
}

TEST(AlbumLoudness, IsTheLengthWeightedEnergyMean) {
  EXPECT_NEAR(albumIntegratedLoudness({{-20.0f, 1000.0}, {-30.0f, 1000.0}}), -22.6f, 0.05f);
  EXPECT_FLOAT_EQ(albumIntegratedLoudness({{-145.0f, 1000.0}}), -144.0f);
  EXPECT_FLOAT_EQ(albumIntegratedLoudness({}), -144.0f);
}

TEST(ZuBitRate, FollowsTheLadder) {
  // 5.1 at 48 kHz: five channels without the LFE.
  EXPECT_FLOAT_EQ(zuBitRateEstimate(zuModeLossy, "Low", 48000.0f, 6, true), 320.0f);
  EXPECT_FLOAT_EQ(zuBitRateEstimate(zuModeLossy, "Medium", 48000.0f, 6, true), 448.0f);
  EXPECT_FLOAT_EQ(zuBitRateEstimate(zuModeLossy, "High", 48000.0f, 6, true), 640.0f);
  // An estimate equal to a step is raised to the next one: 1 x 256 -> 320.
  EXPECT_FLOAT_EQ(zuBitRateEstimate(zuModeTransparent, "Medium", 48000.0f, 1, false), 320.0f);
  // Above the ladder the estimate is kept.
  EXPECT_FLOAT_EQ(zuBitRateEstimate(zuModeLossless, "High", 96000.0f, 200, false), 200.0f * 512.0f * 0.5f);
  EXPECT_FLOAT_EQ(zuBitRateEstimate(zuModeLossless, "", 96000.0f, 31, false), 4096.0f);
}

class SessionLifecycle : public EncodeTest {
 protected:
  SessionLifecycle() {
    useEncSessions(*server);
    source = addWavSource(userDir() + "/in6.wav", 6, 4800);
  }

  std::int32_t newSession(std::int32_t configId = -1, std::int32_t groupId = -1) {
    session_request request;
    request.usrId = admin;
    request.sourceId = source ? source->srcId : 0;
    request.configId = configId;
    request.groupId = groupId;
    const session_creation made = createSessionFromRequest(*server, request);
    EXPECT_TRUE(made.made()) << made.failure;
    return made.sessionId;
  }

  // A gapless album of two tracks (`silence` seconds after the first) and a
  // group of a lossless Zu config and a conversion: their ids.
  std::pair<std::int32_t, std::int32_t> gaplessAlbumWithZuAndConvert(const enc_source& first, const enc_source& second,
                                                                     float silence) {
    const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
    const auto record = server->albums.getAlbum(albumId, admin);
    album_track one;
    one.SourceId = first.srcId;
    one.Silence = silence;
    album_track two;
    two.SourceId = second.srcId;
    if (!record || server->albums.setAlbumTracks(albumId, {one, two}, admin) != 0) return {0, 0};
    record->setGapless(1);
    const std::int32_t groupId = server->configs.createConfigGroup(admin);
    const auto group = server->configs.getConfigGroup(groupId, admin);
    const auto zu = group->getConfig(group->createConfig());
    zu->enc_type = encTypeZu;
    zu->zuSettings.setEncType("Lossless");
    group->getConfig(group->createConfig())->enc_type = encTypeConvert;
    return {albumId, groupId};
  }

  // Waits (bounded) until the session's status is `status`.
  bool reaches(std::int32_t id, enc_session_status status) {
    const auto session = server->getSession(id);
    for (int i = 0; session && i < 4000; ++i) {
      if (session->mEncodingStatus == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return session && session->mEncodingStatus == status;
  }

  std::shared_ptr<enc_source> source;
};

TEST_F(SessionLifecycle, GroupsSplitIntoAMainZuSessionAndSubSessions) {
  const std::int32_t groupId = server->configs.createConfigGroup(admin);
  const auto group = server->configs.getConfigGroup(groupId, admin);
  for (const int type : {1, 1, 3}) {
    const auto config = group->getConfig(group->createConfig());
    config->enc_type = encoder_type{type};
    config->zuSettings.setEncType("Lossless");
  }
  const std::int32_t id = newSession(-1, groupId);
  const auto main = asEncSession(server->getSession(id));
  ASSERT_TRUE(main);
  EXPECT_EQ(main->mGroupConfigIds, (std::set<std::int32_t>{1, 2}));
  EXPECT_EQ(main->mSubSessionIndex, 0);
  const auto sub = asEncSession(server->getSession(id + 1));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->mGroupConfigIds, (std::set<std::int32_t>{3}));
  EXPECT_EQ(sub->mSubSessionIndex, 0);
  EXPECT_EQ(sub->mParentSessionId, id);
  EXPECT_EQ(sub->mAddedNr, main->mAddedNr);
  EXPECT_EQ(sub->mSubTimestamp, main->mSubTimestamp);
  EXPECT_NE(sub->mOutputs.chosenName(), main->mOutputs.chosenName());

  // A group of only other configs: the main session takes the first, the
  // sub-sessions count from 1.
  const std::int32_t others = server->configs.createConfigGroup(admin);
  const auto plain = server->configs.getConfigGroup(others, admin);
  for (int i = 0; i < 3; ++i) plain->getConfig(plain->createConfig())->enc_type = encTypeConvert;
  const std::int32_t second = newSession(-1, others);
  EXPECT_EQ(asEncSession(server->getSession(second))->mGroupConfigIds, (std::set<std::int32_t>{1}));
  EXPECT_EQ(asEncSession(server->getSession(second + 1))->mSubSessionIndex, 1);
  EXPECT_EQ(asEncSession(server->getSession(second + 2))->mSubSessionIndex, 2);

  // Failures are results of their own, never session ids.
  session_request bad;
  bad.usrId = admin;
  bad.sourceId = source->srcId;
  EXPECT_EQ(createSessionFromRequest(*server, bad).failure, -1);
  EXPECT_EQ(addSessionForAlbum(*server, admin, 42, -1, groupId, {}).failure, sesErrNumber(sesErrNoAlbum));
}

// A group session of one config is named for that config; the name it had
// for the group as a whole is free again for the next session of the group.
TEST_F(SessionLifecycle, AGroupSessionOfOneConfigFreesTheGroupsName) {
  const std::int32_t groupId = server->configs.createConfigGroup(admin);
  const auto group = server->configs.getConfigGroup(groupId, admin);
  const auto hi = group->getConfig(group->createConfig());
  hi->enc_type = encTypeZu;
  hi->conf_name = "Hi";
  session_request request;
  request.usrId = admin;
  request.sourceId = source->srcId;
  request.groupId = groupId;
  request.outputSettings.setUseCustomBaseName(0);
  request.outputSettings.setNameComponents({"SrcName", "ConfigName"});
  request.outputSettings.setNameCompSeparator("_");
  request.outputSettings.setFileNameSeparatorMask(1);
  const session_creation one = createSessionFromRequest(*server, request);
  ASSERT_TRUE(one.made()) << one.failure;
  const auto first = asEncSession(server->getSession(one.sessionId));
  ASSERT_TRUE(first);
  const auto own = first->mOutputs.namingInputs(hi->conf_id, "", -1);
  ASSERT_TRUE(own);
  EXPECT_EQ(first->mOutputs.chosenName(), outputBaseName(*own));

  const auto lo = group->getConfig(group->createConfig());
  lo->enc_type = encTypeZu;
  lo->conf_name = "Lo";
  const session_creation two = createSessionFromRequest(*server, request);
  ASSERT_TRUE(two.made()) << two.failure;
  const auto second = asEncSession(server->getSession(two.sessionId));
  ASSERT_TRUE(second);
  const auto whole = second->mOutputs.namingInputs(-1, "", -1);
  ASSERT_TRUE(whole);
  EXPECT_NE(outputBaseName(*whole), first->mOutputs.chosenName());
  EXPECT_EQ(second->mOutputs.chosenName(), outputBaseName(*whole));
}

// Sub-sessions start from what their main session took of the request: the
// source's tags and the silence the album puts after the track.
TEST_F(SessionLifecycle, SubSessionsTakeTheMainSessionsTagsAndTrackSilence) {
  source->setMetadataValue("title", "Opening");
  const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
  album_track track;
  track.SourceId = source->srcId;
  track.Silence = 1.5f;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {track}, admin), 0);
  const std::int32_t groupId = server->configs.createConfigGroup(admin);
  const auto group = server->configs.getConfigGroup(groupId, admin);
  for (const encoder_type type : {encTypeZu, encTypeConvert, encTypeConvert}) {
    const auto config = group->getConfig(group->createConfig());
    config->enc_type = type;
    config->zuSettings.setEncType("Lossless");
  }
  session_request request;
  request.usrId = admin;
  request.sourceId = source->srcId;
  request.groupId = groupId;
  request.albumId = albumId;
  request.trackIndex = 0;
  request.trackCount = 1;
  const session_creation made = createSessionFromRequest(*server, request);
  ASSERT_TRUE(made.made()) << made.failure;
  const auto main = asEncSession(server->getSession(made.sessionId));
  ASSERT_TRUE(main);
  EXPECT_FLOAT_EQ(main->mRun.framePlan().postrollSilenceSec, 1.5f);
  const auto& tags = main->mOutputs.tags();
  ASSERT_TRUE(std::any_of(tags.begin(), tags.end(),
                          [](const auto& tag) { return tag.getId() == "title" && tag.getValue() == "Opening"; }));
  for (const std::int32_t id : {made.sessionId + 1, made.sessionId + 2}) {
    SCOPED_TRACE(id);
    const auto sub = asEncSession(server->getSession(id));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->mParentSessionId, made.sessionId);
    EXPECT_FLOAT_EQ(sub->mRun.framePlan().postrollSilenceSec, 1.5f);
    ASSERT_EQ(sub->mOutputs.tags().size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
      EXPECT_EQ(sub->mOutputs.tags()[i].getId(), tags[i].getId());
      EXPECT_EQ(sub->mOutputs.tags()[i].getValue(), tags[i].getValue());
    }
  }
}

// Codec-carrying media with a VCC config in the group: the session keeps
// the codec's 1,024-sample units; without either, it does not.
TEST_F(SessionLifecycle, CodecCarryingMediaWithAVccConfigForce1024SampleUnits) {
  const auto element = source->getLoudnessElement();
  ASSERT_TRUE(element);
  const auto media = source->getMediaElement(element->mediaId);
  ASSERT_TRUE(media);
  const struct {
    bool carrying;
    const char* type;
    std::int32_t forced;
  } cases[] = {{true, "VCC", 1}, {true, "Lossless", 0}, {false, "VCC", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    media->codecScan.detected = c.carrying ? 1 : 0;
    const std::int32_t groupId = server->configs.createConfigGroup(admin);
    const auto group = server->configs.getConfigGroup(groupId, admin);
    const auto config = group->getConfig(group->createConfig());
    config->enc_type = encTypeZu;
    config->zuSettings.setEncType(c.type);
    const auto session = asEncSession(server->getSession(newSession(-1, groupId)));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->mSetup.useMediaLayout, c.forced);
  }
  media->codecScan.detected = 0;
}

TEST_F(SessionLifecycle, AGaplessAlbumGetsAnAlbumSessionForZuAndTrackSessionsForTheRest) {
  const auto second = addWavSource(userDir() + "/in2.wav", 6, 4800, "Two");
  const auto [albumId, groupId] = gaplessAlbumWithZuAndConvert(*source, *second, 0.0f);
  ASSERT_GT(albumId, 0);

  const session_creation made = addSessionForAlbum(*server, admin, albumId, -1, groupId, {});
  ASSERT_TRUE(made.made()) << made.failure;
  std::vector<std::shared_ptr<enc_session>> sessions;
  for (const std::int32_t id : server->getSessionIds(admin)) sessions.push_back(asEncSession(server->getSession(id)));
  ASSERT_EQ(sessions.size(), 3u);
  // The album session: Zu only, all tracks, both sources in track order.
  EXPECT_EQ(sessions[0]->mGroupConfigIds, (std::set<std::int32_t>{1}));
  EXPECT_EQ(sessions[0]->mAlbum.gapless, 1);
  EXPECT_EQ(sessions[0]->mAlbum.totalSamples, 9600);
  EXPECT_EQ(sessions[0]->mAlbum.trackSourceIds, (std::vector<std::int32_t>{source->srcId, second->srcId}));
  // One session per track for the other config, the first leading the rest.
  for (std::size_t t = 1; t < 3; ++t) {
    EXPECT_EQ(sessions[t]->mGroupConfigIds, (std::set<std::int32_t>{2})) << t;
    EXPECT_EQ(sessions[t]->mAlbum.trackNr, static_cast<std::int32_t>(t - 1));
    EXPECT_EQ(sessions[t]->mAlbum.gapless, 0);
    EXPECT_EQ(sessions[t]->mAddedNr, sessions[0]->mAddedNr);
  }
  EXPECT_EQ(sessions[2]->mParentSessionId, sessions[1]->mSessionId);
  EXPECT_EQ(sessions[2]->mSubTimestamp, sessions[1]->mSubTimestamp);
  EXPECT_EQ(made.sessionId, sessions[1]->mSessionId);
  EXPECT_EQ(addSessionForAlbum(*server, admin, albumId + 1, -1, groupId, {}).failure, sesErrNumber(sesErrNoAlbum));
}

// The album's loudness mode is read from the group's settings while a request
// changes them: under ThreadSanitizer a read outside the store's lock is a
// report. Each album still gets its sessions.
TEST_F(SessionLifecycle, AlbumSessionsAreMadeWhileTheGroupsSettingsChange) {
  const auto second = addWavSource(userDir() + "/in2.wav", 6, 2400, "Two");
  const auto [albumId, groupId] = gaplessAlbumWithZuAndConvert(*source, *second, 0.0f);
  ASSERT_GT(albumId, 0);
  const auto group = server->configs.getConfigGroup(groupId, 0);
  ASSERT_TRUE(group);
  std::atomic<bool> making{true};
  std::thread changer([&] {
    for (int i = 0; making.load() || i < 2; ++i) {
      io::swagger::server::model::Conf_group_settings settings = server->configStore.groupFields(*group).shared;
      settings.setLdsMaxILmode(i % 2 == 0 ? maxILModeOff : maxILModeTrack);
      server->configStore.setGroupSettings(*group, settings);
      std::this_thread::yield();
    }
  });
  constexpr int kAlbums = 6;
  for (int n = 0; n < kAlbums; ++n)
    EXPECT_TRUE(addSessionForAlbum(*server, admin, albumId, -1, groupId, {}).made()) << n;
  making = false;
  changer.join();
  EXPECT_EQ(server->getSessionIds(admin).size(), static_cast<std::size_t>(3 * kAlbums));
}

// A group session's log carries its group as it is, while a request renames
// the group and changes its settings: under ThreadSanitizer a read outside
// the store's lock is a report.
TEST_F(SessionLifecycle, AGroupSessionsLogIsWrittenWhileTheGroupChanges) {
  const auto second = addWavSource(userDir() + "/in2.wav", 6, 2400, "Two");
  const auto [albumId, groupId] = gaplessAlbumWithZuAndConvert(*source, *second, 0.0f);
  ASSERT_GT(albumId, 0);
  const auto group = server->configs.getConfigGroup(groupId, 0);
  ASSERT_TRUE(group);
  const auto made = addSessionForAlbum(*server, admin, albumId, -1, groupId, {});
  ASSERT_TRUE(made.made());
  const auto session = asEncSession(server->getSession(made.sessionId));
  ASSERT_TRUE(session);
  std::atomic<bool> writing{true};
  std::thread changer([&] {
    for (int i = 0; writing.load() || i < 2; ++i) {
      server->configStore.renameGroup(*group, "Group " + std::to_string(i));
      io::swagger::server::model::Conf_group_settings settings = server->configStore.groupFields(*group).shared;
      settings.setLdsMaxILmode(i % 2 == 0 ? maxILModeOff : maxILModeTrack);
      server->configStore.setGroupSettings(*group, settings);
      std::this_thread::yield();
    }
  });
  for (int n = 0; n < 20; ++n) session->mOutputs.writeSessionLog();
  writing = false;
  changer.join();
  const juce::var log = juce::JSON::parse(juce::String(readText(session->mOutputs.sessionLog())));
  ASSERT_TRUE(log.isObject());
  EXPECT_TRUE(log.hasProperty("configgroup"));
}

// What a session took from its album when it was made (the track count, the
// tracks' sources, lengths, starts and silences, the album's total) is not in
// the state file: a restart finds it again in the album, for the album-wide
// session and for the per-track ones. Without it the restored album session
// encoded its first track alone and ended "OK".
TEST_F(SessionLifecycle, RestoredAlbumSessionsKnowTheirTracksAgain) {
  const auto second = addWavSource(userDir() + "/in2.wav", 6, 2400, "Two");
  const auto [albumId, groupId] = gaplessAlbumWithZuAndConvert(*source, *second, 0.25f);
  ASSERT_GT(albumId, 0);
  ASSERT_TRUE(addSessionForAlbum(*server, admin, albumId, -1, groupId, {}).made());
  const std::vector<std::int32_t> ids = server->getSessionIds(admin);
  ASSERT_EQ(ids.size(), 3u);

  vse_server again(server->paths, user_id_key(std::vector<unsigned char>(32, 3)),
                   initial_account{"admin", "pw", "token-1"});
  useEncSources(again);
  useEncSessions(again);
  again.setShutdownSleep([](std::chrono::milliseconds) {});
  restoreServerStateFrom(again, parseJsonDocument(serverStateText(*server)));
  for (const std::int32_t id : ids) {
    SCOPED_TRACE(id);
    const auto made = asEncSession(server->getSession(id));
    const auto restored = asEncSession(again.getSession(id));
    ASSERT_TRUE(made && restored);
    EXPECT_EQ(restored->mAlbum.trackCount, 2);
    EXPECT_EQ(restored->mAlbum.trackSourceIds, made->mAlbum.trackSourceIds);
    EXPECT_EQ(restored->mAlbum.trackLengths, (std::vector<std::int64_t>{4800, 2400}));
    EXPECT_EQ(restored->mAlbum.trackStarts, made->mAlbum.trackStarts);
    EXPECT_EQ(restored->mAlbum.trackSilences, (std::vector<std::int64_t>{12000, 0}));
    EXPECT_EQ(restored->mAlbum.totalSamples, made->mAlbum.totalSamples);
  }
  // The album-wide session counts the album; the per-track ones do not.
  EXPECT_EQ(asEncSession(again.getSession(ids[0]))->mAlbum.totalSamples, 4800 + 12000 + 2400);
  EXPECT_EQ(asEncSession(again.getSession(ids[1]))->mAlbum.totalSamples, 0);
}

// A session whose config group is gone, or is not its user's, is refused by
// the preparation itself with error 2 kept in the session (the start
// handler checks the group before, so it never reaches this road).
TEST_F(SessionLifecycle, PreparationOfAMissingConfigGroupFailsWithError2) {
  const std::int32_t groupId = server->configs.createConfigGroup(admin);
  const auto own = server->configs.getConfigGroup(groupId, admin);
  own->getConfig(own->createConfig())->enc_type = encTypeConvert;
  const auto session = asEncSession(server->getSession(newSession(-1, groupId)));
  ASSERT_TRUE(session);
  const std::int32_t gone = server->configs.createConfigGroup(admin);
  ASSERT_EQ(server->configs.deleteConfigGroup(gone), 0);
  const std::int32_t foreign = server->configs.createConfigGroup(admin);
  server->configs.getConfigGroup(foreign, admin)->usr_id = admin + 1;
  for (const std::int32_t group : {gone, foreign}) {
    SCOPED_TRACE(group == gone ? "deleted group" : "another user's group");
    session->mConfigGroupId = group;
    session->mEncodingError = sesErrOk;
    EXPECT_EQ(session->setUp().prepareFromConfigGroup(), sesErrNumber(sesErrNoConfig));
    EXPECT_EQ(session->mEncodingError, sesErrNoConfig);
    session->mEncodingError = sesErrOk;
    session->mEncodingStatus = sesStatusIdle;
    EXPECT_EQ(session->prepare(), sesErrNumber(sesErrNoConfig));
    EXPECT_EQ(session->mEncodingError, sesErrNoConfig);
    EXPECT_EQ(session->mEncodingStatus, sesStatusFailed);
  }
  session->mConfigGroupId = groupId;  // back to its own group, which it leaves when it goes
}

// An album's gaps and lengths are samples of its sources' rate, known before
// any session is set up: two seconds between two 44.1 kHz tracks are
// 88,200 frames in the album session and in each track's session.
TEST_F(SessionLifecycle, AlbumGapsAreSamplesOfTheSourcesRate) {
  for (const double rate : {44100.0, 48000.0, 88200.0}) {
    SCOPED_TRACE(rate);
    const auto first = addWavSource(userDir() + "/one.wav", 2, 4410, "One", rate);
    const auto second = addWavSource(userDir() + "/two.wav", 2, 4410, "Two", rate);
    const auto [albumId, groupId] = gaplessAlbumWithZuAndConvert(*first, *second, 2.0f);
    ASSERT_GT(albumId, 0);

    const std::vector<std::int32_t> before = server->getSessionIds(admin);
    ASSERT_TRUE(addSessionForAlbum(*server, admin, albumId, -1, groupId, {}).made());
    const auto gap = static_cast<std::int64_t>(2.0 * rate);
    int made = 0;
    for (const std::int32_t id : server->getSessionIds(admin)) {
      if (std::find(before.begin(), before.end(), id) != before.end()) continue;
      const auto session = asEncSession(server->getSession(id));
      ++made;
      EXPECT_EQ(session->mAlbum.trackSilences, (std::vector<std::int64_t>{gap, 0})) << "session " << id;
      EXPECT_EQ(session->mAlbum.trackLengths, (std::vector<std::int64_t>{4410, 4410})) << "session " << id;
      if (session->mAlbum.gapless != 0) EXPECT_EQ(session->mAlbum.totalSamples, gap + 2 * 4410);
    }
    EXPECT_EQ(made, 3);
  }
}

// A gapless album is one Zu encode of its tracks, at one rate and in one
// layout: tracks of other rates or layouts are refused when it is prepared,
// naming the track that differs (at a higher rate or a lower one), while the conversions of the same album,
// one per track, are prepared as they are.
TEST_F(SessionLifecycle, AnAlbumEncodeOfTracksOfOtherRatesOrLayoutsIsRefused) {
  struct Case {
    int channels[2];
    double rates[2];
    std::string named;
  };
  const Case cases[] = {
      {{2, 2}, {44100.0, 48000.0}, "album tracks of different sample rates: track 2 (source "},
      {{2, 2}, {48000.0, 44100.0}, "album tracks of different sample rates: track 2 (source "},
      {{2, 6}, {48000.0, 48000.0}, "album tracks of different layouts: track 2 (source "},
      {{2, 2}, {48000.0, 48000.0}, ""},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const auto first =
        addWavSource(userDir() + "/t" + std::to_string(++file) + ".wav", c.channels[0], 2400, "One", c.rates[0]);
    const auto second =
        addWavSource(userDir() + "/t" + std::to_string(++file) + ".wav", c.channels[1], 2400, "Two", c.rates[1]);
    ASSERT_TRUE(first && second);
    const auto [albumId, groupId] = gaplessAlbumWithZuAndConvert(*first, *second, 0.0f);
    ASSERT_GT(albumId, 0);
    const std::vector<std::int32_t> before = server->getSessionIds(admin);
    ASSERT_TRUE(addSessionForAlbum(*server, admin, albumId, -1, groupId, {}).made());
    int albumWide = 0;
    for (const std::int32_t id : server->getSessionIds(admin)) {
      if (std::find(before.begin(), before.end(), id) != before.end()) continue;
      const auto session = asEncSession(server->getSession(id));
      ASSERT_TRUE(session);
      session->mRun.makeZuEncodersWith([] { return nullptr; });  // no encode is begun here
      if (session->mAlbum.totalSamples == 0) {
        EXPECT_EQ(session->prepare(), 0) << "track session " << id << ": " << session->errorText();
        session->mRun.stopExporters();
        continue;
      }
      ++albumWide;
      const int prepared = session->prepare();
      if (c.named.empty()) {
        // Alike tracks get as far as the encoder, which this test leaves out.
        EXPECT_EQ(session->mErrorReason, "");
        continue;
      }
      EXPECT_EQ(prepared, sesErrNumber(sesErrCodecInit));
      EXPECT_EQ(session->mEncodingStatus, sesStatusFailed);
      EXPECT_EQ(session->mErrorReason.rfind(c.named + std::to_string(second->srcId) + ")", 0), 0u)
          << session->mErrorReason;
    }
    EXPECT_EQ(albumWide, 1);
  }
}

TEST_F(SessionLifecycle, PreparationRefusesWhatItCannotSetUp) {
  const std::int32_t groupId = server->configs.createConfigGroup(admin);
  const auto group = server->configs.getConfigGroup(groupId, admin);
  group->getConfig(group->createConfig())->enc_type = encTypeConvert;
  const std::int32_t id = newSession(-1, groupId);
  const auto session = asEncSession(server->getSession(id));

  // The group lost the session's config.
  ASSERT_EQ(group->deleteConfig(1), 0);
  group->getConfig(group->createConfig())->enc_type = encTypeConvert;  // id 1 again, then
  ASSERT_EQ(group->deleteConfig(1), 0);
  EXPECT_EQ(server->startSessionWithId(id), -1);
  EXPECT_EQ(session->mEncodingStatus, sesStatusFailed);
  EXPECT_EQ(session->mEncodingError, sesErrNoConfig);

  // No config ids at all: failed without an error code.
  session->mGroupConfigIds.clear();
  session->mEncodingError = sesErrOk;
  EXPECT_EQ(server->startSessionWithId(id), -1);
  EXPECT_EQ(session->mEncodingError, sesErrOk);

  // A config of another user is not the session's.
  const std::int32_t foreign = server->configs.createConfig(admin);
  server->configs.getConfig(foreign)->usr_id = admin + 1;
  const std::int32_t second = newSession(foreign);
  EXPECT_EQ(server->startSessionWithId(second), sesErrNumber(sesErrNoConfig));
  EXPECT_EQ(server->startSessionWithId(999), sesErrNumber(sesErrNoSession));

  // A source without media is refused: its files are missing.
  const std::int32_t empty = server->sources.createSource(admin);
  const std::int32_t plainConfig = server->configs.createConfig(admin);
  server->configs.getConfig(plainConfig)->enc_type = encTypeConvert;
  session_request request;
  request.usrId = admin;
  request.sourceId = empty;
  request.configId = plainConfig;
  const session_creation bare = createSessionFromRequest(*server, request);
  ASSERT_TRUE(bare.made());
  EXPECT_EQ(server->startSessionWithId(bare.sessionId), -1);
  EXPECT_EQ(asEncSession(server->getSession(bare.sessionId))->mEncodingError, sesErrSourceMissingFiles);
}

TEST_F(SessionLifecycle, EncodingThreadsRunPauseResumeAndStop) {
  const std::int32_t configId = server->configs.createConfig(admin);
  server->configs.getConfig(configId)->enc_type = encTypeConvert;
  const std::int32_t id = newSession(configId);
  const auto session = asEncSession(server->getSession(id));

  // Queued before any thread runs, then paused: it goes idle, not paused.
  ASSERT_EQ(server->startSessionWithId(id), 0);
  EXPECT_EQ(session->mEncodingStatus, sesStatusQueued);
  EXPECT_EQ(server->startSessionWithId(id), 0);
  EXPECT_EQ(server->sessionQueue.waitingIds(), std::vector<std::int32_t>{id});
  ASSERT_EQ(server->pauseSession(id), 0);
  EXPECT_EQ(server->sessionQueue.processPauseRequests(), 0);
  EXPECT_EQ(session->mEncodingStatus, sesStatusIdle);

  // A left-over encoding status becomes stopped once threads find nothing running.
  session->mEncodingStatus = sesStatusEncoding;
  startEncThreads(*server);
  EXPECT_TRUE(reaches(id, sesStatusStopped));

  // A real run to the end.
  ASSERT_EQ(server->startSessionWithId(id), 0);
  ASSERT_TRUE(reaches(id, sesStatusDone))
      << sesStatusNumber(session->mEncodingStatus.load()) << " error " << session->mEncodingError;
  EXPECT_GE(session->mSamplesDone, 4800);
  EXPECT_GT(session->mSpeed, 0);
  EXPECT_EQ(server->startSessionWithId(id), 0);  // a done session starts again
  ASSERT_TRUE(reaches(id, sesStatusDone));
  EXPECT_EQ(server->sessionCountWithStatus(sesStatusDone), 1);

  // Shut-down joins the threads.
  server->shutdown();
  EXPECT_EQ(server->encThreads.count(), 0u);
}

}  // namespace service_session_enc_session_create_test
