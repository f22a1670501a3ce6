#include "service/session/session_loudness.h"
#include "service/session/loudness_input.h"
#include "service/session/testing/encode_test_support.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace service_session_session_loudness_test {

// A stand-in for the run under the input loudness pass: it keeps the
// position as the run does and records what the pass asks of it.
class recorded_input final : public loudness_input {
 public:
  position at;
  std::int32_t capacity = 0;
  int readResult = 0;
  std::vector<std::int64_t> reads;                   // the position of each frame read
  std::vector<std::optional<std::int32_t>> outputs;  // the carriers of each output measurement
  std::vector<std::int64_t> ends;                    // the start handed to each end of the pass
  lds_meter input, output;

  position passPosition() const override { return at; }
  position beginPass(std::int64_t start) override {
    at.sampleStart = start;
    return at;
  }
  void startPassMeters(std::int32_t, std::int32_t, std::int32_t, float, std::int32_t frameSize) override {
    capacity = std::max(capacity, frameSize);
  }
  std::int32_t passFrameCapacity() const override { return capacity; }
  int readPassFrame(enc_source&, std::int64_t start) override {
    at.sampleStart = std::max(at.sampleStart, start);
    reads.push_back(at.sampleStart);
    return readResult;
  }
  const lds_meter* measurePassTrack(std::size_t, std::int32_t, std::int32_t) override { return nullptr; }
  int measurePassInput(std::int32_t, std::int32_t) override { return 0; }
  const lds_meter& measurePassOutput(enc_source&, std::int32_t, std::optional<std::int32_t> carriers,
                                     std::int32_t) override {
    outputs.push_back(carriers);
    return output;
  }
  std::int64_t advancePass(std::int32_t samples) override { return at.sampleStart += samples; }
  void endPass(enc_source&, std::int64_t start) override {
    ends.push_back(start);
    at.sampleStart = start;
  }
  const lds_meter& passInputMeter() const override { return input; }
  std::size_t passTrackMeters() const override { return 0; }
  const lds_meter& passTrackMeter(std::size_t) const override { return input; }
  void restartOutputMeter() override {}
};

class LoudnessPass : public EncodeTest {
 protected:
  static constexpr std::int32_t n = 256;

  LoudnessPass() {
    source = addWavSource(userDir() + "/in/pass.wav", 6, 8 * n);
    auto made = std::make_unique<enc_session>(12, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), 12);
    session = asEncSession(server->getSession(12));
    plan.bedLayout = layoutSurround5_1;
    plan.frameSize = n;
  }

  // The whole pass over `input` from a range starting at `start`: the calls
  // up to the one that ends it (or fails), and what the last one answered.
  std::pair<int, int> run(recorded_input& input, std::int64_t start) {
    session->mSubSessionStart = start;
    session_loudness loudness(*session, input, plan);
    EXPECT_EQ(loudness.startInputLoudness(*source), 0);
    int calls = 0, result = 0;
    while (result == 0 && calls < 100) {
      result = loudness.calcPreEncInpLoudness(*source);
      ++calls;
    }
    return {calls, result};
  }

  std::shared_ptr<enc_source> source;
  std::shared_ptr<enc_session> session;
  session_plan plan;
};

// The pass reads its frames from the range's start on (a sub-session's
// start, not the file's), ends once the frame after the measured end would
// begin beyond it, and hands the run back to the range's start for the
// encode.
TEST_F(LoudnessPass, TheRangeIsReadFromItsStartAndHandedBackThere) {
  struct Case {
    std::int64_t start, total, trailing;
    int frames;
  };
  const Case cases[] = {{0, 4 * n, 0, 4}, {3000, 4 * n, 0, 4}, {3000, 4 * n + 10, 0, 4}, {3000, 5 * n, 2 * n, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " total " << c.total << " trailing " << c.trailing);
    session->mEncoderType = encTypeConvert;
    recorded_input input;
    input.at.totalSamples = c.total;
    input.at.trailingSilence = c.trailing;
    const auto [calls, result] = run(input, c.start);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(calls, c.frames);
    ASSERT_EQ(input.reads.size(), static_cast<std::size_t>(c.frames));
    for (std::size_t k = 0; k < input.reads.size(); ++k)
      EXPECT_EQ(input.reads[k], c.start + static_cast<std::int64_t>(k) * n);
    EXPECT_EQ(input.ends, std::vector<std::int64_t>{c.start});
    EXPECT_EQ(input.at.sampleStart, c.start);
    EXPECT_TRUE(input.outputs.empty());  // a conversion's output is its input
  }
}

// The output of a pass is measured on what the encoder takes: the earlier
// codec's carriers (at most 8), every bed channel for the others.
TEST_F(LoudnessPass, TheOutputIsMeasuredOnTheCarriersOfTheEarlierCodecOnly) {
  struct Case {
    encoder_type type;
    std::int32_t channels;
    std::optional<std::int32_t> carriers;
  };
  const Case cases[] = {
      {encTypeVimoCodec, 6, 6}, {encTypeVimoCodec, 12, 8}, {encTypeVimoCodec, -1, 0}, {encTypeZu, 6, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " channels " << c.channels);
    session->mEncoderType = c.type;
    plan.encChannelCount = c.channels;
    recorded_input input;
    input.at.totalSamples = 2 * n;
    run(input, 0);
    EXPECT_EQ(input.outputs, (std::vector<std::optional<std::int32_t>>(2, c.carriers)));
  }
}

// A frame that cannot be read, or that is larger than the run's blocks,
// fails the pass with the source's read error, and the position stays.
TEST_F(LoudnessPass, AFrameThatCannotBeReadFailsThePass) {
  for (const bool tooLarge : {false, true}) {
    SCOPED_TRACE(tooLarge ? "frame beyond the blocks" : "read failed");
    session->mEncoderType = encTypeConvert;
    static_cast<void>(session->setError(sesErrOk));
    recorded_input input;
    input.at.totalSamples = 4 * n;
    input.readResult = tooLarge ? 0 : -1;
    session->mSubSessionStart = 0;
    session_loudness loudness(*session, input, plan);
    ASSERT_EQ(loudness.startInputLoudness(*source), 0);
    if (tooLarge) input.capacity = n - 1;
    EXPECT_EQ(loudness.calcPreEncInpLoudness(*source), -1);
    EXPECT_EQ(session->mEncodingError.load(), sesErrSourceMissingFiles);
    EXPECT_EQ(input.at.sampleStart, 0);
    EXPECT_TRUE(input.ends.empty());
  }
}

// The source's own finished measurement is the input's, and an album
// track's when the session encodes one track of several files (not an album
// in one file); without a true peak the true peaks stay unmeasured.
TEST_F(LoudnessPass, TheSourcesMeasurementIsTheInputsAndItsTracks) {
  using io::swagger::server::model::LoudnessValues;
  struct Case {
    std::int32_t trackNr, trackCount;
    std::int64_t albumSamples;
    bool tracked;
  };
  const Case cases[] = {{1, 2, 0, true}, {0, 2, 0, true}, {1, 1, 0, false}, {1, 2, 4 * n, false}, {-1, 2, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.trackNr << " of " << c.trackCount << " album samples "
                                    << c.albumSamples);
    session->mAlbum.trackNr = c.trackNr;
    session->mAlbum.trackCount = c.trackCount;
    session->mAlbum.totalSamples = c.albumSamples;
    recorded_input input;
    session_loudness loudness(*session, input, plan);
    loudness.sizeTracks(2);
    const LoudnessValues unset = loudness.figures().tracksIn[0];
    LoudnessValues measured;
    measured.setLoudnessIntegrated(-20.5);
    measured.setLoudnessTruePeak(-3.0);
    measured.setLoudnessValid(1);
    measured.setLoudnessTPValid(0);
    loudness.takeSourceLoudness(measured);
    EXPECT_EQ(loudness.figures().input.getLoudnessIntegrated(), -20.5);
    EXPECT_EQ(loudness.figures().input.getLoudnessTruePeak(), LoudnessValues::kNotMeasured);
    EXPECT_EQ(loudness.figures().output.getLoudnessTruePeak(), LoudnessValues::kNotMeasured);
    for (std::size_t t = 0; t < 2; ++t)
      EXPECT_EQ(loudness.figures().tracksIn[t].getLoudnessIntegrated(),
                c.tracked && t == static_cast<std::size_t>(c.trackNr) ? -20.5 : unset.getLoudnessIntegrated())
          << "track " << t;
  }
}

// The output meter's readings fold into the output's figures in the order
// the run took them: a reading that starts the output (or a track's part of
// it) clears the peaks and maxima before it raises them, a true-peak reading
// raises the true peak alone, and the log takes a line for each loudness
// step that has an integrated loudness, with the true peak so far.
TEST_F(LoudnessPass, OutputReadingsFoldIntoTheOutputsFiguresAndLogInOrder) {
  recorded_input input;
  session_loudness loudness(*session, input, plan);
  loudness.resetFigures(1);
  const std::string log = userDir() + "/out/logs/fold_lds_out.txt";
  loudness.startOutLog(log);
  ASSERT_EQ(loudness.outputLog(), log);
  const auto reading = [](bool first, bool whole, int step, std::int64_t at, float integrated, float range,
                          float truePeak, float momentary, float shortTerm) {
    output_reading r;
    r.first = first;
    r.loudness = whole;
    r.step = step;
    r.position = at;
    r.integrated = integrated;
    r.loudnessRange = range;
    r.truePeakDb = truePeak;
    r.momentary = momentary;
    r.shortTerm = shortTerm;
    return r;
  };
  struct Case {
    const char* what;
    output_reading reading;
    double integrated, range, truePeak, maxMomentary, maxShortTerm;
    const char* line;  // the log line it adds, none: nullptr
  };
  const Case cases[] = {
      {"the output's first block", reading(true, true, 1, 0, -20.0f, 2.0f, -3.0f, -18.0f, -19.0f), -20.0, 2.0, -3.0,
       -18.0, -19.0, "0\t-18.0\t-19.0\t-3.0\t-20.0\t2.0\t"},
      {"a block without a step", reading(false, true, 0, 1024, -21.0f, 3.0f, -6.0f, -15.0f, -22.0f), -21.0, 3.0, -3.0,
       -15.0, -19.0, nullptr},
      {"the true peak alone", reading(false, false, 1, 2048, -145.0f, 0.0f, -1.0f, -145.0f, -145.0f), -21.0, 3.0, -1.0,
       -15.0, -19.0, nullptr},
      {"a new track's first block", reading(true, true, 1, 3072, -25.0f, 1.0f, -9.0f, -24.0f, -26.0f), -25.0, 1.0, -9.0,
       -24.0, -26.0, "3072\t-24.0\t-26.0\t-9.0\t-25.0\t1.0\t"},
      {"a step before any integrated loudness", reading(false, true, 1, 4096, -145.0f, 0.0f, -12.0f, -30.0f, -31.0f),
       -145.0, 0.0, -9.0, -24.0, -26.0, nullptr},
      {"a first block of the true peak alone", reading(true, false, 0, 5120, -145.0f, 0.0f, -40.0f, -145.0f, -145.0f),
       -145.0, 0.0, -40.0, -24.0, -26.0, nullptr},
  };
  std::vector<std::string> expectedLines = {"smpl_nr\tMom \tShort \tTP \tPLI \tLRA "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const output_reading one[] = {c.reading};
    loudness.foldOutputMeter(one);
    const auto output = loudness.figures().output;
    EXPECT_EQ(output.getLoudnessIntegrated(), c.integrated);
    EXPECT_EQ(output.getLoudnessRange(), c.range);
    EXPECT_EQ(output.getLoudnessTruePeak(), c.truePeak);
    EXPECT_EQ(output.getLoudnessMaxMomentary(), c.maxMomentary);
    EXPECT_EQ(output.getLoudnessMaxShortTerm(), c.maxShortTerm);
    if (c.line != nullptr) expectedLines.emplace_back(c.line);
  }
  std::vector<std::string> logged;
  std::istringstream text(readText(log));
  for (std::string line; std::getline(text, line);) logged.push_back(line);
  EXPECT_EQ(logged, expectedLines);
}

// The album's next track: its source's finished measurement becomes the
// input's (one not begun leaves the range unmeasured, one under way changes
// nothing), and the output follows the input unless the output is measured
// or is a headphone render alone; an album normalised by its figures shows
// the output with the album's gain.
TEST_F(LoudnessPass, AnAlbumsNextTrackTakesItsSourcesMeasurement) {
  using io::swagger::server::model::LoudnessValues;
  const auto values = [](double integrated, double truePeak, double progress) {
    LoudnessValues v;
    v.setLoudnessIntegrated(integrated);
    v.setLoudnessTruePeak(truePeak);
    v.setLoudnessMaxMomentary(integrated + 4.0);
    v.setLoudnessMaxShortTerm(integrated + 2.0);
    v.setLoudnessRange(5.0);
    v.setLoudnessProgress(progress);
    return v;
  };
  struct Case {
    const char* what;
    double progress;
    std::int32_t measureOutput;
    bool rendersOnly;
    std::int32_t albumNormalize;
    double inputIntegrated, inputRange, outputIntegrated, outputTruePeak;
  };
  // Before: the input at -30 (true peak -8, range 5), the output at -40,
  // an album gain of 2 dB. The track's source measured -20 (-2).
  const Case cases[] = {
      {"measured", 100.0, 0, false, 0, -20.0, 5.0, -20.0, -2.0},
      {"measurement under way", 50.0, 0, false, 0, -30.0, 5.0, -30.0, -8.0},
      {"measurement not begun", 0.0, 0, false, 0, -30.0, -145.0, -30.0, -8.0},
      {"the output measured", 100.0, 1, false, 0, -20.0, 5.0, -40.0, -40.0},
      {"a headphone render alone", 100.0, 0, true, 0, -20.0, 5.0, -40.0, -40.0},
      {"an album normalised", 100.0, 0, false, 1, -20.0, 5.0, -18.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorded_input input;
    session_loudness loudness(*session, input, plan);
    loudness_plan planned = loudness.plan();
    planned.albumNormalize = c.albumNormalize;
    loudness.take(planned);
    loudness.resetFigures(c.measureOutput);
    session_loudness::figures_record before = loudness.figures();
    before.input = values(-30.0, -8.0, 100.0);
    before.output = values(-40.0, -40.0, 100.0);
    before.adjustmentGainDb = 2.0f;
    loudness.restoreFigures(before);
    loudness.startAlbumTrack(values(-20.0, -2.0, c.progress), c.rendersOnly);
    const session_loudness::figures_record after = loudness.figures();
    EXPECT_EQ(after.input.getLoudnessIntegrated(), c.inputIntegrated);
    EXPECT_EQ(after.input.getLoudnessRange(), c.inputRange);
    EXPECT_EQ(after.output.getLoudnessIntegrated(), c.outputIntegrated);
    EXPECT_EQ(after.output.getLoudnessTruePeak(), c.outputTruePeak);
    // Without a normalisation the track's gain is none.
    EXPECT_EQ(loudness.decision().gain, 1.0f);
  }
}

// What the run is handed of the loudness: the gain and the target it was
// decided for, the set-up's mode and metering, the input's loudness and the
// album's expected output; the gain scales the input only with a mode, a
// target below -0.1 dB and a gain that changes the level.
TEST_F(LoudnessPass, TheRunIsHandedTheDecidedGainAndTheFiguresItTellsTheEncoder) {
  recorded_input input;
  session_loudness loudness(*session, input, plan);
  loudness_plan planned = loudness.plan();
  planned.normMode = maxILModeTrack;
  planned.albumNormalize = 1;
  planned.measureOutTruePeak = 1;
  planned.standard = LoudnessStandardDef("test", -23.0f, -144.0f, -23.0f, 0.0f, -1.0f, 0.0f);
  loudness.take(planned);
  loudness.resetFigures(1);
  session_loudness::figures_record figures = loudness.figures();
  figures.input.setLoudnessIntegrated(-27.0);
  figures.album.integratedIn = -26.0f;
  figures.album.truePeakIn = -10.0f;
  loudness.restoreFigures(figures);
  io::swagger::server::model::LoudnessValues measured;
  measured.setLoudnessIntegrated(-27.0);
  measured.setLoudnessTruePeak(-10.0);
  loudness.calcAdjGain(measured, false);
  const loudness_decision decided = loudness.decision();
  EXPECT_FLOAT_EQ(decided.gainDb, 2.5f);  // 3 dB to the target, less 0.5 dB of headroom
  EXPECT_FLOAT_EQ(decided.gain, std::pow(10.0f, 2.5f / 20.0f));
  EXPECT_FLOAT_EQ(decided.target, -23.0f);
  EXPECT_EQ(decided.normMode, maxILModeTrack);
  EXPECT_EQ(decided.albumNormalize, 1);
  EXPECT_EQ(decided.measureOutLoudness, 1);
  EXPECT_EQ(decided.measureOutTruePeak, 1);
  EXPECT_EQ(decided.inputIntegrated, -27.0);
  EXPECT_FLOAT_EQ(decided.albumIntegratedOut, -23.5f);
  EXPECT_TRUE(decided.scales());

  struct Case {
    float target;
    max_il_mode mode;
    float gain;
    bool scales;
  };
  const Case cases[] = {{-23.0f, maxILModeTrack, 1.5f, true},
                        {-0.1f, maxILModeTrack, 1.5f, false},
                        {-0.2f, maxILModeAlbum, 0.5f, true},
                        {-23.0f, maxILModeOff, 1.5f, false},
                        {-23.0f, maxILModeTrack, 1.0f, false}};
  for (const Case& c : cases) {
    loudness_decision d;
    d.target = c.target;
    d.normMode = c.mode;
    d.gain = c.gain;
    EXPECT_EQ(d.scales(), c.scales) << c.target << " " << static_cast<int>(c.mode) << " " << c.gain;
  }
}

}  // namespace service_session_session_loudness_test
