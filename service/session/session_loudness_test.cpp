#include "service/session/session_loudness.h"
#include "service/session/loudness_input.h"
#include "service/session/testing/encode_test_support.h"

#include <optional>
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

}  // namespace service_session_session_loudness_test
