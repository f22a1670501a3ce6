// ADM files through the whole encode: a file of objects alone, which counts
// no channel of a bed, is encoded at its own rate and keeps its length.

#include "service/session/testing/encode_test_support.h"
#include "service/sources/adm/testing/adm_test_support.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service_session_adm_render_encode_test {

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
    file->status = enc_file::statusWritten;
    source->addFile(file, media->id);
    media->fileDownloadedCallback(file, false);
    for (int i = 0; i < 120000 && media->worker.isBusy(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(media->state, enc_source_media_element::stateAccepted) << media->failureReasonCopy();
    return source;
  }

  // Converts `source` into one multichannel WAV: its channels, or empty when the encode failed.
  std::vector<std::vector<float>> convert(const std::shared_ptr<enc_source>& source, std::int32_t sessionId) {
    const auto config = addConfig(2);
    config->inputSettings.setOutputMultiWav(true);
    config->inputSettings.setOutputMonoWavs(false);
    session = addSession(sessionId, source->srcId, config->conf_id);
    session->mEncodingStatus = sesStatusEncoding;
    EXPECT_EQ(session->mSetup.setupCodecEncode(config, nullptr), sesErrOk) << session->mEncodingError;
    encode(*session, *source);
    EXPECT_EQ(session->mEncodingError, sesErrOk);
    if (session->mFiles.empty()) return {};
    return readWav(session->mFiles.front()->path);
  }

  std::shared_ptr<enc_session> session;
};

// A distinct noise per track, nearly orthogonal to every other track's.
float noiseAt(std::uint32_t track, std::uint64_t frame) {
  std::uint64_t x = (frame + 1) * 0x9E3779B97F4A7C15ULL ^ (track + 1) * 0xD1B54A32D192ED03ULL;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return (static_cast<float>(x >> 40) / 16777216.0f - 0.5f) * 0.5f;
}

// An Objects object on one file track, with its polar blocks at (rtime, azimuth).
void addObject(adm::adm_document& doc, std::vector<adm::chna_entry>& chna, int number, std::uint16_t track,
               std::optional<std::uint64_t> start, std::optional<std::uint64_t> duration,
               const std::vector<std::pair<std::uint64_t, float>>& blocks, std::uint32_t rate) {
  const std::string n = std::to_string(1000 + number);
  adm::audio_object object;
  object.id = "AO_" + n;
  object.name = "Object" + n;
  object.start = start;
  object.duration = duration;
  object.packFormatRefs = {"AP_0003" + n};
  object.trackUidRefs = {"ATU_0000" + n};
  doc.packFormats.push_back({"AP_0003" + n, object.name, 3, "Objects", {"AC_0003" + n}, {}});
  adm::channel_format channel{"AC_0003" + n, object.name, 3, "Objects", {}};
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    adm::block_format block =
        adm_testing::polarBlock("AB_0003" + n + "_0000000" + std::to_string(b + 1), blocks[b].second, 0.0f);
    block.rtime = blocks[b].first;
    channel.blocks.push_back(block);
  }
  doc.channelFormats.push_back(channel);
  doc.trackUids.push_back({object.trackUidRefs.front(), rate, 24u, "", object.packFormatRefs.front(), channel.id});
  chna.push_back(
      {static_cast<std::uint16_t>(track + 1), object.trackUidRefs.front(), "", object.packFormatRefs.front()});
  doc.contents.push_back({"ACO_" + n, object.name, "", {object.id}, {}});
  doc.objects.push_back(object);
}

TEST_F(AdmRender, AFileOfObjectsAloneIsConvertedAtItsOwnRate) {
  const struct {
    std::uint32_t rate;
    int objects;
    std::uint64_t frames;
  } rows[] = {{44100, 4, 22050}, {96000, 16, 24000}};
  std::int32_t sessionId = 40;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rate);
    adm::adm_document doc;
    std::vector<adm::chna_entry> chna;
    for (int o = 0; o < row.objects; ++o)
      addObject(doc, chna, o + 1, static_cast<std::uint16_t>(o), std::nullopt, std::nullopt,
                {{0, 30.0f * static_cast<float>(o)}}, row.rate);
    adm::audio_programme programme;
    programme.id = "APR_1001";
    programme.name = "Main";
    for (const adm::audio_content& content : doc.contents) programme.contentRefs.push_back(content.id);
    doc.programmes.push_back(programme);
    std::filesystem::create_directories(userDir() + "/in");
    const std::string path = userDir() + "/in/objects_" + std::to_string(row.rate) + ".wav";
    ASSERT_TRUE(adm_testing::writeAdmFileOf(path, doc, static_cast<std::uint32_t>(row.objects), row.frames, noiseAt,
                                            chna, row.rate));
    const auto source = addAdmSource(path);
    ASSERT_TRUE(source);
    const auto output = convert(source, sessionId++);
    EXPECT_EQ(session->mSetup.sampleRate, static_cast<float>(row.rate));
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.front().size(), row.frames);
    const std::string wav = session->mFiles.front()->path;
    EXPECT_EQ(toolOutput({"sox", "--i", "-r", wav}), std::to_string(row.rate));
    EXPECT_EQ(toolOutput({"sox", "--i", "-s", wav}), std::to_string(row.frames));
  }
}

}  // namespace service_session_adm_render_encode_test
