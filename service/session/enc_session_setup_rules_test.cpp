/*
 * Creates encode sessions on a server prepared for them and checks which sessions result, which
 * group configs they keep and which warnings they carry. The fixture tests store sources, build
 * config groups and, for two of them, albums, ask the server for sessions, then read those back
 * from its session store. The server belongs to the fixture, so sources, groups and sessions add
 * up within one test. One plain test calls the album loudness averaging directly, without a
 * server.
 */
#include "service/session/enc_session_create.h"
#include "service/session/enc_session_factory.h"
#include "service/session/session_setup.h"
#include "service/session/testing/encode_test_support.h"

#include <gtest/gtest.h>

namespace service_session_enc_session_setup_rules_test {

using io::swagger::server::model::Conf_group_settings;

class SetupRules : public EncodeTest {
 protected:
  SetupRules() { useEncSessions(*server); }

  std::shared_ptr<enc_session> bare() {
    server->sessionStore.clear();
    auto made = std::make_unique<enc_session>(12, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), 12);
    return asEncSession(server->getSession(12));
  }

  // A source of `channels` channels at `rate` whose medium is laid out as `layout`.
  std::shared_ptr<enc_source> sourceIn(LayoutId layout, int channels, double rate = 48000.0) {
    // Layout number and rate are both part of the path, so a test that loops over layouts gets a
    // separate file for each.
    const auto source = addWavSource(userDir() + "/in/l" + std::to_string(layoutNumber(layout)) + "_" +
                                         std::to_string(static_cast<int>(rate)) + ".wav",
                                     channels, 4800, "L" + std::to_string(layoutNumber(layout)), rate);
    if (!source) return nullptr;
    const auto bed = source->getLoudnessElement();
    // The layout is set on the medium behind the loudness element, after the source was added;
    // getSourceLayout(false) then reports it.
    source->getMediaElement(bed->mediaId)->setLayout(layout);
    return source;
  }

  // Configs are created in the order of the pairs. The VCC test depends on this when it takes the
  // front id as the VCC config. The mode goes into the settings shared by the whole group.
  std::int32_t groupOf(const std::vector<std::pair<encoder_type, std::string>>& configs, std::int32_t mode = 0) {
    const std::int32_t groupId = server->configs.createConfigGroup(admin);
    const auto group = server->configs.getConfigGroup(groupId, admin);
    for (const auto& [type, coding] : configs) {
      const auto config = group->getConfig(group->createConfig());
      config->enc_type = type;
      config->zuSettings.setEncType(coding);
    }
    group->shared.setLdsMaxILmode(max_il_mode{mode});
    return groupId;
  }

  // Tracks follow the order of the ids, which is what the expected track numbers 0 and 1 rest on.
  std::int32_t albumOf(const std::vector<std::int32_t>& sourceIds, bool gapless) {
    const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
    std::vector<album_track> tracks;
    for (const std::int32_t id : sourceIds) {
      album_track track;
      track.SourceId = id;
      tracks.push_back(track);
    }
    EXPECT_EQ(server->albums.setAlbumTracks(albumId, tracks, admin), 0);
    server->albums.getAlbum(albumId, admin)->setGapless(gapless ? 1 : 0);
    return albumId;
  }

  std::vector<std::shared_ptr<enc_session>> sessions() {
    std::vector<std::shared_ptr<enc_session>> all;
    for (const std::int32_t id : server->getSessionIds(admin)) all.push_back(asEncSession(server->getSession(id)));
    return all;
  }
};

// The album's loudness leaves out tracks measured at -144 dB or below, as
// tracks without loudness: the per-track sessions are warned of them.
TEST_F(SetupRules, AlbumLoudnessLeavesOutTracksAtMinus144) {
  const auto loud = sourceIn(layoutSurround5_1, 6);
  const auto silent = addWavSource(userDir() + "/in/silent.wav", 6, 4800, "Silent");
  ASSERT_TRUE(loud && silent);
  // Writes a finished measurement straight into the medium. The true peak is set 10 above the
  // integrated value: -10 for the loud source, -134 for the silent one.
  const auto measure = [](enc_source& source, double integrated) {
    auto values = measuredLoudness(integrated);
    values.setLoudnessTruePeak(integrated + 10.0);
    values.setLoudnessProgress(100.0);
    source.getMediaElement(source.getLoudnessElement()->mediaId)->setLoudness(values);
  };
  measure(*loud, -20.0);
  measure(*silent, -144.0);
  const std::int32_t albumId = albumOf({loud->srcId, silent->srcId}, false);
  const std::int32_t groupId = groupOf({{encTypeConvert, ""}}, 2);
  ASSERT_TRUE(addSessionForAlbum(*server, admin, albumId, -1, groupId, {}).made());
  const auto made = sessions();
  ASSERT_EQ(made.size(), 2u);
  for (const auto& session : made) {
    // With the silent track left out, the album's figures are those of the loud track alone. Both
    // sessions carry the warning, the loud track's too.
    EXPECT_NEAR(session->mLoudness.figures().album.integratedIn, -20.0f, 1e-4f);
    EXPECT_NEAR(session->mLoudness.figures().album.truePeakIn, -10.0f, 1e-4f);
    EXPECT_NE(session->mWarnings & sesWarnAlbumNormalizeNeedsLoudness, 0u);
  }
}

TEST(AlbumLoudnessOfTracks, LeavesOutTracksAtMinus144) {
  // A track at -144 drops out together with its duration, so the average stays -20. At -143.9 it
  // adds almost no energy but its duration counts: 0.01 spread over twice the time is 0.005, which
  // is about -23.01.
  EXPECT_NEAR(albumIntegratedLoudness({{-20.0f, 1000.0}, {-144.0f, 1000.0}}), -20.0f, 1e-4f);
  EXPECT_NEAR(albumIntegratedLoudness({{-20.0f, 1000.0}, {-143.9f, 1000.0}}), -23.0f, 0.02f);
}

// A gapless album whose group has no Zu config gets no album session at
// all, only one session per track; with Zu configs only, the album session
// alone.
TEST_F(SetupRules, AGaplessAlbumWithoutZuConfigsGetsTrackSessionsOnly) {
  const auto one = sourceIn(layoutSurround5_1, 6);
  const auto two = addWavSource(userDir() + "/in/two.wav", 6, 4800, "Two");
  ASSERT_TRUE(one && two);
  const std::int32_t albumId = albumOf({one->srcId, two->srcId}, true);
  ASSERT_TRUE(addSessionForAlbum(*server, admin, albumId, -1, groupOf({{encTypeConvert, ""}}), {}).made());
  auto made = sessions();
  ASSERT_EQ(made.size(), 2u);
  for (std::size_t t = 0; t < 2; ++t) {
    // Track numbers count from 0. The track sessions are not marked gapless, although their album
    // is.
    EXPECT_EQ(made[t]->mAlbum.trackNr, static_cast<std::int32_t>(t));
    EXPECT_EQ(made[t]->mAlbum.gapless, 0);
  }
  // Clears the first round's two sessions, so the count of 1 below comes from the second request
  // alone.
  server->sessionStore.clear();
  ASSERT_TRUE(addSessionForAlbum(*server, admin, albumId, -1, groupOf({{encTypeZu, "Lossless"}}), {}).made());
  made = sessions();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->mAlbum.gapless, 1);
}

// Above 48 kHz a VCC config is left out, with warning 4, for a source in
// 15, 16 or 18; a source in 17 keeps it.
TEST_F(SetupRules, VccAboveFortyEightKilohertzIsSkippedForLayoutsItCannotCode) {
  struct Case {
    LayoutId layout;
    int channels;
    bool skipped;
  };
  const Case cases[] = {{layoutVimo13_1Ext, 14, true},
                        {layoutVimo11_1Ext, 12, false},
                        {layoutVimo11_1, 12, true},
                        {layoutVimo10_1, 11, true},
                        {layoutVimo9_1, 10, false}};
  for (const Case& c : cases) {
    const auto source = sourceIn(c.layout, c.channels, 96000.0);
    ASSERT_TRUE(source);
    // Without this check a case could pass while testing some other layout.
    ASSERT_EQ(source->getSourceLayout(false), c.layout);
    // The Lossless config stays in either case, so a skipped VCC leaves a count of 1 and a kept
    // one a count of 2.
    const std::int32_t groupId = groupOf({{encTypeZu, "VCC"}, {encTypeZu, "Lossless"}});
    const auto group = server->configs.getConfigGroup(groupId, admin);
    const std::int32_t vcc = group->getConfigIds().front();
    session_request request;
    request.usrId = admin;
    request.sourceId = source->srcId;
    request.groupId = groupId;
    const session_creation made = createSessionFromRequest(*server, request);
    ASSERT_TRUE(made.made()) << made.failure;
    const auto session = asEncSession(server->getSession(made.sessionId));
    EXPECT_EQ(session->mGroupConfigIds.count(vcc) == 0, c.skipped) << "layout " << c.layout;
    EXPECT_EQ((session->mWarnings & sesWarnVccSkipped) != 0, c.skipped) << "layout " << c.layout;
    EXPECT_EQ(session->mGroupConfigIds.size(), c.skipped ? 1u : 2u);
  }
}

}  // namespace service_session_enc_session_setup_rules_test
