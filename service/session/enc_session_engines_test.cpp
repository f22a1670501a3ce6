#include "service/session/session_setup.h"
#include "service/session/testing/encode_test_support.h"
#include "service/session/testing/zu_test_session.h"
#include "service/sources/engines/engine_table.h"
#include "service/sources/engines/testing/fake_unit_encoder.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"
#include "service/tables/channel_order_tables.h"
#include "service/tables/layout_channels.h"

#include <cmath>
#include <limits>
#include <set>

namespace service_session_enc_session_engines_test {

namespace fs = std::filesystem;

class EngineSession : public EncodeTest {
 protected:
  void SetUp() override {
    unit_encoder_test::unit = unit_encoder_test::unit_log{};
    v3denc_test::log = v3denc_test::engine_log{};
  }

  // A session of the earlier codec over the stand-in unit encoder, whose
  // carriers are the three of a 5.1 bed: L, R and LFE.
  std::shared_ptr<enc_session> earlierCodecSession(std::int32_t id, std::int32_t sourceId, const enc_config& config) {
    using unit_encoder_test::engineOf;
    unit_encoder_test::unit.carrier = (1U << engineOf(0)) | (1U << engineOf(2)) | (1U << engineOf(8));
    const auto session = addSession(id, sourceId, config.conf_id);
    session->mRun.makeCodecEncodersWith(
        [] { return std::make_unique<vimoCodecWrapper>(unit_encoder_test::unitTable()); });
    return session;
  }

  // Hands the run a track gain as the loudness decides one.
  static void decideTrackGain(enc_session& session, float gain) {
    loudness_decision decided;
    decided.target = -23.0f;
    decided.normMode = maxILModeTrack;
    decided.gain = gain;
    session.mRun.takeLoudness(decided);
  }

  // Up to three frames of the run alone, stopping at the first that fails.
  static void runThreeFrames(enc_session& session, enc_source& source) {
    int r = 0;
    for (int frame = 0; frame < 3 && r == 0; ++frame) r = session.mRun.processElementsFrame(source, false).result;
  }

  // What the Zu set-up leaves: layout, range, buffers and an adapter over
  // the stand-in engine with one lossless output.
  std::shared_ptr<enc_session> zuSession(std::int32_t id, const enc_source& source, std::int64_t samples,
                                         LayoutId layout = layoutSurround5_1) {
    return makeZuTestSession(*server, admin, id, source, samples, layout,
                             userDir() + "/out/z" + std::to_string(id) + ".mp4");
  }
};

// An earlier-codec encode of a 5.1 source with half a second of pre-roll:
// every frame reaches the unit encoder, the pre-roll frames as silence that
// moves nothing, and the carrier channels reach the WAV, followed by coded
// silence for a decoder's latency.
TEST_F(EngineSession, EarlierCodecFramesReachTheUnitEncoderAfterThePreRoll) {
  const auto source = addWavSource(userDir() + "/in/Five.wav", 6, 5000);
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeVimoCodec);
  config->vcSettings.setPreRollActivate(true);
  config->vcSettings.setPreRollTime(500.0);
  config->vcSettings.setProfile("Music");
  config->vcSettings.setOutputMultiWav(true);
  config->vcSettings.setOutputFlac(false);
  const auto session = earlierCodecSession(12, source->srcId, *config);
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  ASSERT_EQ(session->mEncoderType, encTypeVimoCodec);
  ASSERT_EQ(session->mRun.framePlan().prerollFrames, 23);
  ASSERT_NE(session->mRun.wavExport(), nullptr);
  const std::string wav = session->mRun.wavExport()->getOutputFileName();

  // A decoder gives the carrier's units out 2048 samples late: the carrier
  // runs on that long after the source's 5000 samples, in whole frames.
  EXPECT_EQ(session->mRun.framePlan().totalSamples, 5000 + 2048);

  const int frames = encode(*session, *source);
  EXPECT_EQ(session->mEncodingError, sesErrOk);
  EXPECT_EQ(frames, 23 + 7);
  EXPECT_EQ(unit_encoder_test::unit.encodes, 23 + 7);
  // Only the source's frames and the carrier's tail advanced the session.
  EXPECT_EQ(session->mSamplesDone, 7 * 1024);

  const auto output = readWav(wav);
  ASSERT_EQ(output.size(), 3u);
  const auto input = readWav(userDir() + "/in/Five.wav");
  const std::size_t preroll = 23 * 1024;
  ASSERT_EQ(output[0].size(), preroll + 7 * 1024);
  for (const auto& channel : output)
    EXPECT_TRUE(std::all_of(channel.begin() + static_cast<long>(preroll + 5000), channel.end(),
                            [](float v) { return v == 0.0f; }));
  for (const auto& channel : output)
    EXPECT_TRUE(
        std::all_of(channel.begin(), channel.begin() + static_cast<long>(preroll), [](float v) { return v == 0.0f; }));
  // Each carrier is one of the source's front channels, sample for sample.
  for (const auto& channel : output) {
    const std::vector<float> encoded(channel.begin() + static_cast<long>(preroll),
                                     channel.begin() + static_cast<long>(preroll + 5000));
    EXPECT_TRUE(std::any_of(input.begin(), input.end(), [&](const std::vector<float>& in) { return in == encoded; }));
  }
  EXPECT_GT(session->mRun.inputStage().maxLevels[0], 0.0f);
}

// An album in one file through the earlier codec: the carriers hold the
// tracks and their silences back to back, each carrier one source channel
// through both tracks, and only the album's last frame is padded. Once the
// last frame of each track reached the codec whole, and its padding lay
// between the tracks.
TEST_F(EngineSession, EarlierCodecAlbumInOneFileCarriesItsTracksBackToBack) {
  const auto first = addWavSource(userDir() + "/in/One.wav", 6, 3001, "One");
  const auto second = addWavSource(userDir() + "/in/Two.wav", 6, 2500, "Two");
  ASSERT_TRUE(first && second);
  const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
  album_track one;
  one.SourceId = first->srcId;
  one.Silence = 0.01f;
  album_track two;
  two.SourceId = second->srcId;
  two.Silence = 0.01f;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {one, two}, admin), 0);
  const auto config = addConfig(encTypeVimoCodec);
  config->vcSettings.setPreRollActivate(false);
  config->vcSettings.setProfile("Music");
  config->vcSettings.setOutputMultiWav(true);
  config->vcSettings.setOutputFlac(false);
  const auto session = earlierCodecSession(12, first->srcId, *config);
  planAlbum(*session, albumId, {{first->srcId, 3001, 0, 480}, {second->srcId, 2500, 0, 480}});
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  ASSERT_EQ(session->mEncoderType, encTypeVimoCodec);
  ASSERT_EQ(session->mRun.framePlan().prerollFrames, 0);
  ASSERT_NE(session->mRun.wavExport(), nullptr);
  const std::string wav = session->mRun.wavExport()->getOutputFileName();
  session->mEncodingSubState = enc_session::subStateReady;
  session->mLoudness.calcAdjGain(std::nullopt, false);
  ASSERT_EQ(encodeAlbumFrames(*session), -1) << session->mEncodingError;
  EXPECT_EQ(session->mEncodingError, sesErrOk);

  const std::size_t total = 3001 + 2500 + 2 * 480;
  const std::size_t frames = (total + 1023) / 1024;
  EXPECT_EQ(unit_encoder_test::unit.encodes, static_cast<int>(frames));
  const auto output = readWav(wav);
  ASSERT_EQ(output.size(), 3u);
  const auto a = readWav(userDir() + "/in/One.wav");
  const auto b = readWav(userDir() + "/in/Two.wav");
  std::set<std::size_t> carried;
  for (const auto& channel : output) {
    ASSERT_EQ(channel.size(), frames * 1024);
    for (std::size_t k = 0; k < a.size(); ++k) {
      std::vector<float> want = a[k];
      want.resize(3001 + 480, 0.0f);
      want.insert(want.end(), b[k].begin(), b[k].end());
      want.resize(frames * 1024, 0.0f);
      if (channel == want) carried.insert(k);
    }
  }
  EXPECT_EQ(carried.size(), 3u);
}

// The pre-roll of an earlier-codec album in one file is coded silence before
// the first track: it is not joined into the tracks and takes none of their
// samples, so the carriers hold the pre-roll's frames of silence and then
// both tracks whole, back to back.
TEST_F(EngineSession, EarlierCodecAlbumPreRollComesBeforeItsFirstTrack) {
  const auto first = addWavSource(userDir() + "/in/One.wav", 6, 3001, "One");
  const auto second = addWavSource(userDir() + "/in/Two.wav", 6, 2500, "Two");
  ASSERT_TRUE(first && second);
  const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
  album_track one;
  one.SourceId = first->srcId;
  album_track two;
  two.SourceId = second->srcId;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {one, two}, admin), 0);
  const auto config = addConfig(encTypeVimoCodec);
  config->vcSettings.setPreRollActivate(true);
  config->vcSettings.setPreRollTime(100.0);
  config->vcSettings.setProfile("Music");
  config->vcSettings.setOutputMultiWav(true);
  config->vcSettings.setOutputFlac(false);
  const auto session = earlierCodecSession(12, first->srcId, *config);
  planAlbum(*session, albumId, {{first->srcId, 3001}, {second->srcId, 2500}});
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  ASSERT_EQ(session->mEncoderType, encTypeVimoCodec);
  const int preroll = session->mRun.framePlan().prerollFrames;
  ASSERT_EQ(preroll, 4);  // 4,800 samples in whole frames of 1,024
  ASSERT_NE(session->mRun.wavExport(), nullptr);
  const std::string wav = session->mRun.wavExport()->getOutputFileName();
  session->mEncodingSubState = enc_session::subStateReady;
  session->mLoudness.calcAdjGain(std::nullopt, false);
  // As the encoding thread runs them: the pre-roll's frames first, as silence.
  int result = 0;
  for (int frames = 0; result == 0 && frames < 1000; ++frames) {
    const auto current = asEncSource(server->sources.getSource(session->mSourceId, admin));
    ASSERT_TRUE(current);
    session_phases phases(*session);
    const session_run::frame_step step = stepFrame(phases, *current);
    EXPECT_EQ(step.silence, frames < preroll) << "frame " << frames;
    EXPECT_EQ(step.samples, 1024);
    result = step.result;
  }
  ASSERT_EQ(result, -1) << session->mEncodingError;
  EXPECT_EQ(session->mEncodingError, sesErrOk);

  const std::size_t frames = (3001 + 2500 + 1023) / 1024;
  const std::size_t lead = static_cast<std::size_t>(preroll) * 1024;
  const auto output = readWav(wav);
  ASSERT_EQ(output.size(), 3u);
  const auto a = readWav(userDir() + "/in/One.wav");
  const auto b = readWav(userDir() + "/in/Two.wav");
  std::set<std::size_t> carried;
  for (const auto& channel : output) {
    ASSERT_EQ(channel.size(), lead + frames * 1024);
    for (std::size_t k = 0; k < a.size(); ++k) {
      std::vector<float> want(lead, 0.0f);
      want.insert(want.end(), a[k].begin(), a[k].end());
      want.insert(want.end(), b[k].begin(), b[k].end());
      want.resize(lead + frames * 1024, 0.0f);
      if (channel == want) carried.insert(k);
    }
  }
  EXPECT_EQ(carried.size(), 3u);
}

// The carrier WAV of a 5.1 encode (L, R and LFE) holds a speaker mask that
// the FLAC tool refuses to map; asked for WAV and FLAC, the session still
// gets a FLAC that the tool accepts and that decodes to the WAV.
TEST_F(EngineSession, TheThreeChannelCarrierBecomesAValidFlacBesideItsWav) {
  const auto source = addWavSource(userDir() + "/in/Six.wav", 6, 4800, "Six");
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeVimoCodec);
  config->vcSettings.setOutputMultiWav(true);
  config->vcSettings.setOutputFlac(true);
  const auto session = earlierCodecSession(18, source->srcId, *config);
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  ASSERT_EQ(session->mEncoderType, encTypeVimoCodec);
  ASSERT_EQ(session->mSetup.encChannelCount, 3);
  ASSERT_NE(session->mRun.wavExport(), nullptr);
  const std::string wav = session->mRun.wavExport()->getOutputFileName();
  encode(*session, *source);
  EXPECT_EQ(session->mEncodingError, sesErrOk);

  EXPECT_NE(toolOutput({"flac", "-s", "-f", "-o", wav + ".plain.flac", wav}).find("unsupported channel mask"),
            std::string::npos);
  const std::string flac = wav.substr(0, wav.size() - 4) + ".flac";
  EXPECT_EQ(session->mWarnings & sesWarnPostToolFailed, 0u)
      << (session->mToolFailures.empty() ? "" : session->mToolFailures.front());
  ASSERT_TRUE(session->hasFile(flac));
  EXPECT_TRUE(session->hasFile(wav));
  EXPECT_TRUE(runProcessChecked({"flac", "-t", "-s", flac}));
  EXPECT_EQ(toolOutput({"metaflac", "--show-channels", flac}), "3");
  const std::string decoded = flac + ".wav";
  ASSERT_TRUE(runProcessChecked({"flac", "-d", "-s", "-o", decoded, flac}));
  EXPECT_EQ(readWav(decoded), readWav(wav));
}

TEST_F(EngineSession, ZuFramesReachTheThreeDimensionalEncoder) {
  const auto source = addWavSource(userDir() + "/in/Zu.wav", 6, 3000);
  ASSERT_TRUE(source);
  const auto session = zuSession(13, *source, 3000);

  const auto input = readWav(userDir() + "/in/Zu.wav");
  int r = 0;
  for (int frame = 0; frame < 3; ++frame) {
    r = runFrame(*session, *source, false);
    const auto first = static_cast<std::size_t>(frame * 1024);
    // The adapter pulled the frame's own samples, in 24-bit form.
    ASSERT_EQ(v3denc_test::log.firstSamples.size(), 2u);
    EXPECT_EQ(v3denc_test::log.lastEnd, static_cast<std::int64_t>(first + 1024));
    for (const std::int32_t pulled : v3denc_test::log.firstSamples) {
      EXPECT_TRUE(std::any_of(input.begin(), input.end(),
                              [&](const std::vector<float>& channel) {
                                return std::abs(pulled - std::lrint(channel[first] * 8388608.0f)) <= 1;
                              }))
          << frame << " " << pulled;
    }
    if (frame < 2) EXPECT_EQ(r, 0);
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(v3denc_test::log.writes, 3);
  EXPECT_EQ(v3denc_test::log.documentCheck, VIMO_RC_OK) << v3denc_test::log.documentError;
  EXPECT_EQ(session->mEncodingSubState.load(), enc_session::subStateLastFrameRead);
  EXPECT_EQ(session->mEncodingError, sesErrOk);
  EXPECT_FLOAT_EQ(session->mProgress, 100.0f);
}

// Float samples of a 5.1.4 bed beyond full scale in the LFE, which the pair
// limiter of a Zu encode leaves alone, and in the left front, which it
// takes with its height: the LFE's are counted and warned of with the
// limiter on as with it off (they were counted by no one with it on); the
// limiter counts the left's itself.
TEST_F(EngineSession, ZuClipsOfChannelsNoLimiterTakesAreCounted) {
  constexpr int kFrames = 3000;
  const std::string path = userDir() + "/in/Loud.wav";
  const auto order = layoutFileOrder(layoutVimo9_1, channel_order_kind::itu);
  const auto at = [&order](channel_id id) {
    return static_cast<int>(std::find(order.begin(), order.end(), channelNumber(id)) - order.begin());
  };
  const int lfe = at(channelLfe), left = at(channelL);
  ASSERT_TRUE(writeWavOf(
      path, 10, kFrames, 48000.0,
      [&](int c, int i) {
        if (c == lfe && i < 100) return 1.5f;
        if (c == left && i >= 1500 && i < 1550) return -1.25f;
        return 0.1f * std::sin(0.01f * static_cast<float>((c + 1) * i));
      },
      32));
  const auto source = addWavFileSource(path, 10, "Loud");
  ASSERT_TRUE(source);
  ASSERT_EQ(source->getSourceLayout(false), layoutVimo9_1);
  const struct {
    std::int32_t limiterOn;
    std::int64_t counted;  // by the frame loop, beside any limiter
  } rows[] = {{1, 100}, {0, 150}};
  std::int32_t id = 30;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.limiterOn);
    const auto session = zuSession(id++, *source, kFrames, layoutVimo9_1);
    session->mRun.setLimiterOn(row.limiterOn);
    int r = 0;
    for (int frame = 0; frame < 3 && r == 0; ++frame) r = runFrame(*session, *source, false);
    EXPECT_EQ(session->mEncodingError, sesErrOk);
    EXPECT_EQ(session->mRun.figures().inputClips, row.counted);
    EXPECT_GE(session->mRun.inputStage().clipCount, row.counted);
    const std::string warning = "Input clipped: source samples beyond full scale capped at it in the written files: " +
                                std::to_string(row.counted);
    const auto texts = session->warningTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), warning), texts.end()) << ::testing::PrintToString(texts);
  }
}

// Samples within full scale that the loudness gain of the input stage takes
// beyond it are counted as clips of the input: a frame whose samples were
// all within full scale before the gain is looked at again after it.
TEST_F(EngineSession, ZuClipsMadeByTheLoudnessGainAreCounted) {
  constexpr int kFrames = 3000;
  const auto source = addWavSourceOf(userDir() + "/in/Near.wav", 6, kFrames, [](int c, int i) {
    if (c == 0 && i >= 1200 && i < 1280) return 0.75f;
    return 0.1f * std::sin(0.01f * static_cast<float>((c + 1) * i));
  });
  ASSERT_TRUE(source);
  const struct {
    float gain;
    std::int64_t counted;
  } rows[] = {{1.0f, 0}, {2.0f, 80}};
  std::int32_t id = 40;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.gain);
    const auto session = zuSession(id++, *source, kFrames);
    decideTrackGain(*session, row.gain);
    runThreeFrames(*session, *source);
    EXPECT_EQ(session->mEncodingError, sesErrOk);
    EXPECT_EQ(session->mRun.figures().inputClips, row.counted);
  }
}

// The input's and the encode's peak levels are each channel's largest
// magnitude, wherever in a frame it lies (the first sample, the last, the
// middle of the second frame, negative ones, in either half of a sixteen
// samples' block), a NaN counting as nothing.
TEST_F(EngineSession, ZuPeakLevelsAreTheLargestMagnitudeWhereverItLies) {
  constexpr int kFrames = 3000;
  const float peaks[6] = {0.5f, 0.625f, 0.75f, 0.375f, 0.875f, 0.25f};
  const int at[6] = {0, 1023, 1500, 2047, 2999, 7};
  const std::string path = userDir() + "/in/Peaks.wav";
  ASSERT_TRUE(writeWavOf(
      path, 6, kFrames, 48000.0,
      [&](int c, int i) {
        if (i == at[c]) return c == 4 || c == 2 ? -peaks[c] : peaks[c];
        if (c == 5 && i == 100) return std::numeric_limits<float>::quiet_NaN();
        return 0.01f * std::sin(0.01f * static_cast<float>((c + 1) * i));
      },
      32));
  const auto source = addWavFileSource(path, 6, "Peaks");
  ASSERT_TRUE(source);
  const auto session = zuSession(50, *source, kFrames);
  int r = 0;
  for (int frame = 0; frame < 3 && r == 0; ++frame) r = runFrame(*session, *source, false);
  EXPECT_EQ(session->mEncodingError, sesErrOk);
  std::vector<float> expected(std::begin(peaks), std::end(peaks));
  std::vector<float> in(session->mRun.inputStage().maxInputLevels.begin(),
                        session->mRun.inputStage().maxInputLevels.begin() + 6);
  std::vector<float> out(session->mRun.inputStage().maxLevels.begin(),
                         session->mRun.inputStage().maxLevels.begin() + 6);
  std::sort(expected.begin(), expected.end());
  std::sort(in.begin(), in.end());
  std::sort(out.begin(), out.end());
  EXPECT_EQ(in, expected);
  EXPECT_EQ(out, expected);
}

// The encode's peak levels are those of the samples the engine is handed,
// after the input stage, and the input's those read: a loudness gain that
// scales the input, or the limiter over its threshold (the centre of a 5.1
// bed, which it limits alone, in the samples), parts the two; with neither
// they are the same.
TEST_F(EngineSession, ZuPeakLevelsAreTakenAfterTheInputStage) {
  constexpr int kFrames = 3000;
  const auto source = addWavSourceOf(userDir() + "/in/Staged.wav", 6, kFrames, [](int c, int i) {
    if (c == 2 && i == 1500) return 0.96f;
    return 0.1f * std::sin(0.01f * static_cast<float>((c + 1) * i));
  });
  ASSERT_TRUE(source);
  const struct {
    float gain;
    bool limiterOn;
    float loudLevel;  // the encode's level of the loud channel; below the input's 0.96 when 0
  } rows[] = {{1.0f, false, 0.96f}, {0.5f, false, 0.48f}, {1.0f, true, 0.0f}};
  std::int32_t id = 60;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.gain << " " << row.limiterOn);
    const auto session = zuSession(id++, *source, kFrames);
    decideTrackGain(*session, row.gain);
    session->mRun.setLimiterOn(row.limiterOn);
    limiter_plan limiters;
    limiters.thresholdDb = -6.0f;
    limiters.mix = 1.0f;
    session->mRun.setUpLimiters(limiters);
    runThreeFrames(*session, *source);
    EXPECT_EQ(session->mEncodingError, sesErrOk);
    const auto& stage = session->mRun.inputStage();
    // The file's centre, wherever the bed puts it.
    const auto loud =
        static_cast<std::size_t>(std::max_element(stage.maxInputLevels.begin(), stage.maxInputLevels.begin() + 6) -
                                 stage.maxInputLevels.begin());
    EXPECT_FLOAT_EQ(stage.maxInputLevels[loud], 0.96f);
    if (row.loudLevel > 0.0f)
      EXPECT_FLOAT_EQ(stage.maxLevels[loud], row.loudLevel);
    else
      EXPECT_LT(stage.maxLevels[loud], 0.9f);
    // A channel the gain leaves as it is, or the limiter below its threshold.
    const std::size_t quiet = loud == 0 ? 1 : 0;
    if (row.gain == 1.0f) EXPECT_EQ(stage.maxLevels[quiet], stage.maxInputLevels[quiet]);
  }
}

TEST_F(EngineSession, AFailingEngineFrameFailsTheSessionWithoutAdvancing) {
  const auto source = addWavSource(userDir() + "/in/Zu.wav", 6, 3000);
  ASSERT_TRUE(source);
  const auto session = zuSession(14, *source, 3000);
  ASSERT_EQ(runFrame(*session, *source, false), 0);
  // The engine refuses the next frame.
  v3denc_test::log.failWrite = VIMO_RC_ERROR;
  EXPECT_EQ(runFrame(*session, *source, false), -1);
  EXPECT_EQ(session->mEncodingError, sesErrCodecProcessing);
  EXPECT_EQ(session->mSamplesDone, 1024);
  // The client reads why: the engine's own reason follows the fixed text.
  EXPECT_EQ(session->errorText(), "Codec Processing Error: 3D encoder adapter: the test back-end refuses the block");
}

// A refusal the engine recorded before the frame (a call that failed and
// was handled) is not taken for the frame's own; a refusal without a
// reason leaves the fixed text alone.
TEST_F(EngineSession, AFrameFailureNamesOnlyItsOwnEngineRefusal) {
  const auto source = addWavSource(userDir() + "/in/Zu.wav", 6, 3000);
  ASSERT_TRUE(source);
  const auto session = zuSession(15, *source, 3000);
  ASSERT_EQ(runFrame(*session, *source, false), 0);
  static_cast<void>(reportEngineCall("panner adapter", "earlier call", VIMO_FAIL(VIMO_RC_ERROR, "an older refusal")));
  v3denc_test::log.failWrite = VIMO_RC_ERROR;
  v3denc_test::log.onWrite = nullptr;
  EXPECT_EQ(runFrame(*session, *source, false), -1);
  EXPECT_EQ(session->errorText(), "Codec Processing Error: 3D encoder adapter: the test back-end refuses the block");

  const auto quiet = zuSession(16, *source, 3000);
  v3denc_test::log.failWrite = VIMO_RC_OK;
  ASSERT_EQ(runFrame(*quiet, *source, false), 0);
  static_cast<void>(reportEngineCall("panner adapter", "earlier call", VIMO_FAIL(VIMO_RC_ERROR, "an older refusal")));
  quiet->mRun.useZuEncoder(nullptr);  // the frame fails before any engine call
  EXPECT_EQ(runFrame(*quiet, *source, false), sesErrNumber(sesErrCodecInit));
  EXPECT_EQ(quiet->errorText(), "Codec Init Error");
}

// A 16-bit source is declared 16-bit to the encoder on the first frame; an
// album read from several sources declares no word length, as a later track
// may hold files of more bits than the first.
TEST_F(EngineSession, AnAlbumOfSeveralSourcesDeclaresNoWordLength) {
  const std::string path = userDir() + "/in/Sixteen.wav";
  ASSERT_TRUE(writeSixteenBitWav(path, 6, 3000));
  const auto source = addWavFileSource(path, 6, "Sixteen");
  ASSERT_TRUE(source);
  for (const bool album : {false, true}) {
    SCOPED_TRACE(album ? "album" : "single source");
    const auto session = zuSession(album ? 16 : 15, *source, 3000);
    if (album) {
      session->mAlbum.gapless = 1;
      session->mAlbum.totalSamples = 3000;
    }
    ASSERT_EQ(runFrame(*session, *source, false), 0) << session->mEncodingError;
    EXPECT_EQ(session->mRun.zuDeclaredBitDepth(), album ? 0 : 16);
  }
}

}  // namespace service_session_enc_session_engines_test
