// Sessions run end to end over the engine tables this program links, by the
// service's own encoding threads: the real 3D encoder, MP4 writer and
// headphone renderer write the outputs, and the engine's MP4 reader and Zu
// decoder take them back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comp/api/registry.h"
#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/mp4/api.h"
#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/session/testing/encode_test_support.h"

namespace app_session_roads_test {

namespace fs = std::filesystem;

template <typename Table>
const Table* tableOf(const char* library, const char* interface, int32_t major) {
  const vimo_api_Descriptor_t* found = nullptr;
  if (vimo_api_get(&found, library, interface, major, -1, -1, -1, nullptr) != VIMO_RC_OK) return nullptr;
  return reinterpret_cast<const Table*>(found);
}

// The Zu stream of an MP4 file decoded by the engine: per channel id of
// `mask` its samples (24-bit), the decoder's latency left out. Empty when the
// file cannot be read or decoded.
std::vector<std::vector<int32_t>> decodeZuMp4(const std::string& path, uint32_t mask) {
  const auto* serde = tableOf<vimo_zu_mp4_v1_api_Serde_t>("vimo_zu_mp4", "Serde", 1);
  const auto* decoder = tableOf<vimo_zu_decoder_v1_api_Decoder_t>("vimo_zu_decoder", "Decoder", 1);
  if (serde == nullptr || decoder == nullptr) return {};

  std::vector<std::vector<uint8_t>> units;
  uint32_t rate = 0;
  {
    std::vector<uint64_t> memory(serde->header.instance_size(nullptr) / 8 + 1);
    void* reader = serde->header.construct(memory.data(), nullptr);
    if (reader == nullptr) return {};
    vimo_zu_mp4_v1_serde_Mp4Info_t info{};
    if (serde->read_file(reader, &info, path.c_str()) == VIMO_RC_OK && info.track_count == 1) {
      const auto& track = info.tracks[0];
      rate = track.timescale;
      std::ifstream file(path, std::ios::binary);
      for (uint64_t i = 0; i < track.sample_count && file; ++i) {
        std::vector<uint8_t> bytes(track.samples[i].size);
        file.seekg(static_cast<std::streamoff>(track.samples[i].offset));
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        units.push_back(std::move(bytes));
      }
      if (!file) units.clear();
    }
    serde->header.destruct(reader);
  }
  if (units.empty()) return {};

  vimo_zu_decoder_v1_parameter_Static_t parameters{};
  parameters.channel_layout = mask;
  parameters.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  parameters.bit_depth = 24;
  std::vector<uint64_t> memory(decoder->header.instance_size(&parameters) / 8 + 1);
  void* instance = decoder->header.construct(memory.data(), &parameters);
  if (instance == nullptr) return {};
  std::vector<std::vector<int32_t>> out(VIMO_CHANNEL_ID_COUNT);
  bool ok = true;
  const auto drain = [&] {
    int32_t available = 0;
    if (decoder->get_frames_available(instance, &available) != VIMO_RC_OK) return false;
    if (available == 0) return true;
    vimo_Frames_void_t frames{};
    frames.frame_size = static_cast<uint32_t>(available);
    frames.sample_rate = rate;
    frames.bit_depth = 24;
    frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
    std::vector<std::vector<int32_t>> buffers(VIMO_CHANNEL_ID_COUNT);
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
      if ((mask >> c & 1U) != 0) {
        buffers[c].resize(static_cast<std::size_t>(available));
        frames.channels[c] = buffers[c].data();
      }
    if (decoder->render(instance, &frames) != VIMO_RC_OK) return false;
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
      out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].end());
    return true;
  };
  for (const auto& unit : units) {
    ok = decoder->set_buffer(instance, {unit.size(), unit.data()}, nullptr, nullptr) == VIMO_RC_OK &&
         decoder->decode(instance, nullptr) == VIMO_RC_OK && drain();
    if (!ok) break;
  }
  uint32_t latency = 0;
  ok = ok && decoder->get_latency(instance, &latency) == VIMO_RC_OK &&
       decoder->flush(instance, nullptr) == VIMO_RC_OK && drain();
  decoder->header.destruct(instance);
  if (!ok) return {};
  for (auto& channel : out)
    channel.erase(channel.begin(), channel.begin() + std::min<std::size_t>(latency, channel.size()));
  return out;
}

// A WAV channel as the 24-bit integers it was written from.
std::vector<int32_t> asInt24(const std::vector<float>& channel) {
  std::vector<int32_t> out(channel.size());
  for (std::size_t i = 0; i < channel.size(); ++i) out[i] = static_cast<int32_t>(std::lrint(channel[i] * 8388608.0f));
  return out;
}

class SessionRoads : public EncodeTest {
 protected:
  SessionRoads() {
    useEncSessions(*server);
    startEncThreads(*server);
  }

  std::vector<std::string> listedFiles(const enc_session& session) const {
    std::vector<std::string> paths;
    for (const auto& file : session.mFiles)
      if (file) paths.push_back(file->path);
    return paths;
  }
};

}  // namespace app_session_roads_test

namespace app_session_roads_test {

// A headphone config renders the source's bed to a pair of ear signals: a
// 2-channel WAV of the source's length at its rate, not silent, alone or as
// the sub-session of a config group beside a Zu encode; with FLAC asked for,
// a FLAC file the FLAC tool accepts.
TEST_F(SessionRoads, AHeadphoneRenderWritesTheEarPairOfTheWholeSource) {
  constexpr int kSamples = 4800;  // a tenth of a second: not whole frames
  const auto source = addWavSource(userDir() + "/in/Bed.wav", 6, kSamples, "Bed");
  ASSERT_TRUE(source);
  struct Case {
    bool inGroup;
    bool flac;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  std::int32_t id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.inGroup ? "group" : "alone") << (c.flac ? ", flac" : ""));
    std::shared_ptr<enc_session> session;
    if (c.inGroup) {
      const std::int32_t groupId = server->configs.createConfigGroup(admin);
      const auto group = server->configs.getConfigGroup(groupId, admin);
      const auto zu = group->getConfig(group->createConfig());
      zu->enc_type = encTypeZu;
      zu->zuSettings.setEncType("Lossless");
      zu->zuSettings.setOutFileType("mp4a");
      const auto hp = group->getConfig(group->createConfig());
      hp->enc_type = encTypeHeadphone;
      auto made = std::make_unique<enc_session>(++id, admin, server.get());
      ASSERT_EQ(server->addSession(std::move(made)), id);
      session = asEncSession(server->getSession(id));
      ASSERT_EQ(session->setSourceId(source->srcId), sesErrOk);
      ASSERT_EQ(session->setConfigGroupId(groupId), sesErrOk);
      for (const std::int32_t configId : group->getConfigIds()) session->mGroupConfigIds.insert(configId);
      session->mSubTimestamp = "20260909_171840";
    } else {
      const auto config = addConfig(encTypeHeadphone);
      config->hpSettings.setHP_OutputFlac(c.flac);
      session = addSession(++id, source->srcId, config->conf_id);
    }
    ASSERT_EQ(runToEnd(*session), 0);
    ASSERT_EQ(session->mEncodingStatus, sesStatusDone) << "error " << session->mEncodingError;

    std::string wav, flac;
    for (const auto& path : listedFiles(*session)) {
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0) wav = path;
      if (path.size() > 5 && path.compare(path.size() - 5, 5, ".flac") == 0) flac = path;
    }
    ASSERT_FALSE(wav.empty());
    const auto ears = readWav(wav);
    ASSERT_EQ(ears.size(), 2u);
    for (const auto& ear : ears) {
      ASSERT_EQ(ear.size(), static_cast<std::size_t>(kSamples));
      double energy = 0.0;
      for (const float v : ear) energy += static_cast<double>(v) * v;
      EXPECT_GT(energy / kSamples, 1e-4);
    }
    EXPECT_EQ(toolOutput({"soxi", "-r", wav}), "48000");
    if (c.flac) {
      ASSERT_FALSE(flac.empty());
      std::string said;
      EXPECT_TRUE(runProcessCapture({"flac", "-t", "-s", flac}, said, 1 << 16, true)) << said;
    } else {
      EXPECT_TRUE(flac.empty());
    }
  }
}

// Every channel of a 5.1 and of a 7.1.4 source reaches the channel id of
// its speaker in a lossless Zu encode: decoded, each id carries its own
// input, bit for bit.
TEST_F(SessionRoads, ALosslessZuEncodeKeepsEveryChannelOnItsSpeaker) {
  constexpr int kSamples = 4096;
  struct Case {
    int channels;
    // The engine's channel id of each channel of the file, in file order.
    std::vector<int32_t> ids;
  } cases[] = {
      // L R C LFE Ls Rs
      {6, {0, 1, 2, 3, 4, 5}},
      // 7.1.4 in the order the service gives 12 unlabelled channels: L R C
      // LFE Lb Rb Ls Rs, the upper front pair, the upper surround pair
      {12, {0, 1, 2, 3, 7, 8, 4, 5, 9, 10, 13, 14}},
  };
  std::int32_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels");
    const auto source =
        addWavSource(userDir() + "/in/Bed" + std::to_string(c.channels) + ".wav", c.channels, kSamples, "Bed");
    ASSERT_TRUE(source);
    const auto config = addConfig(encTypeZu);
    config->zuSettings.setEncType("Lossless");
    config->zuSettings.setOutFileType("mp4a");
    const auto session = addSession(++id, source->srcId, config->conf_id);
    ASSERT_EQ(runToEnd(*session), 0);
    ASSERT_EQ(session->mEncodingStatus, sesStatusDone) << "error " << session->mEncodingError;
    const auto files = listedFiles(*session);
    ASSERT_EQ(files.size(), 1u);
    uint32_t mask = 0;
    for (const int32_t channelId : c.ids) mask |= 1U << channelId;
    const auto decoded = decodeZuMp4(files.front(), mask);
    ASSERT_FALSE(decoded.empty());
    const auto input = readWav(userDir() + "/in/Bed" + std::to_string(c.channels) + ".wav");
    ASSERT_EQ(input.size(), c.ids.size());
    for (std::size_t k = 0; k < c.ids.size(); ++k) {
      const auto want = asInt24(input[k]);
      const auto& got = decoded[static_cast<std::size_t>(c.ids[k])];
      ASSERT_GE(got.size(), want.size()) << "channel id " << c.ids[k];
      EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "file channel " << k << ", id " << c.ids[k];
    }
  }
}

}  // namespace app_session_roads_test

namespace app_session_roads_test {

// A Zu encode whose MP4 file runs out of room (files cannot grow beyond a
// limit, as on a full disk), whether the writer fails as it begins the file
// or while it writes it: the session ends with the file writer error, lists
// no file and keeps no partial one; the next session encodes as ever.
TEST_F(SessionRoads, AZuEncodeThatRunsOutOfRoomFailsAndTheServiceGoesOn) {
  const auto source = addWavSource(userDir() + "/in/Bed.wav", 6, 48000, "Bed");
  ASSERT_TRUE(source);
  std::int32_t id = 60;
  const auto zuSession = [&] {
    const auto config = addConfig(encTypeZu);
    config->zuSettings.setEncType("Lossless");
    config->zuSettings.setOutFileType("mp4a");
    return addSession(++id, source->srcId, config->conf_id);
  };
  for (const rlim_t room : {rlim_t{512}, rlim_t{64 * 1024}}) {
    SCOPED_TRACE(testing::Message() << room << " bytes of room");
    const auto session = zuSession();
    runToEndWithRoom(*session, room);
    EXPECT_EQ(session->mEncodingStatus, sesStatusFailed);
    EXPECT_EQ(session->mEncodingError, sesErrFileWriter);
    EXPECT_TRUE(session->mFiles.empty());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(session->mOutputs.folder(), error))
      EXPECT_NE(entry.path().extension(), ".mp4a") << entry.path();
  }
  const auto next = zuSession();
  runToEnd(*next);
  EXPECT_EQ(next->mEncodingStatus, sesStatusDone) << next->mEncodingError;
  ASSERT_EQ(next->mFiles.size(), 1u);
  EXPECT_GT(fs::file_size(next->mFiles.front()->path), 64u * 1024u);
}

}  // namespace app_session_roads_test
