// ADM files through the whole encode: a file of objects alone, which counts
// no channel of a bed, is encoded at its own rate and keeps its length.

#include "service/session/session_setup.h"
#include "service/session/testing/encode_test_support.h"
#include "service/sources/adm/testing/adm_test_support.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service_session_adm_render_encode_test {

// Takes an ADM file through the service without HTTP: addAdmSource registers it and waits until it
// is accepted, then convert encodes that source and reads the result back as samples.
class AdmRender : public EncodeTest {
 protected:
  // A registered source holding the ADM file at `path`, taken in as an upload would be.
  std::shared_ptr<enc_source> addAdmSource(const std::string& path) {
    const std::int32_t id = server->sources.createSource(admin);
    auto source = asEncSource(server->sources.getSource(id, admin));
    EXPECT_TRUE(source);
    if (!source) return nullptr;
    const auto media = source->getMediaElement(source->addMediaElement(-1, nullptr));
    media->fileType = fileTypeAdm;
    auto file = std::make_shared<enc_file>(path);
    file->type = fileTypeAdm;
    // The file is already on disk, so its status is set by hand before the callback that reports
    // it as downloaded.
    file->status = enc_file::statusWritten;
    source->addFile(file, media->id);
    media->fileDownloadedCallback(file, false);
    // Polls the worker in steps of one millisecond, 120000 times at most, so at least two minutes
    // pass before giving up. After that the state check below decides.
    for (int i = 0; i < 120000 && media->worker.isBusy(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A failed expectation is recorded but does not leave the function, so the source is returned
    // even when it was not accepted.
    EXPECT_EQ(media->state, enc_source_media_element::stateAccepted) << media->failureReasonCopy();
    return source;
  }

  // Converts `source` into one multichannel WAV: its channels, or empty when the encode failed.
  std::vector<std::vector<float>> convert(const std::shared_ptr<enc_source>& source, std::int32_t sessionId) {
    const auto config = addConfig(encTypeConvert);
    // With mono files off, the multichannel WAV is the output read back below through the first
    // entry of mFiles.
    config->inputSettings.setOutputMultiWav(true);
    config->inputSettings.setOutputMonoWavs(false);
    // Kept in the fixture, not in a local, because the test reads the session's sample rate and
    // output path after this returns.
    session = addSession(sessionId, source->srcId, config->conf_id);
    session->mEncodingStatus = sesStatusEncoding;
    EXPECT_EQ(session->setUp().setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
    encode(*session, *source);
    EXPECT_EQ(session->mEncodingError, sesErrOk);
    if (session->mFiles.empty()) return {};
    return readWav(session->mFiles.front()->path);
  }

  std::shared_ptr<enc_session> session;
};

TEST_F(AdmRender, AFileOfObjectsAloneIsConvertedAtItsOwnRate) {
  // Each row has its own rate, object count and length: 22050 frames at 44100 Hz last half a
  // second, and 24000 at 96000 Hz a quarter.
  const struct {
    std::uint32_t rate;
    int objects;
    std::uint64_t frames;
  } rows[] = {{44100, 4, 22050}, {96000, 16, 24000}};
  std::int32_t sessionId = 40;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rate);
    // Filled by objectsAround and then passed on to the writer, so the document must be built
    // before the file is written.
    std::vector<adm::chna_entry> chna;
    const adm::adm_document doc = adm_testing::objectsAround(row.objects, row.rate, chna);
    std::filesystem::create_directories(userDir() + "/in");
    // The rate in the name keeps the files of the two rows apart.
    const std::string path = userDir() + "/in/objects_" + std::to_string(row.rate) + ".wav";
    ASSERT_TRUE(adm_testing::writeAdmFileOf(path, doc, static_cast<std::uint32_t>(row.objects), row.frames,
                                            adm_testing::trackNoise, chna, row.rate));
    const auto source = addAdmSource(path);
    ASSERT_TRUE(source);
    // Each row gets a session id of its own, 40 and then 41.
    const auto output = convert(source, sessionId++);
    EXPECT_EQ(session->mSetup.sampleRate, static_cast<float>(row.rate));
    ASSERT_FALSE(output.empty());
    // The first channel must hold as many samples as the input has frames, so nothing was
    // resampled, cut or padded.
    EXPECT_EQ(output.front().size(), row.frames);
    const std::string wav = session->mFiles.front()->path;
    // Asks sox as well, so the rate and the length in the written file are confirmed by a reader
    // other than readWav.
    EXPECT_EQ(toolOutput({"sox", "--i", "-r", wav}), std::to_string(row.rate));
    EXPECT_EQ(toolOutput({"sox", "--i", "-s", wav}), std::to_string(row.frames));
  }
}

}  // namespace service_session_adm_render_encode_test
