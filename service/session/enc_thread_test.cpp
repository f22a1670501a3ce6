#include "service/session/enc_thread.h"
#include "service/session/enc_session_factory.h"
#include "service/session/session_setup.h"
#include "service/session/testing/encode_test_support.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace service_session_enc_thread_test {

// A thread waits for its source's own measurement 120 looks one second
// apart that see it no further on (two minutes of a stalled measurement);
// a look that sees it move on is not counted, nor does a measurement that
// went back count as moving on until it passes its best again.
TEST(MeasurementWait, GivesUpAfter120LooksThatSawNoProgress) {
  EXPECT_EQ(measurement_wait::kPause * measurement_wait::kChecks, std::chrono::seconds(120));
  struct Case {
    const char* what;
    std::function<double(int)> progressAt;  // the progress the look k (from 1) sees
    int givesUpAt;                          // the look after which the wait is spent
    int advances;                           // the looks that saw progress
  };
  const Case cases[] = {
      {"stalled at its start", [](int) { return 0.0; }, 120, 0},
      {"moving on for 30 looks, then stalled", [](int k) { return k <= 30 ? k : 30.0; }, 150, 30},
      {"moving on at every other look", [](int k) { return (k + 1) / 2; }, 240, 120},
      // 50, then back to 40 and up to 49: never past its best again.
      {"gone back", [](int k) { return k == 1 ? 50.0 : 40.0 + (k % 10); }, 121, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    measurement_wait wait;
    int look = 0;
    int advances = 0;
    while (!wait.spent() && look < 1000) {
      ++look;
      if (wait.advanced(c.progressAt(look))) ++advances;
    }
    EXPECT_EQ(look, c.givesUpAt);
    EXPECT_EQ(advances, c.advances);
  }
}

class FrameHandOver : public EncodeTest {};

// Each frame hands its output meter's readings to the loudness before the
// next frame runs: the output's figures a status answer reads follow the
// frames, and the run keeps none of them back; the last frame's post
// actions finish the output.
TEST_F(FrameHandOver, EachFrameHandsItsOutputMeterToTheLoudness) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 2, 4 * 1024 + 100);
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeConvert);
  const auto session = addSession(12, source->srcId, config->conf_id);
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  session->mLoudness.resetFigures(1);  // as a group that measures its output
  session->mEncodingSubState = enc_session::subStateReady;
  session_phases phases(*session);
  int result = 0;
  int frames = 0;
  double truePeak = -145.0;
  while (result == 0 && frames < 100) {
    result = runFrame(phases, *source, false);
    ++frames;
    SCOPED_TRACE(testing::Message() << "frame " << frames);
    EXPECT_TRUE(phases.run.outputMeter().empty());
    const double now = session->mLoudness.figures().output.getLoudnessTruePeak();
    EXPECT_GT(now, -145.0);
    EXPECT_GE(now, truePeak);
    truePeak = now;
  }
  EXPECT_EQ(result, -1) << session->mEncodingError;
  EXPECT_EQ(frames, 5);
  EXPECT_FLOAT_EQ(session->mProgress, 100.0f);  // the post actions ran
}

// When a gapless album's next track begins, the output's figures of an
// encode that does not measure its output follow the track's own measured
// input; a headphone render that is the only output is measured by its own
// meter as it is written, and the hand-over leaves its figures alone.
TEST_F(FrameHandOver, TheNextAlbumTracksOutputFiguresFollowItsInputUnlessOnlyARenderIsWritten) {
  useEncSessions(*server);
  const auto first = addWavSourceOf(userDir() + "/in/Loud.wav", 6, 4800, [](int c, int i) {
    return 0.5f *
           std::sin(2.0f * 3.14159265f * (300.0f + 50.0f * static_cast<float>(c)) * static_cast<float>(i) / 48000.0f);
  });
  const auto second = addWavSourceOf(userDir() + "/in/Quiet.wav", 6, 4800, [](int c, int i) {
    return 0.02f *
           std::sin(2.0f * 3.14159265f * (300.0f + 50.0f * static_cast<float>(c)) * static_cast<float>(i) / 48000.0f);
  });
  ASSERT_TRUE(first && second);
  const auto measured = second->getLoudnessValues();
  ASSERT_TRUE(measured);
  ASSERT_GE(measured->getLoudnessProgress(), 99.9);
  const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
  album_track a;
  a.SourceId = first->srcId;
  album_track b;
  b.SourceId = second->srcId;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {a, b}, admin), 0);
  server->albums.getAlbum(albumId, admin)->setGapless(1);

  const struct {
    const char* what;
    int type;  // 1 a Zu stream, 3 a headphone render
    bool followsTheTrack;
  } rows[] = {{"a Zu stream", 1, true}, {"a headphone render only", 3, false}};
  std::int32_t id = 40;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    v3denc_test::log = v3denc_test::engine_log{};
    const std::int32_t groupId = server->configs.createConfigGroup(admin);
    const auto group = server->configs.getConfigGroup(groupId, admin);
    const auto config = group->getConfig(group->createConfig());
    config->enc_type = encoder_type{r.type};
    config->zuSettings.setEncType(r.type == 1 ? "Lossless" : "");
    config->zuSettings.setOutFileType("mp4a");
    ASSERT_EQ(server->addSession(std::make_unique<enc_session>(++id, admin, server.get())), id);
    const auto session = asEncSession(server->getSession(id));
    ASSERT_EQ(session->setSourceId(first->srcId), sesErrOk);
    ASSERT_EQ(session->setConfigGroupId(groupId), sesErrOk);
    session->mGroupConfigIds = {config->conf_id};
    session->mSubTimestamp = "20260909_171840";
    session->mRun.makeZuEncodersWith([] { return std::make_unique<v3dencWrapper>(v3denc_test::fakeTables()); });
    planAlbum(*session, albumId, {{first->srcId, 4800}, {second->srcId, 4800}});
    session->mAlbum.outToSameFile = 0;
    session->mAlbum.gapless = 1;
    ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
    session->mLoudness.resetFigures(0);  // the output is not measured
    session->mEncodingSubState = enc_session::subStateReady;
    session->mLoudness.calcAdjGain(std::nullopt, false);
    session_phases phases(*session);
    double before = 0.0;
    int frames = 0;
    while (session->mAlbum.trackNr == 0 && frames < 100) {
      before = session->mLoudness.figures().output.getLoudnessIntegrated();
      ASSERT_EQ(runFrame(phases, *first, false), 0) << session->mEncodingError;
      ++frames;
    }
    ASSERT_EQ(session->mAlbum.trackNr, 1);
    const double after = session->mLoudness.figures().output.getLoudnessIntegrated();
    EXPECT_NE(before, measured->getLoudnessIntegrated());
    EXPECT_EQ(after, r.followsTheTrack ? measured->getLoudnessIntegrated() : before);
    session->mRun.stopExporters();
  }
}

}  // namespace service_session_enc_thread_test
