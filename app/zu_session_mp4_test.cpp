// A session with a Zu config, run over the engine tables this program links:
// the real 3D encoder encodes a small source and the real MP4 writer stores
// it, and the container's own reader takes the file back.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comp/zu/mp4/extract.h"
#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/session/testing/encode_test_support.h"

namespace app_zu_session_mp4_test {

class ZuSessionMp4 : public EncodeTest {
 protected:
  ZuSessionMp4() { useEncSessions(*server); }
};

// The session's lossless set-up asks for a sample-rate scalable set of the
// bed and a stereo fallback of its programme.
TEST_F(ZuSessionMp4, ALosslessSessionWritesAnMp4TheReaderTakesBack) {
  constexpr std::int64_t kSamples = 4800;  // a tenth of a second, five frames
  const auto source = addWavSource(userDir() + "/in/Bed.wav", 6, static_cast<int>(kSamples), "Bed");
  ASSERT_TRUE(source);
  const auto config = addConfig(encTypeZu);
  config->zuSettings.setEncType("Lossless");
  config->zuSettings.setOutFileType("mp4a");
  const auto session = addSession(3, source->srcId, config->conf_id);

  // The default adapter finds the encoder and writer tables in the registry.
  ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
  ASSERT_TRUE(session->mRun.zuEncoder());
  ASSERT_EQ(session->mRun.zuEncoder()->outputs().size(), 1u);
  const std::string mp4 = session->mRun.zuEncoder()->outputs()[0].mp4Path;

  encode(*session, *source);
  ASSERT_EQ(session->mEncodingError, sesErrOk) << "engine result " << session->mRun.engineResult();
  // The frame loop counts whole frames of 1,024 samples.
  EXPECT_GE(session->mSamplesDone, kSamples);
  EXPECT_LT(session->mSamplesDone, kSamples + 1024);

  std::ifstream in(mp4, std::ios::binary);
  ASSERT_TRUE(in) << mp4;
  vimo::zu::mp4::v1::ExtractedMp4 file;
  ASSERT_EQ(vimo::zu::mp4::v1::read_mp4_info(in, file), VIMO_RC_OK);
  EXPECT_FALSE(file.fragmented);
  ASSERT_EQ(file.info.track_count, 1u);
  const auto& track = file.info.tracks[0];
  EXPECT_EQ(track.timescale, 48000u);
  ASSERT_GT(track.sample_count, 0u);

  // Every coded sample lies inside the file, and together they cover the
  // source: at least its length, at most the padding of its last frame and
  // one frame of encoder delay more.
  in.clear();
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  std::uint64_t covered = 0;
  for (std::uint64_t i = 0; i < track.sample_count; ++i) {
    const auto& sample = track.samples[i];
    EXPECT_GT(sample.size, 0u) << i;
    EXPECT_LE(sample.offset + sample.size, size) << i;
    covered += sample.duration;
  }
  EXPECT_GE(covered, static_cast<std::uint64_t>(kSamples));
  EXPECT_LT(covered, static_cast<std::uint64_t>(kSamples + 2048));

  // An outside reader sees one audio track of the Zu sample entry with the
  // rate of the source.
  EXPECT_EQ(toolOutput({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_tag_string,sample_rate",
                        "-of", "csv=p=0", mp4}),
            "audio,v3ds,48000");
  const std::string duration =
      toolOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", mp4});
  ASSERT_FALSE(duration.empty());
  EXPECT_GE(std::stod(duration), 0.1) << duration;
  EXPECT_LT(std::stod(duration), (kSamples + 2048) / 48000.0) << duration;
}

// A stop handled in an encode's first frames finds writers the encoder has
// not handed a unit yet (its delay lasts a few frames): they hold nothing a
// reader could open, so the stopped session lists and leaves no such file
// and reports no writer error; a stop after the first units keeps files
// that read back. The session shows how far it got.
TEST_F(ZuSessionMp4, AStoppedEncodeListsOnlyFilesAReaderOpens) {
  const auto source = addWavSource(userDir() + "/in/Bed.wav", 6, 48000, "Bed");
  ASSERT_TRUE(source);
  struct stop_case {
    const char* mode;
    int frames;  // frames encoded before the stop
    bool keepsFile;
  };
  const stop_case cases[] = {
      {"Lossy", 1, false}, {"Transparent", 1, false}, {"Lossy", 30, true}, {"Transparent", 30, true}};
  std::int32_t id = 10;
  for (const stop_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " stopped after " << c.frames << " frames");
    const auto config = addConfig(encTypeZu);
    config->zuSettings.setEncType(c.mode);
    config->zuSettings.setEncQuality("Medium");
    config->zuSettings.setOutFileType("mp4a");
    const auto session = addSession(++id, source->srcId, config->conf_id);
    ASSERT_EQ(session->prepare(), 0) << session->mEncodingError;
    session->mEncodingStatus = sesStatusEncoding;
    session->mEncodingSubState = enc_session::subStateReady;
    for (int frame = 0; frame < c.frames; ++frame) ASSERT_EQ(runFrame(*session, *source, false), 0);
    finishStoppedSessions(*server, {{id, true}});

    EXPECT_EQ(session->mEncodingStatus, sesStatusStopped);
    EXPECT_EQ(session->mEncodingError, sesErrOk);
    EXPECT_GT(session->mProgress, 0.0f);
    EXPECT_LT(session->mProgress, 100.0f);
    std::vector<std::string> listed;
    for (const auto& file : session->mFiles) listed.push_back(file->path);
    std::vector<std::string> onDisk;
    for (const auto& entry : std::filesystem::directory_iterator(session->mOutputs.folder()))
      if (entry.path().extension() == ".mp4a") onDisk.push_back(entry.path().string());
    EXPECT_EQ(listed, onDisk);
    EXPECT_EQ(listed.size(), c.keepsFile ? 1u : 0u);
    for (const std::string& path : listed) {
      std::ifstream in(path, std::ios::binary);
      vimo::zu::mp4::v1::ExtractedMp4 file;
      ASSERT_EQ(vimo::zu::mp4::v1::read_mp4_info(in, file), VIMO_RC_OK) << path;
      ASSERT_EQ(file.info.track_count, 1u);
      EXPECT_GT(file.info.tracks[0].sample_count, 0u);
    }
  }
}

}  // namespace app_zu_session_mp4_test
