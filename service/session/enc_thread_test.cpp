#include "service/session/enc_thread.h"
#include "service/session/session_setup.h"
#include "service/session/testing/encode_test_support.h"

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

}  // namespace service_session_enc_thread_test
