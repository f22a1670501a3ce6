#include "service/session/testing/encode_test_support.h"
#include "service/session/testing/zu_test_session.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace service_session_session_run_direct_test {

using io::swagger::server::model::Program_group_info;

// A WAV file of plain PCM integers of `bits` bits, or of 32-bit floats,
// written byte by byte (the toolkit's writer makes no 32-bit integer file);
// `sample` gives channel c's value at frame i in the file's own unit (an
// integer of the word length, or the float).
bool writePcmWav(const std::string& path, int channels, int frames, int bits, bool floating,
                 const std::function<double(int, int)>& sample) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::string data;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double x = sample(c, i);
      std::uint32_t word = 0;
      if (floating) {
        const auto f = static_cast<float>(x);
        std::memcpy(&word, &f, sizeof word);
      } else {
        word = static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
      }
      for (int b = 0; b < bits / 8; ++b) data.push_back(static_cast<char>(word >> (8 * b) & 0xFF));
    }
  const auto put = [](std::string& out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>(value >> (8 * b) & 0xFF));
  };
  std::string file = "RIFF";
  put(file, static_cast<std::uint32_t>(36 + data.size()), 4);
  file += "WAVEfmt ";
  put(file, 16, 4);
  put(file, floating ? 3 : 1, 2);
  put(file, static_cast<std::uint32_t>(channels), 2);
  put(file, 48000, 4);
  put(file, static_cast<std::uint32_t>(48000 * channels * bits / 8), 4);
  put(file, static_cast<std::uint32_t>(channels * bits / 8), 2);
  put(file, static_cast<std::uint32_t>(bits), 2);
  file += "data";
  put(file, static_cast<std::uint32_t>(data.size()), 4);
  file += data;
  std::ofstream out(path, std::ios::binary);
  out << file;
  return static_cast<bool>(out);
}

// A Zu frame whose input stage leaves the samples as they were read takes
// them from the file's integers in one pass; every other frame goes the
// float road (read as floats, mixed, peaked, made 24-bit). Both must hand
// the encoder, the levels, the clip counts and the output meter the same.
class DirectFrames : public EncodeTest {
 protected:
  DirectFrames() { v3denc_test::log = v3denc_test::engine_log{}; }

  // What a run of a whole source handed on.
  struct outcome {
    std::array<std::vector<std::int32_t>, 2> pulled;
    std::vector<float> inputLevels, levels;
    std::int32_t clipCount = 0;
    std::int64_t inputClips = 0;
    std::vector<float> truePeaks, loudness;
    std::uint64_t directFrames = 0;
    int frames = 0;
  };

  // The session's run as the Zu set-up leaves it for `source` in its
  // medium's layout (or `bedLayout`), over the stand-in engine; the frames
  // run to the end under the decision given, the output meter on.
  outcome run(enc_source& source, std::int64_t samples, bool direct, const std::function<void(enc_session&)>& change,
              std::optional<LayoutId> bedLayout = std::nullopt) {
    const LayoutId layout = bedLayout.value_or(source.getMediaElement(source.getLoudnessElement()->mediaId)->layout);
    server->sessionStore.clear();
    const auto session = makeZuTestSession(*server, admin, 40, source, samples, layout, userDir() + "/out/direct.mp4");
    session->mSetup.sampleRate = 48000.0f;
    session->mRun.setChannelGains(session_run::filledArray<float, session_run::maxChannelIds>(1.0f));
    session->mRun.resetGains();
    session->mRun.startFigures(48000.0f, false);
    // The direct road is the run's own choice unless turned off.
    if (!direct) session->mRun.useDirectFrames(false);
    loudness_decision decided;
    decided.measureOutLoudness = 1;
    decided.measureOutTruePeak = 1;
    session->mRun.takeLoudness(decided);
    if (change) change(*session);

    v3denc_test::log = v3denc_test::engine_log{};
    outcome out;
    for (int r = 0; r == 0 && out.frames < 100; ++out.frames) {
      const session_run::frame_step step = session->mRun.processElementsFrame(source, false);
      r = step.result;
      EXPECT_TRUE(r == 0 || r == -1) << "frame " << out.frames << " error " << session->mEncodingError;
      for (const output_reading& reading : step.outputMeter) {
        out.truePeaks.push_back(reading.truePeakDb);
        out.loudness.push_back(reading.momentary);
      }
      session->mRun.clearOutputMeter();
    }
    EXPECT_EQ(session->mEncodingError, sesErrOk);
    out.pulled = v3denc_test::log.pulled;
    const auto m = static_cast<std::size_t>(getLayoutNrChannels(layout));
    const auto& stage = session->mRun.inputStage();
    out.inputLevels.assign(stage.maxInputLevels.begin(), stage.maxInputLevels.begin() + m);
    const auto figures = session->mRun.figures();
    out.levels.assign(figures.maxLevels.begin(), figures.maxLevels.begin() + m);
    out.clipCount = figures.clipCount;
    out.inputClips = figures.inputClips;
    out.directFrames = session->mRun.directFrameCount();
    session->mRun.releaseWorkingState();
    return out;
  }

  std::shared_ptr<enc_source> fileSource(const std::string& name, int channels, int frames, int bits, bool floating,
                                         const std::function<double(int, int)>& sample) {
    const std::string path = userDir() + "/in/" + name + ".wav";
    EXPECT_TRUE(writePcmWav(path, channels, frames, bits, floating, sample));
    return addWavFileSource(path, channels, name);
  }

  static void program(enc_source& source, std::int32_t id, double gainDb) {
    std::lock_guard<std::mutex> guard(source.programLock);
    source.programs.front().setGroups({Program_group_info(id, static_cast<float>(gainDb))});
  }
};

// A value of a word length's full range at frame i of channel c: a sine
// near full scale, with both extremes in the first frames.
double loudSample(int c, int i, double top) {
  if (i == 5 + c) return top - 1.0;
  if (i == 9 + c) return -top;
  return std::floor(0.9 * top * std::sin(0.031 * (i + 1) * (c + 1)));
}

TEST_F(DirectFrames, TheFileIntegersReachTheEncoderAsTheFloatRoadsDo) {
  struct Case {
    const char* name;
    int channels;
    int frames;  // none a whole number of frames: the last one is padded
    int bits;
    bool floating;
    std::function<double(int, int)> sample;
    std::function<void(enc_source&, enc_session&)> change;
    bool direct;    // whether the frames after the first (which opens the readers) go direct
    int range = 0;  // the samples encoded, when fewer than the file's
  };
  // A second bed element of the source's medium.
  const auto secondBed = [](enc_source& source) {
    const auto second = source.getElement(source.createElement());
    second->type = enc_source_element::typeBed;
    EXPECT_EQ(second->setMediaId(source.getLoudnessElement()->mediaId), 0);
    return second->id;
  };
  const auto nothing = [](enc_source&, enc_session&) {};
  const Case cases[] = {
      {"sixteen", 2, 3000, 16, false, [](int c, int i) { return loudSample(c, i, 32768.0); }, nothing, true},
      {"twentyfour", 6, 2500, 24, false, [](int c, int i) { return loudSample(c, i, 8388608.0); }, nothing, true},
      // Rounded to the 24-bit grid as they are read, ties to even, the top
      // held at the largest 24-bit value.
      {"thirtytwo", 2, 2100, 32, false,
       [](int c, int i) {
         return i % 7 == 3 ? 2147483647.0 - c : i % 7 == 4 ? 384.0 + 128 * c : loudSample(c, i, 2147483648.0);
       },
       nothing, true},
      // Beyond full scale, which the float road counts as clips and caps.
      {"float", 2, 2100, 32, true, [](int c, int i) { return (c + 1.5) * std::sin(0.02 * i); }, nothing, false},
      {"at -6 dB", 2, 3000, 16, false, [](int c, int i) { return loudSample(c, i, 32768.0); },
       [](enc_source& source, enc_session&) { program(source, source.getLoudnessElement()->id, -6.0); }, false},
      {"normalised", 2, 3000, 16, false, [](int c, int i) { return loudSample(c, i, 32768.0); },
       [](enc_source&, enc_session& session) {
         loudness_decision decided;
         decided.target = -23.0f;
         decided.normMode = maxILModeTrack;
         decided.gain = 0.5f;
         decided.measureOutLoudness = 1;
         decided.measureOutTruePeak = 1;
         session.mRun.takeLoudness(decided);
       },
       false},
      {"limited", 2, 3000, 16, false, [](int c, int i) { return loudSample(c, i, 32768.0); },
       [](enc_source&, enc_session& session) {
         session.mRun.setLimiterOn(1);
         limiter_plan limiters;
         limiters.release = 4800;
         limiters.thresholdDb = -6.0f;
         limiters.mix = 1.0f;
         limiters.blockSize = 1024;
         session.mRun.setUpLimiters(limiters);
       },
       false},
      {"in a group of one", 2, 3000, 16, false, [](int c, int i) { return loudSample(c, i, 32768.0); },
       [](enc_source& source, enc_session&) {
         const auto group = source.getGroup(source.createGroup());
         group->groupElements = {source.getLoudnessElement()->id};
         program(source, group->id, 0.0);
       },
       true},
      // Both members are mixed.
      {"in a group of two", 2, 3000, 16, false, [](int c, int i) { return loudSample(c, i, 32768.0) / 4; },
       [&](enc_source& source, enc_session&) {
         const auto group = source.getGroup(source.createGroup());
         group->groupElements = {source.getLoudnessElement()->id, secondBed(source)};
         program(source, group->id, 0.0);
       },
       false},
      {"two programme entries", 2, 3000, 16, false, [](int c, int i) { return loudSample(c, i, 32768.0) / 4; },
       [&](enc_source& source, enc_session&) {
         const std::int32_t second = secondBed(source);
         std::lock_guard<std::mutex> guard(source.programLock);
         source.programs.front().setGroups(
             {Program_group_info(source.getLoudnessElement()->id, 0.0f), Program_group_info(second, 0.0f)});
       },
       false},
      // The rest of the last frame is padding, though the file goes on.
      {"a range that ends inside the file", 2, 3000, 16, false, [](int c, int i) { return loudSample(c, i, 32768.0); },
       nothing, true, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = fileSource(c.name, c.channels, c.frames, c.bits, c.floating, c.sample);
    ASSERT_TRUE(source);
    const auto change = [&](enc_session& session) { c.change(*source, session); };
    const int range = c.range != 0 ? c.range : c.frames;
    const outcome floats = run(*source, range, false, change);
    const outcome direct = run(*source, range, true, change);
    const int frames = (range + 1023) / 1024;
    ASSERT_EQ(floats.frames, frames);
    EXPECT_EQ(floats.directFrames, 0u);
    EXPECT_EQ(direct.directFrames, c.direct ? static_cast<std::uint64_t>(frames - 1) : 0u);
    ASSERT_EQ(direct.pulled[0].size(), static_cast<std::size_t>(frames * 1024));
    EXPECT_EQ(direct.pulled, floats.pulled);
    EXPECT_EQ(direct.inputLevels, floats.inputLevels);
    EXPECT_EQ(direct.levels, floats.levels);
    EXPECT_EQ(direct.clipCount, floats.clipCount);
    EXPECT_EQ(direct.inputClips, floats.inputClips);
    EXPECT_EQ(direct.truePeaks, floats.truePeaks);
    EXPECT_EQ(direct.loudness, floats.loudness);
    // The padding of the last frame is silence.
    EXPECT_EQ(direct.pulled[1].back(), 0);
    if (c.range != 0) EXPECT_EQ(direct.pulled[1][static_cast<std::size_t>(range)], 0);
    if (c.bits == 16 && c.direct)
      for (int i : {0, 5, 9, 1500, range - 1})
        EXPECT_EQ(direct.pulled[0][static_cast<std::size_t>(i)], static_cast<std::int32_t>(c.sample(0, i)) * 256) << i;
    if (c.floating) EXPECT_GT(direct.inputClips, 0);
  }
}

// A frame read into a bed of another layout is mixed on the float road:
// a 5.1 medium into a stereo bed.
TEST_F(DirectFrames, AMediumOfAnotherLayoutIsMixedAsFloats) {
  const auto source = fileSource("wide", 6, 2500, 24, false, [](int c, int i) { return loudSample(c, i, 8388608.0); });
  ASSERT_TRUE(source);
  const outcome floats = run(*source, 2500, false, {}, layoutStereo);
  const outcome direct = run(*source, 2500, true, {}, layoutStereo);
  EXPECT_EQ(direct.directFrames, 0u);
  EXPECT_EQ(direct.pulled, floats.pulled);
  EXPECT_EQ(direct.levels, floats.levels);
}

}  // namespace service_session_session_run_direct_test
