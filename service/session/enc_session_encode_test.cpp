#include "service/session/session_setup.h"
#include "service/session/testing/encode_test_support.h"
#include "service/tables/layout_channels.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <sstream>

namespace service_session_enc_session_encode_test {

namespace fs = std::filesystem;

class ConvertSession : public EncodeTest {};

// Index of the input channel whose samples equal `channel` exactly; -1 none.
int matchingChannel(const std::vector<std::vector<float>>& input, const std::vector<float>& channel) {
  for (std::size_t c = 0; c < input.size(); ++c)
    if (input[c] == channel) return static_cast<int>(c);
  return -1;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST_F(ConvertSession, SixChannelWavEncodesToAnIdenticalWavWithLogs) {
  // 30,100 samples: 29 whole frames and a partial last one.
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 30100);
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeConvert);
  config->inputSettings.setOutputMultiWav(true);
  config->inputSettings.setOutputMonoWavs(false);
  const auto session = addSession(12, source->srcId, config->conf_id);
  session->mEncodingStatus = sesStatusEncoding;

  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  EXPECT_EQ(session->mEncoderType, encTypeConvert);
  EXPECT_EQ(session->mSetup.bedLayout, layoutSurround5_1);
  EXPECT_EQ(session->mSetup.encChannelCount, 6);
  EXPECT_EQ(session->mSetup.frameSize, 1024);
  EXPECT_EQ(session->mRun.framePlan().totalSamples, 30100);
  EXPECT_EQ(session->mRun.framePlan().prerollFrames, 0);
  EXPECT_EQ(session->mOutputs.folder(), userDir() + "/Exports/Q_12_20260909_171840");
  ASSERT_NE(session->mRun.wavExport(), nullptr);
  EXPECT_EQ(session->mRun.monoWavExport(), nullptr);

  const int frames = encode(*session, *source);
  EXPECT_EQ(frames, 30);
  EXPECT_EQ(session->mEncodingError, sesErrOk);
  EXPECT_FLOAT_EQ(session->mProgress, 100.0f);
  EXPECT_EQ(session->mSamplesDone, 30 * 1024);

  ASSERT_EQ(session->mFiles.size(), 1u);
  const std::string wav = session->mFiles.front()->path;
  EXPECT_EQ(fs::path(wav).parent_path().string(), session->mOutputs.folder());
  // The listed file carries the range's length, which the state file keeps.
  EXPECT_EQ(session->mFiles.front()->length, 30100);
  // The input was 24-bit already: every channel comes back sample for sample.
  const auto input = readWav(userDir() + "/in/Song.wav");
  const auto output = readWav(wav);
  ASSERT_EQ(output.size(), 6u);
  std::vector<int> order;
  for (const auto& channel : output) {
    ASSERT_EQ(channel.size(), 30100u);
    order.push_back(matchingChannel(input, channel));
  }
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // Outside tools agree on the format.
  EXPECT_EQ(toolOutput({"sox", "--i", "-c", wav}), "6");
  EXPECT_EQ(toolOutput({"sox", "--i", "-r", wav}), "48000");
  EXPECT_EQ(toolOutput({"sox", "--i", "-b", wav}), "24");
  EXPECT_EQ(toolOutput({"sox", "--i", "-s", wav}), "30100");
  EXPECT_EQ(toolOutput({"ffprobe", "-v", "error", "-show_entries", "stream=channels,sample_rate,bits_per_raw_sample",
                        "-of", "csv=p=0", wav}),
            "48000,6,24");

  // The input loudness log: header, then one line per completed step.
  const auto loudnessLines =
      lines(readText(session->mOutputs.folder() + "/logs/" + session->mOutputs.chosenName() + "_lds_in.txt"));
  ASSERT_GE(loudnessLines.size(), 2u);
  EXPECT_EQ(loudnessLines[0], "smpl_nr\tMom \tShort \tTP \tPLI \tLRA ");
  for (std::size_t i = 1; i < loudnessLines.size(); ++i) {
    const auto& line = loudnessLines[i];
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
    EXPECT_EQ(line.back(), '\t');
  }
  EXPECT_GT(session->mLoudness.figures().input.getLoudnessIntegrated(), -40.0);
  // A conversion's output loudness is its input's.
  EXPECT_DOUBLE_EQ(session->mLoudness.figures().output.getLoudnessIntegrated(),
                   session->mLoudness.figures().input.getLoudnessIntegrated());

  session->mEncodingStatus = sesStatusDone;
  session->mOutputs.writeSessionLog();
  EXPECT_EQ(session->mOutputs.sessionLog(),
            session->mOutputs.folder() + "/logs/" + session->mOutputs.chosenName() + "_session_log.json");
  const juce::var log = juce::JSON::parse(juce::String(readText(session->mOutputs.sessionLog())));
  ASSERT_TRUE(log.isObject());
  EXPECT_TRUE(log.hasProperty("config"));
  EXPECT_TRUE(log.hasProperty("source"));
  EXPECT_FALSE(log.hasProperty("configgroup"));
  EXPECT_EQ(static_cast<int>(log["ses_id"]), 12);
  EXPECT_EQ(static_cast<int>(log["enc_stat"]), sesStatusNumber(sesStatusDone));
  EXPECT_EQ(log["files"].getArray()->size(), 1);

  // A second log of the same session replaces the first.
  session->mOutputs.writeSessionLog();
  EXPECT_TRUE(juce::JSON::parse(juce::String(readText(session->mOutputs.sessionLog()))).isObject());
}

// A conversion to a multichannel WAV and to mono WAVs lists the files of
// both exporters, so each can be fetched and the removal of the session's
// outputs leaves none behind.
TEST_F(ConvertSession, ProgressRunsFromTwentyFiveOverTheRange) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 30100);
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeConvert);
  const auto session = addSession(12, source->srcId, config->conf_id);
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  ASSERT_EQ(session->mSetup.frameSize, 1024);
  // After frame k: 25 + 75 d / T with d = 1024 k read of T = 30,100.
  int checked = 0;
  const int frames = encode(*session, *source, [&](int k) {
    EXPECT_NEAR(session->mProgress, 25.0 + 75.0 * 1024.0 * k / 30100.0, 1e-4) << k;
    ++checked;
  });
  EXPECT_EQ(frames, 30);
  EXPECT_EQ(checked, 29);
  EXPECT_FLOAT_EQ(session->mProgress, 100.0f);
}

// An album converted into one file is its tracks and their gaps back to
// back, sample for sample: the last frame of a track hands on only the
// track and its gap, and the next track follows at once. Once every track
// was read in whole frames, and each gap ran on to the end of its track's
// last frame.
TEST_F(ConvertSession, AlbumToOneFileIsItsTracksAndGapsBackToBack) {
  const auto first = addWavSource(userDir() + "/in/One.wav", 2, 1000, "One");
  const auto second = addWavSource(userDir() + "/in/Two.wav", 2, 2000, "Two");
  ASSERT_TRUE(first && second);
  const std::int32_t albumId = server->albums.createAlbum(admin, "Album");
  album_track one;
  one.SourceId = first->srcId;
  one.Silence = 0.01f;
  album_track two;
  two.SourceId = second->srcId;
  two.Silence = 0.005f;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {one, two}, admin), 0);
  const auto config = addConfig(encTypeConvert);
  const auto session = addSession(12, first->srcId, config->conf_id);
  planAlbum(*session, albumId, {{first->srcId, 1000, 0, 480}, {second->srcId, 2000, 0, 240}});
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  ASSERT_EQ(session->mSetup.frameSize, 1024);
  // A codec encode reports the duration of its track's range (the first
  // track and its silence), not the album's.
  EXPECT_FLOAT_EQ(session->mDurationSec, (1000.0f + 480.0f) / 48000.0f);

  const std::size_t length = 1000 + 480 + 2000 + 240;
  EXPECT_EQ(session->mAlbum.totalSamples, static_cast<std::int64_t>(length));
  EXPECT_EQ(startInputLoudness(*session, *first), 0);
  for (int guard = 0; session->mLoudness.calcPreEncInpLoudness(*first) == 0 && guard < 100000; ++guard) {
  }
  session->mEncodingSubState = enc_session::subStateReady;
  session->mLoudness.calcAdjGain(std::nullopt, false);
  ASSERT_EQ(encodeAlbumFrames(*session), -1) << session->mEncodingError;
  EXPECT_EQ(session->mEncodingError, sesErrOk);

  ASSERT_EQ(session->mFiles.size(), 1u);
  const auto output = readWav(session->mFiles.front()->path);
  const auto a = readWav(userDir() + "/in/One.wav");
  const auto b = readWav(userDir() + "/in/Two.wav");
  ASSERT_EQ(output.size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    std::vector<float> want = a[c];
    want.resize(1000 + 480, 0.0f);
    want.insert(want.end(), b[c].begin(), b[c].end());
    want.resize(length, 0.0f);
    EXPECT_EQ(output[c], want);
  }
}

// A conversion of a layout no WAV file holds is refused by its set-up, with
// the reason and before any file is made; its mono WAVs are written.
TEST_F(ConvertSession, ALayoutNoWavHoldsIsRefusedWithTheReason) {
  const auto source = addWavSource(userDir() + "/in/Wide.wav", 21, 2000);
  ASSERT_TRUE(source);
  source->getMediaElement(source->getLoudnessElement()->mediaId)->setLayout(layoutVimoMax20_1);
  for (const bool multi : {true, false}) {
    SCOPED_TRACE(multi);
    const auto config = addConfig(encTypeConvert);
    config->inputSettings.setOutputMultiWav(multi);
    config->inputSettings.setOutputMonoWavs(!multi);
    const auto session = addSession(multi ? 12 : 13, source->srcId, config->conf_id);
    session->mEncodingStatus = sesStatusEncoding;
    const enc_session_error result = session->setUp().setupCodecEncode(config, nullptr);
    if (!multi) {
      EXPECT_EQ(result, sesErrOk);
      EXPECT_EQ(session->mFiles.size(), 21u);
      continue;
    }
    EXPECT_EQ(result, sesErrCodecInit);
    EXPECT_EQ(session->errorText(),
              "Codec Init Error: layout 31 (VimoMax 20.1) cannot be written as one WAV file: no WAV speaker is HLb, "
              "HRb; mono WAVs (\"OutputMonoWavs\") can hold it");
    EXPECT_TRUE(session->mFiles.empty());
    EXPECT_FALSE(fs::exists(session->mOutputs.folder() + "/" + session->mOutputs.chosenName() + ".wav"));
  }
}

// A set-up refused for its range fails the session itself, whoever runs
// it: the status a state save or a status answer reads is failed at once.
TEST_F(ConvertSession, ASetUpRefusedForItsRangeFailsTheSession) {
  const auto source = addWavSource(userDir() + "/in/Short.wav", 2, 2000);
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeConvert);
  const auto session = addSession(14, source->srcId, config->conf_id);
  // The track lasts longer than its source.
  planAlbum(*session, server->albums.createAlbum(admin, "Album"), {{source->srcId, 4000}});
  session->mEncodingStatus = sesStatusEncoding;
  EXPECT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrTocDuration);
  EXPECT_EQ(session->mEncodingStatus, sesStatusFailed);
}

// A song cut inside into two tracks and converted into one file with the
// peak limiter on is the song's own conversion, sample for sample: the
// limiter (whose look-ahead delays a channel by 100 samples) runs on
// through the join as through the song, and no padding of the first
// track's last frame enters its delay line or the file.
TEST_F(ConvertSession, ASongCutIntoAnAlbumInOneFileIsTheSongsOwnConversion) {
  const auto song = addWavSource(userDir() + "/in/Song.wav", 6, 5500, "Song");
  ASSERT_TRUE(song);
  song->getLoudnessElement()->bedSettings.setAutoGainOn(true);
  const auto config = addConfig(encTypeConvert);
  config->inputSettings.setOutputMultiWav(true);
  config->inputSettings.setOutputMonoWavs(false);

  const auto whole = addSession(12, song->srcId, config->conf_id);
  whole->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(whole->setUp().setupCodecEncode(config, nullptr), sesErrOk) << whole->mEncodingError;
  ASSERT_EQ(whole->mRun.inputStage().limiterOn, 1);
  encode(*whole, *song);
  ASSERT_EQ(whole->mEncodingError, sesErrOk);
  ASSERT_EQ(whole->mFiles.size(), 1u);
  const auto want = readWav(whole->mFiles.front()->path);
  ASSERT_EQ(want.size(), 6u);

  const std::int32_t albumId = server->albums.createAlbum(admin, "Cut");
  album_track track;
  track.SourceId = song->srcId;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {track, track}, admin), 0);
  const auto cut = addSession(13, song->srcId, config->conf_id);
  planAlbum(*cut, albumId, {{song->srcId, 3001}, {song->srcId, 2499, 3001}});
  cut->mAlbum.oneSource = 1;
  cut->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(cut->setUp().setupCodecEncode(config, nullptr), sesErrOk) << cut->mEncodingError;
  ASSERT_EQ(cut->mRun.inputStage().limiterOn, 1);
  cut->mEncodingSubState = enc_session::subStateReady;
  cut->mLoudness.calcAdjGain(std::nullopt, false);
  ASSERT_EQ(encodeAlbumFrames(*cut), -1) << cut->mEncodingError;
  EXPECT_EQ(cut->mEncodingError, sesErrOk);
  ASSERT_EQ(cut->mFiles.size(), 1u);
  EXPECT_EQ(readWav(cut->mFiles.front()->path), want);
}

// Each track of an album measures its own output loudness: a song loud for
// its first 3,001 samples and quiet for a second after, cut there into two
// tracks, leaves the second track's output figures those of the quiet part
// alone, in one file (where the frame that crosses the join holds 953 loud
// samples) as in a file per track (where the second track starts inside its
// source). The maxima of the first track once ran on into the second, and
// the joined frame's loud part was measured as the second track's.
TEST_F(ConvertSession, EachTrackOfAnAlbumMeasuresItsOwnOutputLoudness) {
  constexpr int kCut = 3001;
  constexpr int kLength = kCut + 48000;
  const auto song = addWavSourceOf(userDir() + "/in/Song.wav", 2, kLength, [](int c, int i) {
    return (i < kCut ? 0.5f : 0.01f) *
           std::sin(2.0f * 3.14159265f * (300.0f + 200.0f * static_cast<float>(c)) * static_cast<float>(i) / 48000.0f);
  });
  ASSERT_TRUE(song);
  const auto config = addConfig(encTypeConvert);
  const std::int32_t albumId = server->albums.createAlbum(admin, "Cut");
  album_track track;
  track.SourceId = song->srcId;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {track, track}, admin), 0);
  const struct {
    const char* road;
    int sameFile;
  } rows[] = {{"one file", 1}, {"a file per track", 0}};
  std::int32_t id = 20;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.road);
    const auto session = addSession(id++, song->srcId, config->conf_id);
    planAlbum(*session, albumId, {{song->srcId, kCut}, {song->srcId, kLength - kCut, kCut}});
    session->mAlbum.outToSameFile = r.sameFile;
    session->mAlbum.gapless = 1;
    session->mAlbum.oneSource = 1;
    session->mEncodingStatus = sesStatusEncoding;
    ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
    ASSERT_EQ(session->mSetup.frameSize, 1024);
    // As a config group that asks for the output loudness sets it.
    session->mLoudness.resetFigures(1);
    session->mEncodingSubState = enc_session::subStateReady;
    session->mLoudness.calcAdjGain(std::nullopt, false);
    ASSERT_EQ(encodeAlbumFrames(*session), -1) << session->mEncodingError;
    ASSERT_EQ(session->mEncodingError, sesErrOk);
    ASSERT_EQ(session->mAlbum.trackNr, 1);
    // The quiet part peaks at -40 dBFS and is about as loud; the loud one at -6.
    EXPECT_LT(session->mLoudness.figures().output.getLoudnessTruePeak(), -35.0);
    EXPECT_GT(session->mLoudness.figures().output.getLoudnessTruePeak(), -45.0);
    EXPECT_LT(session->mLoudness.figures().output.getLoudnessIntegrated(), -35.0);
    EXPECT_LT(session->mLoudness.figures().output.getLoudnessMaxMomentary(), -35.0);
  }
}

// A last track shorter than a frame, in one file, keeps its figures over all
// its samples: its loud start lies in the frame it shares with the track
// before, its quiet rest in the album's padded last frame, encoded in the
// same read of the track; its true peak is the loud start's.
TEST_F(ConvertSession, AShortLastTrackInOneFileKeepsItsPeakAcrossItsTwoFrames) {
  constexpr int kFirst = 1024 + 900;  // 900 samples wait in the join
  constexpr int kLast = 500;          // 124 in the joined frame, 376 in the padded one
  const auto song = addWavSourceOf(userDir() + "/in/Song.wav", 2, kFirst + kLast, [](int c, int i) {
    const bool loud = i >= kFirst && i < kFirst + 100;
    return (loud ? 0.5f : 0.01f) *
           std::sin(2.0f * 3.14159265f * (300.0f + 200.0f * static_cast<float>(c)) * static_cast<float>(i) / 48000.0f);
  });
  ASSERT_TRUE(song);
  const auto config = addConfig(encTypeConvert);
  const std::int32_t albumId = server->albums.createAlbum(admin, "Short");
  album_track track;
  track.SourceId = song->srcId;
  ASSERT_EQ(server->albums.setAlbumTracks(albumId, {track, track}, admin), 0);
  const auto session = addSession(20, song->srcId, config->conf_id);
  planAlbum(*session, albumId, {{song->srcId, kFirst}, {song->srcId, kLast, kFirst}});
  session->mAlbum.oneSource = 1;
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  ASSERT_EQ(session->mSetup.frameSize, 1024);
  session->mLoudness.resetFigures(1);
  session->mEncodingSubState = enc_session::subStateReady;
  session->mLoudness.calcAdjGain(std::nullopt, false);
  ASSERT_EQ(encodeAlbumFrames(*session), -1) << session->mEncodingError;
  ASSERT_EQ(session->mEncodingError, sesErrOk);
  ASSERT_EQ(session->mAlbum.trackNr, 1);
  // The loud start peaks near -6 dBFS, the quiet rest at -40.
  EXPECT_GT(session->mLoudness.figures().output.getLoudnessTruePeak(), -10.0);
}

TEST_F(ConvertSession, EveryFileOfBothExportersIsListedAndRemovedWithTheSession) {
  const auto source = addWavSource(userDir() + "/in/Song.wav", 6, 3000);
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeConvert);
  config->inputSettings.setOutputMultiWav(true);
  config->inputSettings.setOutputMonoWavs(true);
  const auto session = addSession(13, source->srcId, config->conf_id);
  session->mEncodingStatus = sesStatusEncoding;
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  ASSERT_NE(session->mRun.monoWavExport(), nullptr);
  encode(*session, *source);
  ASSERT_EQ(session->mEncodingError, sesErrOk);

  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(session->mOutputs.folder()))
    if (entry.path().extension() == ".wav") written.insert(entry.path().string());
  std::set<std::string> listed;
  for (const auto& file : session->mFiles) listed.insert(file->path);
  EXPECT_EQ(written.size(), 7u);  // the 5.1 file and one file per channel
  EXPECT_EQ(listed, written);

  session->cleanOutputs();
  for (const auto& path : written) EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(ConvertSession, StereoEarlierCodecConfigBecomesAConversionToTaggedFlac) {
  const auto source = addWavSource(userDir() + "/in/Duo.wav", 2, 5000, "Duo");
  ASSERT_TRUE(source);
  // Every character a shell would act on, in one tag.
  const std::string title = "He said \"hi\" & left $(touch pwned) %PATH% `id`; rm -rf x";
  source->setMetadataValue("title", title);
  const auto config = addConfig(encTypeVimoCodec);
  config->vcSettings.setOutputMultiWav(false);
  config->vcSettings.setOutputFlac(true);
  const auto session = addSession(14, source->srcId, config->conf_id);
  session->mEncodingStatus = sesStatusEncoding;

  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  EXPECT_EQ(session->mEncoderType, encTypeConvert);
  ASSERT_NE(session->mRun.wavExport(), nullptr);
  const std::string wav = session->mRun.wavExport()->getOutputFileName();
  encode(*session, *source);
  ASSERT_FALSE(server->getFlacEncoderPath().empty());

  // FLAC only: the WAV is gone once flac and metaflac succeeded.
  const std::string flac = wav.substr(0, wav.size() - 4) + ".flac";
  EXPECT_FALSE(fs::exists(wav));
  ASSERT_TRUE(fs::exists(flac));
  ASSERT_EQ(session->mFiles.size(), 1u);
  EXPECT_EQ(session->mFiles.front()->path, flac);
  EXPECT_EQ(session->mFiles.front()->channel, -1);
  std::string ignored;
  EXPECT_TRUE(runProcessChecked({"flac", "-t", "-s", flac}));
  const std::string tags = toolOutput({"metaflac", "--list", "--block-type=VORBIS_COMMENT", flac});
  EXPECT_NE(tags.find("title=" + title), std::string::npos) << tags;
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_EQ(session->mWarnings & sesWarnPostToolFailed, 0u);
  // The decoded FLAC holds the input's samples.
  const auto input = readWav(userDir() + "/in/Duo.wav");
  std::string decoded = flac + ".wav";
  ASSERT_TRUE(runProcessChecked({"flac", "-d", "-s", "-o", decoded, flac}));
  EXPECT_EQ(readWav(decoded), input);
}

TEST_F(ConvertSession, EarlierCodecSetUpRefusesLayoutsItCannotCarry) {
  // A group's custom render layout picks the bed layout the codec is asked for.
  struct Case {
    double rate;
    LayoutId renderLayout;
    enc_session_error error;
  };
  const Case cases[] = {{48000.0, layout22_2, sesErrVimoCodecLayout},
                        {96000.0, layoutVimo11_1, sesErrVimoCodecLayout96k},
                        {48000.0, layoutVimo11_1, sesErrOk}};
  int id = 20;
  for (const auto& c : cases) {
    const auto source = addWavSource(userDir() + "/in/r" + std::to_string(id) + ".wav", 6, 2000, "Six", c.rate);
    ASSERT_TRUE(source);
    const auto group = server->configs.getConfigGroup(server->configs.createConfigGroup(admin), 0);
    ASSERT_TRUE(group);
    group->shared.setRenderLayoutMode("Custom");
    group->shared.setRenderingLayout(c.renderLayout);
    const auto config = addConfig(encTypeVimoCodec);
    const auto session = addSession(id++, source->srcId, config->conf_id);
    session->mRun.makeCodecEncodersWith([] { return std::make_unique<vimoCodecWrapper>(nullptr); });
    EXPECT_EQ(session->setUp().setupCodecEncode(config, group), c.error) << c.renderLayout << " at " << c.rate;
    EXPECT_EQ(session->mEncodingError, c.error);
    EXPECT_EQ(session->mSetup.bedLayout, c.renderLayout);
  }
}

TEST_F(ConvertSession, ACustomRenderLayoutWithoutChannelsIsNotTaken) {
  // 28 is a second catalogue entry of 26 with no channel rows: a bed in it
  // would carry nothing. The source's own layout stays, with the warning a
  // refused custom layout gives.
  const auto source = addWavSource(userDir() + "/in/NoRows.wav", 6, 2000, "Six");
  ASSERT_TRUE(source);
  const auto group = server->configs.getConfigGroup(server->configs.createConfigGroup(admin), 0);
  ASSERT_TRUE(group);
  group->shared.setRenderLayoutMode("Custom");
  group->shared.setRenderingLayout(layoutVimo12_1ExtAlt);
  const auto config = addConfig(encTypeVimoCodec);
  const auto session = addSession(30, source->srcId, config->conf_id);
  session->mRun.makeCodecEncodersWith([] { return std::make_unique<vimoCodecWrapper>(nullptr); });
  EXPECT_EQ(session->setUp().setupCodecEncode(config, group), sesErrOk);
  EXPECT_EQ(session->mSetup.bedLayout, layoutSurround5_1);
  EXPECT_NE(session->mWarnings & sesWarnCustomLayoutSmaller, 0u);
}

// An earlier-codec config of a source of at most three channels converts
// instead: its outputs follow the codec block's WAV and FLAC choices and
// channel order, not the input block's, and a group of the Movie profile
// trims the last block of its frames.
TEST_F(ConvertSession, AConversionTakesTheCodecBlocksOutputChoices) {
  for (const bool movie : {false, true}) {
    SCOPED_TRACE(movie ? "Movie group" : "stand-alone config");
    const auto source = addWavSource(userDir() + "/in/Two" + std::to_string(movie) + ".wav", 2, 2000, "Two");
    ASSERT_TRUE(source);
    const auto config = addConfig(encTypeVimoCodec);
    config->vcSettings.setOutputMultiWav(true);
    config->vcSettings.setOutputFlac(false);
    config->inputSettings.setOutputMultiWav(false);
    config->inputSettings.setOutputMonoWavs(false);
    std::shared_ptr<configGroup> group;
    if (movie) {
      group = server->configs.getConfigGroup(server->configs.createConfigGroup(admin), 0);
      ASSERT_TRUE(group);
      group->shared.setProfile("Movie");
    }
    const auto session = addSession(movie ? 41 : 40, source->srcId, config->conf_id);
    ASSERT_EQ(session->setUp().setupCodecEncode(config, group), sesErrOk) << session->mEncodingError;
    EXPECT_EQ(session->mEncoderType, encTypeConvert);
    ASSERT_TRUE(session->mRun.wavExport());
    EXPECT_TRUE(session->mRun.wavExport()->settings.multiChannel);
    EXPECT_FALSE(session->mRun.monoWavExport());
    EXPECT_EQ(session->mRun.framePlan().trimLastBlock, movie ? 1 : 0);
  }
}

// The frame choices a group's settings make (a Movie group's frame rate)
// reach both the set-up, which reads a copy of its own, and the group's
// config, where requests and state saves read them.
TEST_F(ConvertSession, AGroupsFrameChoicesReachTheSetUpAndTheGroupsConfig) {
  const auto source = addWavSource(userDir() + "/in/Frames.wav", 2, 2000, "Frames");
  ASSERT_TRUE(source);
  const auto group = server->configs.getConfigGroup(server->configs.createConfigGroup(admin), 0);
  ASSERT_TRUE(group);
  io::swagger::server::model::Conf_group_settings shared;
  shared.setProfile("Movie");
  shared.setFramerate(25.0);
  server->configStore.setGroupSettings(*group, shared);
  const std::int32_t configId = group->createConfig();
  static_cast<void>(group->updateConfig(configId, [](enc_config& config) {
    config.enc_type = encTypeVimoCodec;
    config.vcSettings.setOutputMultiWav(true);
    config.vcSettings.setOutputFlac(false);
  }));
  const auto session = addSession(43, source->srcId, addConfig(encTypeConvert)->conf_id);
  const auto own = group->configSnapshot(configId);
  ASSERT_EQ(session->setUp().setupCodecEncode(own, group), sesErrOk) << session->mEncodingError;
  const std::int32_t movieFrames = frameSizeForFrameRate(25.0);
  ASSERT_NE(movieFrames, 1024);
  EXPECT_EQ(session->mSetup.frameSize, movieFrames);
  EXPECT_EQ(own->vcSettings.getFramesize(), static_cast<double>(movieFrames));
  const auto kept = group->configSnapshot(configId);
  EXPECT_EQ(kept->vcSettings.getProfile(), "Movie");
  EXPECT_EQ(kept->vcSettings.getFramerate(), 25.0);
  EXPECT_EQ(kept->vcSettings.getFramesize(), static_cast<double>(movieFrames));
}

// Two outputs that would take one name get distinct ones unless overwriting
// is asked for: without "OverwriteExistingOutFile" the set-up reserves the
// name of its first WAV file (the multichannel file, else the first mono
// file) against the names other encodes reserved and the files on disk, and
// every exporter takes the name it got. A free name keeps the base name: the
// mono files of "Take" are Take_L.wav and Take_R.wav, never Take_L_L.wav.
TEST_F(ConvertSession, OutputsThatWouldTakeOneNameGetDistinctOnes) {
  struct Case {
    const char* what;
    bool multi, mono;
    bool firstOverwrites, secondOverwrites;
    const char* secondSuffix;  // what the second session's base name adds to the first's
  };
  const Case cases[] = {
      {"multichannel, both reserve", true, false, false, false, "-2"},
      {"multichannel, the first on disk only", true, false, true, false, "-2"},
      {"multichannel, both overwrite", true, false, true, true, ""},
      {"mono files, both reserve", false, true, false, false, "_L-2"},
      {"multichannel and mono files, both reserve", true, true, false, false, "-2"},
  };
  const auto source = addWavSource(userDir() + "/in/Duo.wav", 2, 2000, "Duo");
  ASSERT_TRUE(source);
  const auto filesOf = [](const std::string& base, bool multi, bool mono) {
    std::set<std::string> names;
    if (multi) names.insert(base + ".wav");
    if (mono) names.insert({base + "_L.wav", base + "_R.wav"});
    return names;
  };
  const auto listed = [](const enc_session& session) {
    std::set<std::string> names;
    for (const auto& file : session.mFiles) names.insert(fs::path(file->path).filename().string());
    return names;
  };
  std::int32_t id = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto config = addConfig(encTypeConvert);
    config->inputSettings.setOutputMultiWav(c.multi);
    config->inputSettings.setOutputMonoWavs(c.mono);
    const std::string base = "Take" + std::to_string(id);
    std::shared_ptr<enc_session> sessions[2];
    for (int k = 0; k < 2; ++k) {
      sessions[k] = addSession(id++, source->srcId, config->conf_id);
      sessions[k]->mOutputs.chooseName(base);
      sessions[k]->mOutputSettings.setChanSeparator("_");
      sessions[k]->mOutputSettings.setUseDefaultFolder(0);
      sessions[k]->mOutputSettings.setOutSubFolder(userDir() + "/out");
      sessions[k]->mOutputSettings.setOverwriteExistingOutFile(k == 0 ? c.firstOverwrites : c.secondOverwrites);
      ASSERT_EQ(sessions[k]->setUp().setupCodecEncode(config, nullptr), sesErrOk) << sessions[k]->mEncodingError;
    }
    const std::string second = base + c.secondSuffix;
    EXPECT_EQ(sessions[0]->mOutputs.chosenName(), base);
    EXPECT_EQ(listed(*sessions[0]), filesOf(base, c.multi, c.mono));
    EXPECT_EQ(sessions[1]->mOutputs.chosenName(), second);
    EXPECT_EQ(listed(*sessions[1]), filesOf(second, c.multi, c.mono));
    EXPECT_EQ(sessions[1]->mOutputs.folder(), sessions[0]->mOutputs.folder());
  }
}

// Custom downmix levels set the gains of three ranges of channels: the
// lower level the ear-level speakers', the height level the heights', the
// top level the top's. They are the group's when its "DownmixGains" is
// "Custom", else the bed element's when its own is not "Standard"; the
// earlier codec's set-up and the Zu set-up read them alike.
TEST_F(ConvertSession, CustomDownmixLevelsGiveTheLowerHeightAndTopGains) {
  struct Case {
    const char* what;
    const char* groupMode;
    const char* bedMode;
    std::array<float, 3> levels;  // dB of L, HL and T; none when all are 0
  };
  const Case cases[] = {
      {"the group's", "Custom", "Custom", {-3.0f, -6.0f, -9.0f}},
      {"the bed element's", "From Source", "Custom", {-2.0f, -5.0f, -8.0f}},
      {"none", "From Source", "Standard", {0.0f, 0.0f, 0.0f}},
  };
  const auto source = addWavSource(userDir() + "/in/Six.wav", 6, 2000, "Six");
  ASSERT_TRUE(source);
  const auto bed = source->getLoudnessElement();
  ASSERT_TRUE(bed);
  std::int32_t id = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto group = server->configs.getConfigGroup(server->configs.createConfigGroup(admin), 0);
    ASSERT_TRUE(group);
    group->shared.setDownmixGains(c.groupMode);
    group->shared.setDmixGainL(-3.0);
    group->shared.setDmixGainH(-6.0);
    group->shared.setDmixGainT(-9.0);
    auto settings = bed->bedSettings;
    settings.setDownmixGains(c.bedMode);
    settings.setDmixGainL(-2.0);
    settings.setDmixGainH(-5.0);
    settings.setDmixGainT(-8.0);
    bed->setBedSettings(settings);
    const auto expectGains = [&c](const enc_session& session) {
      const auto gain = [](float level) { return std::pow(10.0f, level / 20.0f); };
      EXPECT_FLOAT_EQ(session.mRun.inputStage().channelGains[channelIndex(channelL)], gain(c.levels[0]));
      EXPECT_FLOAT_EQ(session.mRun.inputStage().channelGains[channelIndex(channelHL)], gain(c.levels[1]));
      EXPECT_FLOAT_EQ(session.mRun.inputStage().channelGains[channelIndex(channelT)], gain(c.levels[2]));
    };

    // A 5.1 source stays an earlier-codec encode.
    const auto config = addConfig(encTypeVimoCodec);
    const auto codec = addSession(id++, source->srcId, config->conf_id);
    codec->mRun.makeCodecEncodersWith([] { return std::make_unique<vimoCodecWrapper>(nullptr); });
    ASSERT_EQ(codec->setUp().setupCodecEncode(config, group), sesErrOk) << codec->mEncodingError;
    ASSERT_EQ(codec->mEncoderType, encTypeVimoCodec);
    expectGains(*codec);
    EXPECT_EQ(codec->mRun.inputStage().appliedGains, codec->mRun.inputStage().channelGains);

    const auto zu = addSession(id++, source->srcId, config->conf_id);
    EXPECT_EQ(zu->mRun.takeDownmixGains(planDownmixGains(&group->shared, *source)), c.levels[0] != 0.0f);
    expectGains(*zu);
  }
}

// An earlier-codec encode writes its carrier in the forms its own block
// asks for: the multichannel file by "OutputMultiWav", the mono files by
// "OutputMonoWavs" (beside the multichannel file, or alone from the main
// exporter); the input block's choices are a conversion's, never its own.
TEST_F(ConvertSession, AnEarlierCodecCarrierIsWrittenInTheFormsOfItsOwnBlock) {
  struct Case {
    bool codecMulti, codecMono, inputMulti, inputMono;
    bool mainExporter, mainMulti, monoExporter;
    std::size_t files;  // the 3-channel carrier of a 5.1 bed
  };
  const Case cases[] = {
      {true, true, false, false, true, true, true, 4},
      {false, true, true, false, true, false, false, 3},
      {true, false, false, true, true, true, false, 1},
      {false, false, true, true, false, false, false, 0},
  };
  const auto source = addWavSource(userDir() + "/in/Six.wav", 6, 2000, "Six");
  ASSERT_TRUE(source);
  std::int32_t id = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec block multi " << c.codecMulti << " mono " << c.codecMono);
    const auto config = addConfig(encTypeVimoCodec);
    config->vcSettings.setOutputMultiWav(c.codecMulti);
    config->vcSettings.setOutputMonoWavs(c.codecMono);
    config->vcSettings.setOutputFlac(false);
    config->inputSettings.setOutputMultiWav(c.inputMulti);
    config->inputSettings.setOutputMonoWavs(c.inputMono);
    const auto session = addSession(id++, source->srcId, config->conf_id);
    session->mRun.makeCodecEncodersWith([] { return std::make_unique<vimoCodecWrapper>(nullptr); });
    ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
    ASSERT_EQ(session->mEncoderType, encTypeVimoCodec);
    ASSERT_EQ(session->mSetup.encChannelCount, 3);
    ASSERT_EQ(session->mRun.wavExport() != nullptr, c.mainExporter);
    if (session->mRun.wavExport()) EXPECT_EQ(session->mRun.wavExport()->settings.multiChannel, c.mainMulti);
    EXPECT_EQ(session->mRun.monoWavExport() != nullptr, c.monoExporter);
    EXPECT_EQ(session->mFiles.size(), c.files);
  }
}

TEST_F(ConvertSession, PreRollOfHalfASecondGivesTwentyThreeFrames) {
  const auto source = addWavSource(userDir() + "/in/Six.wav", 6, 3000);
  ASSERT_TRUE(source);
  // A 5.1 mono-WAV-less medium of 6 channels stays an earlier-codec encode.
  const auto config = addConfig(encTypeVimoCodec);
  config->vcSettings.setPreRollActivate(true);
  config->vcSettings.setPreRollTime(500.0);
  config->vcSettings.setProfile("Music");
  const auto session = addSession(16, source->srcId, config->conf_id);
  session->mRun.makeCodecEncodersWith([] { return std::make_unique<vimoCodecWrapper>(nullptr); });
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
  EXPECT_EQ(session->mEncoderType, encTypeVimoCodec);
  EXPECT_EQ(session->mRun.framePlan().prerollSamples, 24000);
  EXPECT_EQ(session->mRun.framePlan().prerollFrames, 23);
  // A 5.1 bed is carried in 3 channels of layout 2.
  EXPECT_EQ(session->mSetup.encChannelCount, 3);
  EXPECT_EQ(session->mSetup.encLayout, layoutLcr);

  config->vcSettings.setProfile("Movie");
  session->mOutputs.chooseName({});
  ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk);
  EXPECT_EQ(session->mRun.framePlan().prerollSamples, 0);
  EXPECT_EQ(session->mRun.framePlan().prerollFrames, 0);

  // Without a unit encoder the first frame cannot open the codec: error 7.
  session->mEncodingSubState = enc_session::subStateReady;
  EXPECT_EQ(runFrame(*session, *source, false), sesErrNumber(sesErrCodecInit));
  EXPECT_EQ(session->mEncodingError, sesErrCodecInit);
  EXPECT_EQ(session->mEncodingStatus, sesStatusFailed);
}

// A source file that shrinks under the session's reader (cut to a tenth
// while it runs) fails the session with error 11 and says what could not be
// read, in the input loudness pass and in the frames alike; once such a
// file read as silence from the cut on and the session ended done.
TEST_F(ConvertSession, ASourceCutWhileItIsReadFailsWithTheReadError) {
  for (const bool inThePass : {true, false}) {
    SCOPED_TRACE(inThePass ? "in the loudness pass" : "in the frames");
    const std::string path = userDir() + "/in/Shrinks.wav";
    const auto source = addWavSource(path, 6, 48000);
    ASSERT_TRUE(source);
    const auto config = addConfig(encTypeConvert);
    const auto session = addSession(inThePass ? 20 : 21, source->srcId, config->conf_id);
    session->mEncodingStatus = sesStatusEncoding;
    ASSERT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
    ASSERT_EQ(startInputLoudness(*session, *source), 0);
    int passFrames = 0;
    int result = 0;
    while ((result = session->mLoudness.calcPreEncInpLoudness(*source)) == 0 && ++passFrames < 1000)
      if (inThePass && passFrames == 8) fs::resize_file(path, fs::file_size(path) / 10);
    if (inThePass) {
      EXPECT_EQ(result, -1);
    } else {
      ASSERT_EQ(result, 1);
      session->mEncodingSubState = enc_session::subStateReady;
      session->mLoudness.calcAdjGain(std::nullopt, false);
      for (int frame = 0; frame < 8; ++frame) ASSERT_EQ(runFrame(*session, *source, false), 0);
      fs::resize_file(path, fs::file_size(path) / 10);
      int frames = 0;
      while ((result = runFrame(*session, *source, false)) == 0 && ++frames < 1000) {
      }
      EXPECT_EQ(result, -1);
    }
    EXPECT_EQ(session->mEncodingError, sesErrRead);
    std::lock_guard<std::mutex> guard(session->mLock);
    // Eight frames were read; 4,800 samples are left, so the next read is the first to fail.
    EXPECT_EQ(session->errorText(), "Read error: samples 8192 to 9215 of Shrinks.wav cannot be read");
  }
}

}  // namespace service_session_enc_session_encode_test
