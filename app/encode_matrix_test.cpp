// The encode matrix: every road a client takes through the REST interface,
// driven only by HTTP requests against a whole service on a loopback port
// with the engines this program links. Each road makes its source (media
// element, upload), a committed config group, a session, starts it, polls it
// to its end and downloads its outputs; the outputs are then opened by the
// tools a user would check them with (ffprobe, flac, sox) and the lossless
// roads are decoded back and compared with their source sample by sample.

#include "core/audio/testing/sox_music.h"
#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/session/obj_wav_exporter.h"
#include "service/session/testing/encode_test_support.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/enc_source_maker.h"
#include "service/sources/media/lds_meter.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace io::swagger::server::api {
namespace encode_matrix_tests {

namespace fs = std::filesystem;

constexpr int kFrames = 120000;  // 2.5 s at 48 kHz

// The samples of a WAV as 24-bit integers, channel by channel.
std::vector<std::vector<std::int32_t>> wavIntegers(const std::string& path) {
  std::vector<std::vector<std::int32_t>> out;
  for (const auto& channel : readWav(path)) {
    std::vector<std::int32_t> values(channel.size());
    for (std::size_t i = 0; i < channel.size(); ++i)
      values[i] = static_cast<std::int32_t>(std::lround(static_cast<double>(channel[i]) * 8388608.0));
    out.push_back(std::move(values));
  }
  return out;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string extensionOf(const std::string& path) {
  std::string e = fs::path(path).extension().string();
  for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// What `sox --i` says of a WAV: channels, rate and length in samples.
struct wav_facts {
  int channels = 0;
  int rate = 0;
  std::int64_t samples = 0;
};

wav_facts soxFacts(const std::string& path) {
  wav_facts facts;
  const std::string c = toolOutput({"sox", "--i", "-c", path});
  const std::string r = toolOutput({"sox", "--i", "-r", path});
  const std::string s = toolOutput({"sox", "--i", "-s", path});
  if (!c.empty()) facts.channels = std::stoi(c);
  if (!r.empty()) facts.rate = std::stoi(r);
  if (!s.empty()) facts.samples = std::stoll(s);
  return facts;
}

// ffprobe's view of an MP4: the streams' codec tag, channel count, rate and
// the container's duration.
struct mp4_facts {
  int streams = 0;
  std::string tag;
  int channels = 0;
  int rate = 0;
  double duration = 0;
};

mp4_facts probeMp4(const std::string& path) {
  mp4_facts facts;
  const std::string streams = toolOutput({"ffprobe", "-v", "error", "-show_entries",
                                          "stream=codec_tag_string,channels,sample_rate", "-of", "csv=p=0", path});
  std::size_t start = 0;
  while (start < streams.size()) {
    std::size_t end = streams.find('\n', start);
    if (end == std::string::npos) end = streams.size();
    const std::string line = streams.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    ++facts.streams;
    // codec_tag_string,sample_rate,channels in ffprobe's section order.
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
      fields.push_back(line.substr(from, comma - from));
    fields.push_back(line.substr(from));
    if (fields.size() >= 3) {
      facts.tag = fields[0];
      facts.rate = std::atoi(fields[1].c_str());
      facts.channels = std::atoi(fields[2].c_str());
    }
  }
  const std::string duration =
      toolOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  if (!duration.empty() && duration != "N/A") facts.duration = std::stod(duration);
  return facts;
}

// The decode tool of the build (tools/zu_wav/zu_mp4_to_wav), or empty.
std::string decodeTool() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path tool = self.parent_path().parent_path() / "tools" / "zu_wav" / "zu_mp4_to_wav";
  return fs::exists(tool, ec) ? tool.string() : std::string();
}

// An output a session lists, with its bytes.
struct output {
  std::string path;
  int channel = 0;
  std::string bytes;
};

// One upload of a source: the file, its media element's type and layout,
// and the channel label of a mono file.
struct upload {
  std::string path;
  std::string fileType;
  std::string chan;
};

struct labelled_channels;

class EncodeMatrix : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::internal::CaptureStdout();
    service_ = new rest_test_server();
    useEncSources(service_->server());
    useEncSessions(service_->server());
    startEncThreads(service_->server());
    // The initial token works once its account has logged in.
    const auto login = service_->client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}});
    ASSERT_TRUE(login && login->status == 200);
    inputs_ = new temp_folder("ves-matrix");
    made_ = new std::map<int, std::string>();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete inputs_;
    delete made_;
    made_ = nullptr;
    service_ = nullptr;
    inputs_ = nullptr;
    const std::string printed = testing::internal::GetCapturedStdout();
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) std::fputs(printed.c_str(), stdout);
  }

  static httplib::Headers as(httplib::Headers more = {}) {
    more.emplace("usrToken", "admin-token");
    return more;
  }

  static std::string inputPath(const std::string& name) { return inputs_->path() + "/" + name; }

  // The 5.1 and 7.1.4 material: a tone of its own on every channel.
  static const std::string& wav(int channels) {
    auto& path = (*made_)[channels];
    if (path.empty()) {
      path = inputPath("bed" + std::to_string(channels) + ".wav");
      writeDistinctWav(path, channels, kFrames);
    }
    return path;
  }

  // The layouts GET /source/layouts/ offers (for a dual set, with its two
  // channel counts as headers); not a list when the answer fails.
  static juce::var offeredLayouts(const httplib::Headers& headers = {}) {
    const auto answer = service_->client().Get("/VES/source/layouts/", as(headers));
    EXPECT_TRUE(answer && answer->status == 200);
    return answer && answer->status == 200 ? parseJsonDocument(answer->body) : juce::var();
  }

  static juce::var sourceState(std::int32_t id) {
    const auto answer = service_->client().Get("/VES/source/", as({{"sourceId", std::to_string(id)}}));
    return answer && answer->status == 200 ? parseJsonDocument(answer->body) : juce::var();
  }

  // A source of the given layout holding the uploads, measured (unless
  // `measured` is false: a file whose audio cannot be read never is); the
  // medium is made with `mediaHeaders` besides its file type and layout.
  static std::int32_t makeSource(const std::string& name, int layout, const std::vector<upload>& files,
                                 bool measured = true, httplib::Headers mediaHeaders = {}) {
    auto client = service_->client();
    const auto made = client.Post("/VES/source/", as({{"sourcename", name}}), "", "text/plain");
    EXPECT_TRUE(made && made->status == 201) << (made ? made->body : "no answer");
    if (!made || made->status != 201) return 0;
    const std::int32_t sourceId = std::stoi(made->body);
    mediaHeaders.emplace("sourceId", std::to_string(sourceId));
    mediaHeaders.emplace("FileType", files.front().fileType);
    mediaHeaders.emplace("Layout", std::to_string(layout));
    const auto media = client.Post("/VES/source/media_element/", as(std::move(mediaHeaders)), "", "text/plain");
    EXPECT_TRUE(media && media->status == 201) << (media ? media->body : "no answer");
    if (!media || media->status != 201) return 0;
    const std::string mediaId = media->body.substr(0, media->body.find('\n'));
    for (const auto& file : files) {
      httplib::Headers headers = as({{"sourceId", std::to_string(sourceId)},
                                     {"mediaElementID", mediaId},
                                     {"ftype", file.fileType},
                                     {"fileName", fs::path(file.path).filename().string()}});
      if (!file.chan.empty()) headers.emplace("chan", file.chan);
      const auto sent = client.Post("/VES/source/infile/", headers, fileBytes(file.path), "application/octet-stream");
      EXPECT_TRUE(sent && sent->status == 200) << name << ": " << (sent ? sent->body : "no answer");
    }
    for (int i = 0; measured && i < 24000; ++i) {
      const auto state = sourceState(sourceId);
      if (state.isObject() && static_cast<int>(state["Programs"][0]["Loudness"]["LoudnessValid"]) == 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return sourceId;
  }

  // A committed config group of one config with this JSON.
  static std::int32_t makeGroup(const std::string& configJson, const std::string& groupJson = "{}") {
    auto client = service_->client();
    EXPECT_EQ(client.Post("/VES/configGroup/config/", as({{"configGroupId", "-1"}}), "", "application/json")->status,
              201);
    const auto put = client.Put("/VES/configGroup/config/", as({{"configGroupId", "0"}, {"configId", "1"}}), configJson,
                                "application/json");
    EXPECT_EQ(put->status, 200) << put->body;
    EXPECT_EQ(
        client.Put("/VES/configGroup/", as({{"configGroupId", "-1"}, {"draftcntrl", "1"}}), groupJson, "text/plain")
            ->status,
        200);
    const auto ids = service_->server().configs.getConfigGroupIds(users::initialAccountId);
    return ids.empty() ? 0 : ids.back();
  }

  // Adds to a source a mono WAV object of a tone at `pitch` Hz, placed by
  // the user at x (percent, -100 left to 100 right) ahead at ear level with
  // no LFE send, and puts it in the programme: its samples, or none.
  static std::vector<std::int32_t> addFileObject(std::int32_t source, const std::string& name, float pitch, double x,
                                                 int frames = kFrames) {
    auto client = service_->client();
    const std::string path = inputPath(name + ".wav");
    if (!writeWavOf(path, 1, frames, 48000.0, [pitch](int, int i) {
          return 0.2f * std::sin(2.0f * 3.14159265f * pitch * static_cast<float>(i) / 48000.0f);
        }))
      return {};
    const std::string id = std::to_string(source);
    const auto media =
        client.Post("/VES/source/media_element/", as({{"sourceId", id}, {"FileType", "WAV"}}), "", "text/plain");
    if (!media || media->status != 201) return {};
    const std::string mediaId = media->body.substr(0, media->body.find('\n'));
    const auto sent = client.Post("/VES/source/infile/",
                                  as({{"sourceId", id},
                                      {"mediaElementID", mediaId},
                                      {"ftype", "WAV"},
                                      {"fileName", fs::path(path).filename().string()}}),
                                  fileBytes(path), "application/octet-stream");
    if (!sent || sent->status != 200) return {};
    const auto element =
        client.Post("/VES/source/element/",
                    as({{"sourceId", id}, {"elementType", "object"}, {"mediaElementID", mediaId}}), "", "text/plain");
    if (!element || element->status != 201) return {};
    const std::string elementId = element->get_header_value("ElementId");
    const std::string place =
        R"({"SetByUser":1,"ObjX":)" + std::to_string(x) + R"(,"ObjY":100,"ObjZ":0,"ObjLFE":-144})";
    const auto placed =
        client.Put("/VES/source/element/", as({{"sourceId", id}, {"elementID", elementId}}), place, "text/plain");
    const auto added = client.Put("/VES/source/program/", as({{"sourceId", id}, {"programID", "0"}}),
                                  R"({"add":[)" + elementId + "]}", "text/plain");
    if (!placed || placed->status != 200 || !added || added->status != 200) return {};
    return wavIntegers(path).front();
  }

  static juce::var sessionState(std::int32_t id) {
    const auto answer = service_->client().Get("/VES/session/", as({{"sessionId", std::to_string(id)}}));
    return answer && answer->status == 200 ? parseJsonDocument(answer->body) : juce::var();
  }

  // Creates, starts and polls a session to its end; its last state.
  static juce::var runSession(std::int32_t sourceId, std::int32_t groupId, bool startRefused = false) {
    auto client = service_->client();
    const auto created = client.Post(
        "/VES/session/", as({{"sourceId", std::to_string(sourceId)}, {"configGroupId", std::to_string(groupId)}}), "",
        "application/json");
    EXPECT_TRUE(created && created->status == 201) << (created ? created->body : "no answer");
    if (!created || created->status != 201) return {};
    return runCreatedSession(std::stoi(created->body), startRefused);
  }

  // Starts and polls a created session to its end; its last state.
  static juce::var runCreatedSession(std::int32_t id, bool startRefused = false) {
    auto client = service_->client();
    const auto started =
        client.Post("/VES/session/encoding/", as({{"sessionId", std::to_string(id)}}), "", "application/json");
    if (startRefused)
      EXPECT_TRUE(started && started->status != 200) << (started ? started->body : "no answer");
    else
      EXPECT_TRUE(started && started->status == 200) << (started ? started->body : "no answer");
    juce::var state;
    for (int i = 0; i < 12000; ++i) {
      state = sessionState(id);
      const int code = state.isObject() ? static_cast<int>(state["Status"]) : -1;
      if (code == 5 || code == 6 || code == 7) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A group's sub-sessions carry the outputs: wait for them too.
    return state;
  }

  // A second service on the same folders, started as after a restart, its
  // admin logged in by `client`.
  struct restarted_service {
    restarted_service()
        : server(service_->paths(), user_id_key(std::vector<unsigned char>(32, 5)),
                 initial_account{"admin", "admin-password", "admin-token"}) {
      useEncSources(server);
      useEncSessions(server);
      startEncThreads(server);
      restoreServerState(server);
      rest = std::make_unique<rest_server>(server, "127.0.0.1", http_limits{});
      const int port = freeLoopbackPort();
      rest->start(port);
      client = std::make_unique<httplib::Client>("127.0.0.1", port);
      client->set_url_encode(false);
      if (rest->waitUntilListening()) {
        const auto login = client->Get("/VES/user/login/?username=admin", {{"password", "admin-password"}});
        ready = login && login->status == 200;
      }
    }
    ~restarted_service() {
      if (rest) rest->stop();
    }

    // Waits (bounded) until the source's loudness is measured again.
    void awaitSource(std::int32_t source) {
      for (int i = 0; i < 3000; ++i) {
        const auto answer = client->Get("/VES/source/", as({{"sourceId", std::to_string(source)}}));
        if (answer && answer->body.find("\"LoudnessValid\":\"1\"") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }

    // Starts a session and polls it to its end; its last state.
    juce::var run(const std::string& id) {
      const auto started = client->Post("/VES/session/encoding/", as({{"sessionId", id}}), "", "application/json");
      EXPECT_TRUE(started && started->status == 200) << (started ? started->body : "no answer");
      juce::var state;
      for (int i = 0; i < 12000; ++i) {
        const auto answer = client->Get("/VES/session/", as({{"sessionId", id}}));
        state = answer && answer->status == 200 ? parseJsonDocument(answer->body) : juce::var();
        const int code = state.isObject() ? static_cast<int>(state["Status"]) : -1;
        if (code == 5 || code == 6 || code == 7) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return state;
    }

    // Makes a session of a source and a config group and runs it to its end;
    // its last state.
    juce::var runNew(std::int32_t source, std::int32_t group) {
      const auto created = client->Post(
          "/VES/session/", as({{"sourceId", std::to_string(source)}, {"configGroupId", std::to_string(group)}}), "",
          "application/json");
      EXPECT_TRUE(created && created->status == 201) << (created ? created->body : "no answer");
      if (!created || created->status != 201) return {};
      return run(created->body.substr(0, created->body.find('\n')));
    }

    vse_server server;
    std::unique_ptr<rest_server> rest;
    std::unique_ptr<httplib::Client> client;
    bool ready = false;
  };

  // An album of the sources, one track each in order without silences,
  // either into one file or gapless with a file per track, encoded by a
  // session of the group as runSession does.
  static juce::var runAlbumSession(const std::string& name, const std::vector<std::int32_t>& sources, bool oneFile,
                                   std::int32_t groupId) {
    const std::int32_t id = createAlbumSession(name, sources, oneFile, groupId);
    return id > 0 ? runCreatedSession(id) : juce::var();
  }

  // The session of such an album, created and not started: its id, or 0.
  static std::int32_t createAlbumSession(const std::string& name, const std::vector<std::int32_t>& sources,
                                         bool oneFile, std::int32_t groupId) {
    auto client = service_->client();
    const auto made = client.Post("/VES/album/", as({{"albumname", name}, {"albumtype", "2"}}), "", "text/plain");
    EXPECT_TRUE(made && made->status == 201) << (made ? made->body : "no answer");
    if (!made || made->status != 201) return 0;
    const std::string albumId = made->get_header_value("albumId");
    std::string body = R"({"Name":")" + name + R"(","Gapless":)" + (oneFile ? "0" : "1") + R"(,"Output2SameFile":)" +
                       (oneFile ? "1" : "0") + R"(,"sources":[)";
    for (std::size_t t = 0; t < sources.size(); ++t)
      body += (t == 0 ? "" : ",") + std::string(R"({"SourceId":)") + std::to_string(sources[t]) + R"(,"TrackNr":)" +
              std::to_string(t + 1) + R"(,"TrackName":"track)" + std::to_string(t + 1) + R"(","Silence":0})";
    body += "]}";
    const auto put = client.Put("/VES/album/", as({{"albumId", albumId}}), body, "text/plain");
    EXPECT_TRUE(put && put->status == 200) << (put ? put->body : "no answer");
    const auto created =
        client.Post("/VES/session/", as({{"albumId", albumId}, {"configGroupId", std::to_string(groupId)}}), "",
                    "application/json");
    EXPECT_TRUE(created && created->status == 201) << (created ? created->body : "no answer");
    if (!created || created->status != 201) return 0;
    return std::stoi(created->body);
  }

  static std::vector<output> outputsOf(const juce::var& state) {
    std::vector<output> out;
    const std::int32_t id = static_cast<int>(state["Id"]);
    const auto* files = state["OutFileInfo"].getArray();
    if (!files) return out;
    auto client = service_->client();
    for (const auto& file : *files) {
      output o;
      o.path = file["Path"].toString().toStdString();
      o.channel = static_cast<int>(file["Channel"]);
      o.bytes = fileBytes(o.path);
      out.push_back(std::move(o));
    }
    // The download answers the first listed file that exists, byte for byte.
    const auto got = client.Get("/VES/session/outfile/", as({{"sessionId", std::to_string(id)}}));
    EXPECT_TRUE(got && got->status == 200) << "download of session " << id;
    if (got && got->status == 200 && !out.empty()) {
      bool matches = false;
      for (const auto& o : out) matches = matches || o.bytes == got->body;
      EXPECT_TRUE(matches) << "the download is none of the listed files";
    }
    return out;
  }

  // A conversion of the source to a multichannel WAV gives back the 5.1
  // material bit for bit (24-bit).
  static void convertsToTheBed(std::int32_t source);
  // The MP4 file of a Zu lossless session (of a group with `groupJson`) of
  // the multichannel WAV `input` taken as a source of `layout`, once the
  // session ended done; empty (the failure noted) otherwise.
  // The ADM file at `path` as the source `name`, encoded losslessly to Zu
  // and decoded with its channel labels (defined with the decoding below).
  static labelled_channels losslessAdmDecoded(const std::string& name, const std::string& path);
  static std::string losslessZuFile(const std::string& name, int layout, const std::string& input,
                                    const std::string& groupJson = "{}");

  static rest_test_server* service_;
  static temp_folder* inputs_;
  static std::map<int, std::string>* made_;
};

rest_test_server* EncodeMatrix::service_ = nullptr;
temp_folder* EncodeMatrix::inputs_ = nullptr;
std::map<int, std::string>* EncodeMatrix::made_ = nullptr;

std::string zuConfig(const std::string& type, const std::string& quality = "High", const std::string& file = "mp4a") {
  return R"({"Config":{"Name":"Z","Enc_type":"Vimo-Zu"},"Enc_ZU":{"EncType":")" + type + R"(","EncQuality":")" +
         quality + R"(","OutFileType":")" + file + R"("}})";
}

const std::string kConvertMulti =
    R"({"Config":{"Name":"C","Enc_type":"Convert"},"Enc_INP":{"OutputMultiWav":"on","OutputMonoWavs":"off"}})";
const std::string kConvertMono =
    R"({"Config":{"Name":"C","Enc_type":"Convert"},"Enc_INP":{"OutputMultiWav":"off","OutputMonoWavs":"on"}})";

std::string vimoCodecConfig(const std::string& fileType, bool flac) {
  return R"({"Config":{"Name":"V","Enc_type":"Vimo-Codec"},"Enc_VC":{"OutFileType":")" + fileType +
         R"(","OutputMultiWav":"on","OutputFlac":")" + (flac ? "on" : "off") + R"("}})";
}

std::string headphoneConfig(bool flac) {
  return R"({"Config":{"Name":"H","Enc_type":"Vimo-HeadPhone"},"Enc_HP":{"HP_OutputMultiWav":"on","HP_OutputFlac":")" +
         std::string(flac ? "on" : "off") + R"("}})";
}

// Each output checked by the tool a user would open it with; the listed
// channel counts of every WAV.
void checkOutputs(const std::vector<output>& outputs, int wavChannels, int mp4Channels, double seconds) {
  ASSERT_FALSE(outputs.empty());
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.path);
    EXPECT_FALSE(o.bytes.empty());
    const std::string e = extensionOf(o.path);
    if (e == ".wav") {
      const auto facts = soxFacts(o.path);
      if (wavChannels > 0 && o.channel < 0) EXPECT_EQ(facts.channels, wavChannels);
      EXPECT_EQ(facts.rate, 48000);
      EXPECT_NEAR(static_cast<double>(facts.samples) / 48000.0, seconds, 0.05);
    } else if (e == ".flac") {
      EXPECT_EQ(toolOutput({"sh", "-c", "flac -s -t \"$0\" 2>/dev/null && echo ok", o.path}), "ok");
    } else if (e == ".mp4a" || e == ".mp4") {
      const auto facts = probeMp4(o.path);
      EXPECT_EQ(facts.streams, 1);
      EXPECT_EQ(facts.tag, "v3ds");
      EXPECT_EQ(facts.channels, mp4Channels);
      EXPECT_EQ(facts.rate, 48000);
      EXPECT_NEAR(facts.duration, seconds, 0.1);
    }
  }
}

// Every channel of the decoded or converted output is its input, bit for
// bit (24-bit material), channel by channel in the source's order.
void expectSameSamples(const std::vector<std::vector<std::int32_t>>& got,
                       const std::vector<std::vector<std::int32_t>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t c = 0; c < want.size(); ++c) {
    EXPECT_EQ(got[c].size(), want[c].size()) << "channel " << c;
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < std::min(want[c].size(), got[c].size()); ++i) {
      if (got[c][i] != want[c][i] && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "channel " << c << ", the first at sample " << first;
  }
}

// Decodes a Zu MP4 with the decode tool into a WAV; its samples.
std::vector<std::vector<std::int32_t>> decodeZu(const std::string& mp4, const std::string& wav) {
  const std::string tool = decodeTool();
  if (tool.empty()) return {};
  const std::string said = toolOutput({"sh", "-c", "\"$0\" \"$1\" \"$2\" && echo decoded", tool, mp4, wav});
  EXPECT_NE(said.find("decoded"), std::string::npos) << said;
  return wavIntegers(wav);
}

// The Zu files of an ended album session hold its tracks: one file with
// every track back to back, or a file per track holding it from its first
// sample to its last. The decoded files are named from `decoded`, a path
// without its extension.
void expectAlbumTracks(const juce::var& state, const std::vector<std::vector<std::vector<std::int32_t>>>& tracks,
                       bool oneFile, const std::string& decoded) {
  std::vector<std::string> mp4s;
  if (const auto* files = state["OutFileInfo"].getArray())
    for (const auto& file : *files)
      if (extensionOf(file["Path"].toString().toStdString()) == ".mp4a")
        mp4s.push_back(file["Path"].toString().toStdString());
  if (oneFile) {
    ASSERT_EQ(mp4s.size(), 1u);
    std::vector<std::vector<std::int32_t>> want(tracks.front().size());
    for (std::size_t t = 0; t < tracks.size(); ++t)
      for (std::size_t c = 0; c < want.size(); ++c)
        want[c].insert(want[c].end(), tracks[t][c].begin(), tracks[t][c].end());
    expectSameSamples(decodeZu(mp4s[0], decoded + ".wav"), want);
  } else {
    ASSERT_EQ(mp4s.size(), tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t + 1));
      expectSameSamples(decodeZu(mp4s[t], decoded + "_" + std::to_string(t) + ".wav"), tracks[t]);
    }
  }
}

const output* firstWithExtension(const std::vector<output>& outputs, const char* e) {
  for (const auto& o : outputs)
    if (extensionOf(o.path) == e) return &o;
  return nullptr;
}

std::string EncodeMatrix::losslessZuFile(const std::string& name, int layout, const std::string& input,
                                         const std::string& groupJson) {
  const std::int32_t source = makeSource(name, layout, {{input, "multi_wav", ""}});
  EXPECT_GT(source, 0);
  if (source <= 0) return {};
  const juce::var state = runSession(source, makeGroup(zuConfig("Lossless"), groupJson));
  EXPECT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  const auto* mp4 = firstWithExtension(outputs, ".mp4a");
  EXPECT_TRUE(mp4) << "no .mp4a output";
  return mp4 != nullptr && static_cast<int>(state["Status"]) == 5 ? mp4->path : std::string();
}

void EncodeMatrix::convertsToTheBed(std::int32_t source) {
  const juce::var state = runSession(source, makeGroup(kConvertMulti));
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  checkOutputs(outputs, 6, 0, kFrames / 48000.0);
  const auto* out = firstWithExtension(outputs, ".wav");
  ASSERT_TRUE(out);
  expectSameSamples(wavIntegers(out->path), wavIntegers(wav(6)));
}

bool hasWarning(const juce::var& state, const char* text) {
  if (const auto* warnings = state["Warnings"].getArray())
    for (const auto& w : *warnings)
      if (w.toString() == text) return true;
  return false;
}

// A session of a source in `layout` says it remapped the layout exactly when
// its bed layout ("EncVCinLayout") is another and the layout is one of 7.1.2
// to 9.1.2.
void expectRemapSaid(const juce::var& state, int layout) {
  const int bed = static_cast<int>(state["EncVCinLayout"]);
  const bool remapped = layout >= 19 && layout <= 24 && bed != layout;
  EXPECT_EQ(hasWarning(state, "One or More Element Source Layouts Have Been Remapped!"), remapped)
      << "layout " << layout << " encoded in " << bed << ": " << juce::JSON::toString(state["Warnings"]).toStdString();
}

// A clip warning with its count, or (count -1) with any count or none.
bool hasClipWarning(const juce::var& state, const std::string& text, std::int64_t count) {
  if (count >= 0) return hasWarning(state, (text + ": " + std::to_string(count)).c_str());
  if (const auto* warnings = state["Warnings"].getArray())
    for (const auto& w : *warnings)
      if (w.toString().startsWith(juce::String(text))) return true;
  return false;
}

struct zu_road {
  const char* name;
  int channels;
  int layout;
  const char* type;
  const char* quality;
  bool lossless;
  const char* fileType = "mp4a";
};

void PrintTo(const zu_road& road, std::ostream* os) { *os << road.name; }

class ZuRoads : public EncodeMatrix, public ::testing::WithParamInterface<zu_road> {};

// Zu encodes of multichannel WAVs: one MP4 with one v3ds track of the
// source's channels, rate and length; lossless decodes back bit for bit.
TEST_P(ZuRoads, EncodeToAnMp4) {
  const zu_road& road = GetParam();
  const std::string& input = wav(road.channels);
  const std::int32_t source = makeSource(road.name, road.layout, {{input, "multi_wav", ""}});
  ASSERT_GT(source, 0);
  const std::int32_t group = makeGroup(zuConfig(road.type, road.quality, road.fileType));
  const juce::var state = runSession(source, group);
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  checkOutputs(outputs, 0, road.channels, kFrames / 48000.0);
  const auto* mp4 = firstWithExtension(outputs, ".mp4a");
  ASSERT_TRUE(mp4) << "no .mp4a output";
  if (!road.lossless) return;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  // The tool writes the channels in channel id order (L R C LFE Ls Rs Lb Rb
  // HL HR HLs HRs for 7.1.4); a 12-channel WAV without a speaker mask is
  // read in the WAVE order, its backs (4, 5) before its sides (6, 7).
  auto want = wavIntegers(input);
  if (road.channels == 12) {
    std::swap(want[4], want[6]);
    std::swap(want[5], want[7]);
  }
  expectSameSamples(decodeZu(mp4->path, inputPath(std::string(road.name) + "_decoded.wav")), want);
}

INSTANTIATE_TEST_SUITE_P(Matrix, ZuRoads,
                         ::testing::Values(zu_road{"ZuLossless51", 6, 7, "Lossless", "High", true},
                                           zu_road{"ZuLossless714", 12, 17, "Lossless", "High", true},
                                           zu_road{"ZuTransparent51", 6, 7, "Transparent", "High", false},
                                           zu_road{"ZuLossy51", 6, 7, "Lossy", "Medium", false},
                                           zu_road{"ZuLossyStereo", 2, 1, "Lossy", "Low", false},
                                           // "frag" asks for a fragmented file: the set-up writes an MP4 audio
                                           // file as for "mp4a".
                                           zu_road{"ZuLossyFrag", 6, 7, "Lossy", "Medium", false, "frag"}),
                         [](const auto& info) { return std::string(info.param.name); });

// 16-bit WAVs of real music (the stems of a packaged song, mixed by sox
// into distinct channels) at 44.1, 48 and 96 kHz, Zu lossless: the decoded
// 24-bit WAV holds each source sample times 256, channel by channel. The
// coder sheds the 8 zero low bits of such material; a 5.1 bed once came
// back with them still missing, 48 dB too quiet.
TEST_F(EncodeMatrix, SixteenBitSourcesDecodeBitForBit) {
  const std::string songs = "/usr/share/games/fretsonfire/data/songs/muldjord/chaos_god";
  if (!fs::exists(songs + "/song.ogg") || !fs::exists(songs + "/guitar.ogg"))
    GTEST_SKIP() << "real music is not installed (scripts/setup-deps installs fretsonfire-songs-muldjord)";
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  struct sixteen_bit_case {
    int channels;
    int layout;
    int rate;
    const char* seconds;
    const char* remix;  // song L R, guitar L R as sox channels 1-4
  };
  const sixteen_bit_case cases[] = {
      {6, 7, 44100, "1.5", "1v0.5 2v0.5 1v0.3,2v0.3 1v0.4,2v-0.4 3v0.5 4v0.5"},
      {6, 7, 48000, "1.5", "1v0.5 2v0.5 1v0.3,2v0.3 1v0.4,2v-0.4 3v0.5 4v0.5"},
      {6, 7, 96000, "1", "1v0.5 2v0.5 1v0.3,2v0.3 1v0.4,2v-0.4 3v0.5 4v0.5"},
      {2, 1, 44100, "1.5", "1v0.7 2v0.7"},
      {2, 1, 48000, "1.5", "1v0.7 2v0.7"},
      {2, 1, 96000, "1", "1v0.7 2v0.7"},
      {2, 1, 192000, "0.5", "1v0.7 2v0.7"},
  };
  for (const auto& c : cases) {
    const std::string name = "bits16_" + std::to_string(c.channels) + "_" + std::to_string(c.rate);
    SCOPED_TRACE(name);
    const std::string input = inputPath(name + ".wav");
    ASSERT_EQ(toolOutput({"sh", "-c",
                          "sox -M \"$0/song.ogg\" \"$0/guitar.ogg\" -b 16 \"$1\" trim 40 \"$2\" rate \"$3\" "
                          "remix $4 2>/dev/null && echo ok",
                          songs, input, c.seconds, std::to_string(c.rate), c.remix}),
              "ok");
    const auto want = wavIntegers(input);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(c.channels));
    // Distinct channels, so that a moved channel fails too.
    for (std::size_t a = 0; a < want.size(); ++a)
      for (std::size_t b = a + 1; b < want.size(); ++b) ASSERT_NE(want[a], want[b]) << a << " " << b;
    const std::string mp4 = losslessZuFile(name, c.layout, input);
    ASSERT_FALSE(mp4.empty());
    const std::string decoded = inputPath(name + "_decoded.wav");
    expectSameSamples(decodeZu(mp4, decoded), want);
    EXPECT_EQ(soxFacts(decoded).rate, c.rate);
  }
}

// A streaming ladder (a config in the group's ABR set, HLS): the MP4 of the
// config is written and listed; packaging needs MP4Box, which this platform
// lacks, so the session ends done with the warning that says so.
TEST_F(EncodeMatrix, StreamingPackagingWarnsWithoutMp4box) {
  const std::int32_t source = makeSource("Ladder", 7, {{wav(6), "multi_wav", ""}});
  const std::string config =
      R"({"Config":{"Name":"A","Enc_type":"Vimo-Zu"},"Enc_ZU":{"EncType":"Lossy","EncQuality":"Medium",)"
      R"("OutFileType":"mp4a","InABR":1}})";
  const std::int32_t group = makeGroup(config, R"({"ABROutFormat":"HLS","ABROutZip":"off"})");
  const juce::var state = runSession(source, group);
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  EXPECT_TRUE(hasWarning(state, "MP4Box binary NOT Found")) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  checkOutputs(outputs, 0, 6, kFrames / 48000.0);
  EXPECT_TRUE(firstWithExtension(outputs, ".mp4a"));
}

// Convert: the multichannel WAV is the source bit for bit; mono WAVs one per
// channel, each its channel.
TEST_F(EncodeMatrix, ConvertToAMultichannelWav) {
  const std::int32_t source = makeSource("ConvertMulti", 7, {{wav(6), "multi_wav", ""}});
  convertsToTheBed(source);
}

// A session paused and started again at once, twice, as a client that
// changes its mind does: the pause may be taken by another encoding thread
// and the start come before the session's own thread looked. The session
// goes on where it was and ends done with its whole output, run once; a
// thread that ran on under the start ended it, and the start then ran the
// ended session once more, which failed it and took its output away.
TEST_F(EncodeMatrix, ASessionPausedAndStartedAgainAtOnceEndsDoneWithItsWholeOutput) {
  const std::int32_t source = makeSource("QuickResume", 7, {{wav(6), "multi_wav", ""}});
  const std::int32_t group = makeGroup(kConvertMulti);
  auto client = service_->client();
  const auto statusOf = [](const juce::var& state) {
    return state.isObject() ? static_cast<int>(state["Status"]) : -1;
  };
  // Polls (bounded) until `done` holds or the session ended.
  const auto awaitState = [&](std::int32_t id, const std::function<bool(const juce::var&)>& done) {
    juce::var state;
    for (int i = 0; i < 20000; ++i) {
      state = sessionState(id);
      const int status = statusOf(state);
      if (done(state) || status == 5 || status == 6) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return state;
  };
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(trial);
    const auto created = client.Post(
        "/VES/session/", as({{"sourceId", std::to_string(source)}, {"configGroupId", std::to_string(group)}}), "",
        "application/json");
    ASSERT_TRUE(created && created->status == 201);
    const std::int32_t id = std::stoi(created->body);
    const httplib::Headers session = as({{"sessionId", std::to_string(id)}});
    ASSERT_EQ(client.Post("/VES/session/encoding/", session, "", "application/json")->status, 200);
    for (int step = 0; step < 2; ++step) {
      // The second pause comes as soon as a thread has taken the resume up,
      // while it still saves the state, before it looks for requests.
      awaitState(id, [&](const juce::var& state) {
        return statusOf(state) == 2 && (step > 0 || static_cast<double>(state["Progress"]) >= 30.0);
      });
      EXPECT_EQ(client.Put("/VES/session/encoding/", session, "", "application/json")->status, 200);
      awaitState(id, [&](const juce::var& state) { return statusOf(state) == 4; });
      client.Post("/VES/session/encoding/", session, "", "application/json");
    }
    const juce::var state = awaitState(id, [](const juce::var&) { return false; });
    ASSERT_EQ(statusOf(state), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    const auto* out = firstWithExtension(outputs, ".wav");
    ASSERT_TRUE(out);
    expectSameSamples(wavIntegers(out->path), wavIntegers(wav(6)));
  }
}

TEST_F(EncodeMatrix, ConvertToMonoWavs) {
  const std::int32_t source = makeSource("ConvertMono", 7, {{wav(6), "multi_wav", ""}});
  const juce::var state = runSession(source, makeGroup(kConvertMono));
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  checkOutputs(outputs, 1, 0, kFrames / 48000.0);
  std::size_t monos = 0;
  for (const auto& o : outputs) monos += extensionOf(o.path) == ".wav" && soxFacts(o.path).channels == 1;
  EXPECT_EQ(monos, 6u);
}

// The earlier codec: its PCM carrier WAV, and with FLAC on the FLAC of it.
TEST_F(EncodeMatrix, VimoCodecToWavAndFlac) {
  for (const bool flac : {false, true}) {
    SCOPED_TRACE(flac ? "WAV+FLAC" : "WAV");
    const std::int32_t source = makeSource(flac ? "VcFlac" : "VcWav", 7, {{wav(6), "multi_wav", ""}});
    const juce::var state =
        runSession(source, makeGroup(vimoCodecConfig(flac ? "WAV+FLAC" : "multi channel WAV", flac)));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    // The carrier runs a decoder latency (2048) past the source, in whole
    // units of 1024.
    checkOutputs(outputs, 0, 0, (kFrames + 2048 + 1023) / 1024 * 1024 / 48000.0);
    EXPECT_TRUE(firstWithExtension(outputs, ".wav"));
    if (flac)
      EXPECT_TRUE(firstWithExtension(outputs, ".flac")) << juce::JSON::toString(state["OutFileInfo"]).toStdString();
  }
}

// Headphones: a binaural pair of the source's length, not silent; with FLAC
// on, a FLAC of it.
TEST_F(EncodeMatrix, HeadphonesToWavAndFlac) {
  for (const bool flac : {false, true}) {
    SCOPED_TRACE(flac ? "FLAC" : "WAV");
    const std::int32_t source = makeSource(flac ? "HpFlac" : "HpWav", 7, {{wav(6), "multi_wav", ""}});
    const juce::var state = runSession(source, makeGroup(headphoneConfig(flac)));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    checkOutputs(outputs, 2, 0, kFrames / 48000.0);
    const auto* out = firstWithExtension(outputs, ".wav");
    ASSERT_TRUE(out);
    const auto samples = wavIntegers(out->path);
    ASSERT_EQ(samples.size(), 2u);
    for (const auto& channel : samples) {
      double energy = 0;
      for (const auto v : channel) energy += static_cast<double>(v) * v;
      EXPECT_GT(energy, 0.0);
    }
    if (flac) EXPECT_TRUE(firstWithExtension(outputs, ".flac"));
  }
}

// Headphones on loud real music: a 5.1 of a song's stems peaking at -1.7
// dBFS renders over full scale, and the written pair keeps the render as it
// is, capped at full scale. The session says so: its warning and its clip
// count give the samples it capped, both ears summed (each one of the
// samples at full scale in the WAV), and its output true peak and loudness
// are those of the WAV, not the input's.
TEST_F(EncodeMatrix, ALoudHeadphoneRenderReportsTheClipsAndPeakOfItsWav) {
  const std::string song = "/usr/share/games/fretsonfire/data/songs/muldjord/chaos_god";
  if (!fs::exists(song + "/guitar.ogg")) GTEST_SKIP() << "real music is not installed (fretsonfire-songs-muldjord)";
  // L and R the song, C its mid, LFE the guitar's mid, Ls and Rs the guitar.
  const std::string input = inputPath("loud51.wav");
  ASSERT_EQ(toolOutput({"sh", "-c",
                        "sox -M \"$0/song.ogg\" \"$0/guitar.ogg\" -b 24 \"$1\" trim 20 2.5 remix 1 2 1v0.5,2v0.5 "
                        "3v0.5,4v0.5 3 4 gain -3 rate 48k gain -n -1.7 2>/dev/null && echo ok",
                        song, input}),
            "ok");
  const std::int32_t source = makeSource("LoudHp", 7, {{input, "multi_wav", ""}});
  const juce::var state = runSession(source, makeGroup(headphoneConfig(false)));
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  checkOutputs(outputs, 2, 0, kFrames / 48000.0);
  const auto* out = firstWithExtension(outputs, ".wav");
  ASSERT_TRUE(out);
  const auto ears = wavIntegers(out->path);
  ASSERT_EQ(ears.size(), 2u);
  std::int64_t atFullScale = 0;
  for (std::size_t c = 0; c < 2; ++c) {
    std::int64_t here = 0;
    for (const std::int32_t v : ears[c]) here += v >= 8388607 || v <= -8388608;
    EXPECT_GT(here, 0) << "ear " << c << " does not clip: the material is not loud enough for this row";
    atFullScale += here;
  }
  const auto session = asEncSession(service_->server().getSession(static_cast<int>(state["Id"])));
  ASSERT_TRUE(session);
  std::int64_t clipped = 0;
  {
    std::lock_guard<std::mutex> guard(session->mLock);  // taken by the encoding thread when it ended
    clipped = session->mRun.inputStage().clipCount;
  }
  EXPECT_GT(clipped, 0);
  EXPECT_LE(clipped, atFullScale);
  const std::string warning =
      "Headphone render clipped: samples capped at full scale in the written file: " + std::to_string(clipped);
  EXPECT_TRUE(hasWarning(state, warning.c_str())) << juce::JSON::toString(state["Warnings"]).toStdString();

  // The WAV measured as the session measures its output, block by block.
  lds_meter meter;
  meter.sampleRate = 48000.0f;
  meter.reset();
  float truePeak = lds_meter().truePeakDb;
  const auto pair = readWav(out->path);
  for (std::size_t at = 0; at < pair[0].size(); at += 1024) {
    const auto count = static_cast<int>(std::min<std::size_t>(1024, pair[0].size() - at));
    const float* block[2] = {pair[0].data() + at, pair[1].data() + at};
    meter.process(block, 2, count);
    truePeak = std::max(truePeak, meter.truePeakDb);
  }
  const double reportedPeak = static_cast<double>(state["LoudnessTruePeakOutput"]);
  EXPECT_NEAR(reportedPeak, truePeak, 0.05);
  EXPECT_GE(reportedPeak, -0.1);  // a clipped pair has its peak at full scale
  EXPECT_LT(static_cast<double>(state["LoudnessTruePeakInput"]), -1.0);
  EXPECT_NEAR(static_cast<double>(state["LoudnessIntegratedOutput"]), meter.integrated, 0.1);
}

// Sources other than one multichannel WAV, each converted to a multichannel
// WAV that holds what the source holds.
TEST_F(EncodeMatrix, AMonoWavSetSource) {
  const auto channels = readWav(wav(6));
  const char* labels[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
  std::vector<upload> files;
  for (int c = 0; c < 6; ++c) {
    const std::string path = inputPath(std::string("mono_") + labels[c] + ".wav");
    juce::File file(path);
    file.deleteFile();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(file));
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), 48000.0, juce::AudioChannelSet::mono(), 24, {}, 0));
    ASSERT_TRUE(writer);
    stream.release();
    const float* data = channels[static_cast<std::size_t>(c)].data();
    ASSERT_TRUE(writer->writeFromFloatArrays(&data, 1, kFrames));
    writer.reset();
    files.push_back({path, "WAV", labels[c]});
  }
  const std::int32_t source = makeSource("MonoSet", 7, files);
  convertsToTheBed(source);
}

TEST_F(EncodeMatrix, AFlacSource) {
  const std::string flac = inputPath("bed6.flac");
  ASSERT_EQ(
      toolOutput({"sh", "-c", "flac -s -f --channel-map=none -o \"$1\" \"$0\" 2>/dev/null && echo ok", wav(6), flac}),
      "ok");
  const std::int32_t source = makeSource("Flac", 7, {{flac, "FLAC", ""}});
  convertsToTheBed(source);
}

// An ADM BW64 file with its axml and chna: a stereo bed and two
// complementary objects, encoded lossless.
TEST_F(EncodeMatrix, AnAdmSourceEncodesLossless) {
  const std::string path = inputPath("programme.wav");
  ASSERT_TRUE(adm_testing::writeAdmFile(path, adm_testing::stereoBedAndCommentary(), 4, kFrames));
  const std::int32_t source = makeSource("Adm", -1, {{path, "ADM", ""}});
  const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  ASSERT_TRUE(firstWithExtension(outputs, ".mp4a"));
  const auto facts = probeMp4(firstWithExtension(outputs, ".mp4a")->path);
  EXPECT_EQ(facts.tag, "v3ds");
  EXPECT_NEAR(facts.duration, kFrames / 48000.0, 0.1);
}

// The PCM carrier a VimoCodec session wrote of a 7.1.4 bed (an 8-channel
// WAV), taken back in as a source: the intake finds the earlier codec in it,
// and a conversion writes the decoded 7.1.4 bed, each channel close in level
// to the first input's.
TEST_F(EncodeMatrix, APcmCarriedVimoCodecSource) {
  const std::int32_t first = makeSource("VcCarrier", 17, {{wav(12), "multi_wav", ""}});
  const juce::var encoded = runSession(first, makeGroup(vimoCodecConfig("multi channel WAV", false)));
  ASSERT_EQ(static_cast<int>(encoded["Status"]), 5) << juce::JSON::toString(encoded).toStdString();
  const auto carried = outputsOf(encoded);
  const auto* carrier = firstWithExtension(carried, ".wav");
  ASSERT_TRUE(carrier);
  ASSERT_EQ(soxFacts(carrier->path).channels, 8);
  const std::string copy = inputPath("carrier.wav");
  fs::copy_file(carrier->path, copy, fs::copy_options::overwrite_existing);
  // A media element without a layout takes the default one of its channel
  // count, and an 8-channel file then is "Vimo 8.0", where no carried data is
  // looked for. A client learns the layout from the file's header first (the
  // multi-WAV header probe) and declares it with the media element.
  auto client = service_->client();
  const std::string head = fileBytes(copy).substr(0, 4096);
  const auto probe = client.Post("/VES/source/infile/", as({{"ftype", "mwav_hdr"}, {"fileName", "carrier.wav"}}), head,
                                 "application/octet-stream");
  ASSERT_TRUE(probe && probe->status == 200) << (probe ? probe->body : "no answer");
  const juce::var header = juce::JSON::parse(juce::String(probe->body));
  ASSERT_EQ(static_cast<int>(header["Layout"]), 11) << probe->body;  // Surround 7.1
  const std::int32_t source = makeSource("FromCarrier", static_cast<int>(header["Layout"]), {{copy, "multi_wav", ""}});
  // The intake's scan found the carried bed: the source's bed is 7.1.4.
  const juce::var scanned = sourceState(source);
  EXPECT_EQ(static_cast<int>(scanned["Media"][0]["VimoEncodedLayout"]), 17);
  EXPECT_EQ(static_cast<int>(scanned["Media"][0]["VimoEncodedNrChan"]), 12);
  EXPECT_EQ(static_cast<int>(scanned["Layout"]), 17);
  // Stating the medium's layout again rebuilds its channel maps: the carrier
  // is still read in the order in which it was found.
  const auto restated = client.Put("/VES/source/media_element/",
                                   as({{"sourceId", std::to_string(source)},
                                       {"MediaElementID", scanned["Media"][0]["Id"].toString().toStdString()},
                                       {"Layout", "11"}}),
                                   "", "text/plain");
  ASSERT_TRUE(restated && restated->status == 200) << (restated ? restated->body : "no answer");
  const juce::var state = runSession(source, makeGroup(kConvertMulti));
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  const auto* out = firstWithExtension(outputs, ".wav");
  ASSERT_TRUE(out);
  const auto got = readWav(out->path);
  const auto want = readWav(wav(12));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t c = 0; c < want.size(); ++c) {
    if (c == 3) continue;  // the LFE channel is band-limited by the codec
    // The codec's delay is not known here: compare levels per channel, and
    // the tone of its own that each input channel carries (its zero
    // crossings), so that no channel holds another one's sound.
    double eg = 0, ew = 0;
    for (const float v : got[c]) eg += static_cast<double>(v) * v;
    for (const float v : want[c]) ew += static_cast<double>(v) * v;
    EXPECT_NEAR(10 * std::log10((eg + 1e-12) / ew), 0.0, 1.5) << "channel " << c;
    // Both over the source's length: the carrier runs on after it.
    const auto crossings = [end = want[c].size()](const std::vector<float>& x) {
      int n = 0;
      for (std::size_t i = end / 4; i + 1 < std::min(x.size(), end); ++i) n += (x[i] < 0) != (x[i + 1] < 0);
      return n;
    };
    const int wanted = crossings(want[c]);
    EXPECT_NEAR(crossings(got[c]), wanted, wanted / 20) << "channel " << c;
  }
}

// The carrier of a VimoCodec session taken back in and converted gives every
// channel of the source back to its last frame, a decoder latency late (two
// units of 1024): the carrier runs on after the source for that long. A 7.1
// is carried in a 5.1, whose PCM folds the backs into the sides: the
// conversion decodes the carried 7.1 instead, backs and sides apart. Each
// decoded channel is compared with every source channel.
TEST_F(EncodeMatrix, AVimoCodecCarrierTakenBackGivesEverySourceChannelToItsLastFrame) {
  constexpr std::size_t kLatency = 2048;
  for (const int layout : {14, 11}) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    const int channels = layout == 14 ? 10 : 8;
    const std::int32_t first =
        makeSource("VcTail" + std::to_string(layout), layout, {{wav(channels), "multi_wav", ""}});
    const juce::var encoded = runSession(first, makeGroup(vimoCodecConfig("WAV+FLAC", true)));
    ASSERT_EQ(static_cast<int>(encoded["Status"]), 5) << juce::JSON::toString(encoded).toStdString();
    const auto carriers = outputsOf(encoded);
    const auto* carrier = firstWithExtension(carriers, ".wav");
    ASSERT_TRUE(carrier);
    const std::string copy = inputPath("tail" + std::to_string(layout) + ".wav");
    fs::copy_file(carrier->path, copy, fs::copy_options::overwrite_existing);
    const auto probe =
        service_->client().Post("/VES/source/infile/", as({{"ftype", "mwav_hdr"}, {"fileName", "tail.wav"}}),
                                fileBytes(copy).substr(0, 4096), "application/octet-stream");
    ASSERT_TRUE(probe && probe->status == 200) << (probe ? probe->body : "no answer");
    const int carried = static_cast<int>(juce::JSON::parse(juce::String(probe->body))["Layout"]);
    const std::int32_t source = makeSource("VcTailBack" + std::to_string(layout), carried, {{copy, "multi_wav", ""}});
    EXPECT_EQ(static_cast<int>(sourceState(source)["Media"][0]["VimoEncodedLayout"]), layout);
    const juce::var state = runSession(source, makeGroup(kConvertMulti));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    const auto* out = firstWithExtension(outputs, ".wav");
    ASSERT_TRUE(out);
    const auto got = readWav(out->path);
    const auto want = readWav(wav(channels));
    ASSERT_EQ(got.size(), want.size());
    const std::size_t n = want[0].size();
    ASSERT_GE(got[0].size(), n + kLatency);
    // Over the whole source and over its last 1024 frames alone.
    for (const std::size_t from : {std::size_t{0}, n - 1024}) {
      for (std::size_t c = 0; c < got.size(); ++c) {
        if (c == 3) continue;  // the LFE channel is band-limited by the codec
        for (std::size_t s = 0; s < want.size(); ++s) {
          if (s == 3) continue;
          double gw = 0, gg = 0, ww = 0;
          for (std::size_t i = from; i < n; ++i) {
            const double a = got[c][i + kLatency], b = want[s][i];
            gw += a * b;
            gg += a * a;
            ww += b * b;
          }
          const double r = gw / std::sqrt(gg * ww + 1e-30);
          if (c == s) {
            EXPECT_GT(r, 0.99) << "channel " << c << " from frame " << from;
            EXPECT_NEAR(10 * std::log10((gg + 1e-30) / ww), 0.0, 0.5) << "channel " << c << " from frame " << from;
          } else {
            EXPECT_LT(std::abs(r), 0.2) << "channel " << c << " against source channel " << s << " from " << from;
          }
        }
      }
    }
  }
}

// The MP4 of a lossless Zu session offered back as a source: the service
// reads no Zu stream as input, so the intake takes the file as a video
// medium (type 15) and a session of it is refused at its start with the
// error that says the source has no audio, at once.
TEST_F(EncodeMatrix, AnMp4CarryingZuIsTakenAsAVideo) {
  const std::int32_t first = makeSource("ZuCarrier", 7, {{wav(6), "multi_wav", ""}});
  const juce::var encoded = runSession(first, makeGroup(zuConfig("Lossless")));
  ASSERT_EQ(static_cast<int>(encoded["Status"]), 5) << juce::JSON::toString(encoded).toStdString();
  const auto carried = outputsOf(encoded);
  const auto* mp4 = firstWithExtension(carried, ".mp4a");
  ASSERT_TRUE(mp4);
  const std::string copy = inputPath("carried.mp4");
  fs::copy_file(mp4->path, copy, fs::copy_options::overwrite_existing);
  auto client = service_->client();
  const auto made = client.Post("/VES/source/", as({{"sourcename", "FromMp4"}}), "", "text/plain");
  ASSERT_EQ(made->status, 201);
  const std::string sourceId = made->body.substr(0, made->body.find('\n'));
  const auto media =
      client.Post("/VES/source/media_element/", as({{"sourceId", sourceId}, {"FileType", "mp4"}}), "", "text/plain");
  ASSERT_EQ(media->status, 201);
  const auto sent = client.Post("/VES/source/infile/",
                                as({{"sourceId", sourceId},
                                    {"mediaElementID", media->body.substr(0, media->body.find('\n'))},
                                    {"ftype", "mp4"},
                                    {"fileName", "carried.mp4"}}),
                                fileBytes(copy), "application/octet-stream");
  ASSERT_EQ(sent->status, 200) << sent->body;
  const juce::var state = runSession(std::stoi(sourceId), makeGroup(kConvertMulti), true);
  EXPECT_EQ(static_cast<int>(state["Status"]), 6);
  EXPECT_EQ(static_cast<int>(state["Error"]), 5) << juce::JSON::toString(state).toStdString();
}

// Which source channel each output channel holds: the one it correlates with
// best. Every source channel carries a tone of its own, so a channel that
// lands on another speaker shows as another index.
std::vector<int> bestMatches(const std::vector<std::vector<std::int32_t>>& got,
                             const std::vector<std::vector<std::int32_t>>& sources) {
  std::vector<int> found;
  for (const auto& channel : got) {
    int best = -1;
    double bestScore = 0.2;  // below it, no source channel is in the output channel
    for (std::size_t s = 0; s < sources.size(); ++s) {
      double xy = 0, xx = 0, yy = 0;
      for (std::size_t i = 0; i < std::min(channel.size(), sources[s].size()); ++i) {
        const double x = channel[i];
        const double y = sources[s][i];
        xy += x * y;
        xx += x * x;
        yy += y * y;
      }
      const double score = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
      if (score > bestScore) {
        bestScore = score;
        best = static_cast<int>(s);
      }
    }
    found.push_back(best);
  }
  return found;
}

// A source made before a restart of the service, encoded after it: the
// restarted service reads the same state and files, and a lossless encode of
// the restored source decodes to it bit for bit, channel by channel.
TEST_F(EncodeMatrix, ASourceRestoredAfterARestartEncodesLossless) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  const std::int32_t source = makeSource("Restored", 7, {{wav(6), "multi_wav", ""}});
  ASSERT_GT(source, 0);
  const std::int32_t group = makeGroup(zuConfig("Lossless"));
  const juce::var before = runSession(source, group);
  ASSERT_EQ(static_cast<int>(before["Status"]), 5) << juce::JSON::toString(before).toStdString();
  const auto want = wavIntegers(wav(6));
  expectSameSamples(decodeZu(firstWithExtension(outputsOf(before), ".mp4a")->path, inputPath("restored_before.wav")),
                    want);

  restarted_service again;
  ASSERT_TRUE(again.ready);
  again.awaitSource(source);
  const juce::var after = again.runNew(source, group);
  ASSERT_EQ(static_cast<int>(after["Status"]), 5) << juce::JSON::toString(after).toStdString();
  const auto* files = after["OutFileInfo"].getArray();
  ASSERT_TRUE(files && !files->isEmpty());
  std::string mp4;
  for (const auto& file : *files)
    if (extensionOf(file["Path"].toString().toStdString()) == ".mp4a") mp4 = file["Path"].toString().toStdString();
  ASSERT_FALSE(mp4.empty());
  const auto got = decodeZu(mp4, inputPath("restored_after.wav"));
  EXPECT_EQ(bestMatches(got, want), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  expectSameSamples(got, want);
}

// Album sessions created before a restart and started after it: the
// restarted service finds each session's tracks again in its album, so an
// album in one file and a gapless album with a file per track hold every
// track, channel by channel, to its last sample. Once the restored session
// knew no tracks: it encoded the first alone, into one file, and said "OK".
TEST_F(EncodeMatrix, AlbumSessionsMadeBeforeARestartEncodeEveryTrackAfterIt) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  const std::vector<std::uint64_t> lengths = {30011, 20480};
  std::vector<std::int32_t> sources;
  std::vector<std::vector<std::vector<std::int32_t>>> tracks;
  for (std::size_t t = 0; t < lengths.size(); ++t) {
    const std::string name = "RestartAlbumTrack" + std::to_string(t);
    const std::string input = inputPath(name + ".wav");
    ASSERT_TRUE(sox::write_wav(input, 6, 60.0 + 9.0 * static_cast<double>(t), 0.7, 48000, 24, lengths[t]));
    tracks.push_back(wavIntegers(input));
    ASSERT_EQ(tracks.back().size(), 6u);
    sources.push_back(makeSource(name, 7, {{input, "multi_wav", ""}}));
    ASSERT_GT(sources.back(), 0);
  }
  for (const bool oneFile : {true, false}) {
    const std::string name = std::string(oneFile ? "RestartOneFileAlbum" : "RestartGaplessAlbum");
    SCOPED_TRACE(name);
    const std::int32_t id = createAlbumSession(name, sources, oneFile, makeGroup(zuConfig("Lossless")));
    ASSERT_GT(id, 0);
    restarted_service again;
    ASSERT_TRUE(again.ready);
    for (const std::int32_t source : sources) again.awaitSource(source);
    const juce::var state = again.run(std::to_string(id));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    expectAlbumTracks(state, tracks, oneFile, inputPath(name + "_decoded"));
  }
}

// ADM BW64 files whose bed is a DirectSpeakers pack: each bed channel must
// reach its own speaker, in Zu lossless (bit for bit) and in a conversion to
// a multichannel WAV (the exporter's file order); a bed beside an object as well, where the
// conversion pans the object into the bed.
struct adm_bed_road {
  const char* name;
  std::vector<std::string> speakers;
  bool object;
  std::int32_t layout;  // the layout the intake takes for the bed
  std::uint32_t rate = 48000;
  std::uint32_t bits = 24;
  // A 5.1.2 or 7.1.2 bed: the intake takes its two heights for top sides,
  // and the layout it renders into (9.1, 11.1) has none, so each sounds at
  // half power in the height and the height surround of its side.
  bool heightsAsTopSides = false;
  // The file track of each track UID (the bed's channels, then the
  // object's); none: the tracks in that order.
  std::vector<std::uint32_t> fileTracks = {};
  // The ids of the bed's pack and first channel format (AC_0001nnnn, nnnn
  // from `firstChannel`): 1 numbers the channels as the common definitions do.
  std::string packId = "AP_00011001";
  std::uint32_t firstChannel = 1;
  // Channel names in the file in place of the speakers' (empty: the
  // speaker's), and speaker labels.
  std::vector<std::string> fileNames = {};
  std::vector<std::string> labels = {};
};

void PrintTo(const adm_bed_road& road, std::ostream* os) { *os << road.name; }

class AdmBedRoads : public EncodeMatrix, public ::testing::WithParamInterface<adm_bed_road> {
 public:
  // The bed's channels and, after them, the object's, as the file describes
  // them (on the file tracks the road gives them); a tone of its own on each
  // file track, on the grid of the file's bits so that it is written exactly.
  static std::vector<std::vector<std::int32_t>> writeBedFile(const std::string& path, const adm_bed_road& road) {
    const auto tracks = static_cast<std::uint32_t>(road.speakers.size() + (road.object ? 1 : 0));
    const double grid = std::ldexp(1.0, static_cast<int>(road.bits) - 1);
    const auto tone = [&road, grid](std::uint32_t t, std::uint64_t i) {
      const double x = (0.1 + 0.03 * t) * std::sin(2.0 * 3.141592653589793 * (200.0 + 110.0 * t) *
                                                   static_cast<double>(i) / static_cast<double>(road.rate));
      return static_cast<float>(std::round(x * grid) / grid);
    };
    auto document = adm_testing::directSpeakersBed(road.speakers, road.object, road.rate, road.bits, road.packId,
                                                   road.firstChannel);
    adm_testing::renameBedChannels(document, road.fileNames, road.labels);
    EXPECT_TRUE(adm_testing::writeAdmFileOf(path, document, tracks, kFrames, tone,
                                            adm_testing::chnaOnTracks(document, road.fileTracks), road.rate,
                                            road.bits));
    std::vector<std::vector<std::int32_t>> samples(tracks, std::vector<std::int32_t>(kFrames));
    for (std::uint32_t c = 0; c < tracks; ++c) {
      const std::uint32_t t = c < road.fileTracks.size() ? road.fileTracks[c] : c;
      for (int i = 0; i < kFrames; ++i)
        samples[c][static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
            std::lround(static_cast<double>(tone(t, static_cast<std::uint64_t>(i))) * 8388608.0));
    }
    return samples;
  }
};

// What one output channel should hold: a bed track (-1 for none: a speaker
// of the session's layout that the bed has not) at a gain.
constexpr double kHalfPower = 0.7071067811865476;  // sqrt(0.5)

struct bed_share {
  int track = -1;
  double gain = 1.0;
};

std::vector<int> tracksOf(const std::vector<bed_share>& shares) {
  std::vector<int> tracks;
  for (const auto& s : shares) tracks.push_back(s.track);
  return tracks;
}

// Every output channel holds its bed track at its gain: bit for bit at a gain
// of 1, within one step of the 24-bit grid at another (the mix is rounded
// once). A bed beside an object is compared by correlation only: the object
// is panned into the bed's channels.
void expectBedIn(const std::vector<std::vector<std::int32_t>>& got, const std::vector<bed_share>& shares,
                 const std::vector<std::vector<std::int32_t>>& bed) {
  ASSERT_EQ(got.size(), shares.size());
  for (std::size_t c = 0; c < shares.size(); ++c) {
    const auto& [track, gain] = shares[c];
    ASSERT_EQ(got[c].size(), bed.front().size()) << "channel " << c;
    const int tolerance = gain == 1.0 ? 0 : 1;
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < got[c].size(); ++i) {
      const auto want = track < 0 ? 0 : std::lround(gain * bed[static_cast<std::size_t>(track)][i]);
      if (std::abs(got[c][i] - want) > tolerance && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "channel " << c << " (track " << track << " at " << gain << "), the first at sample "
                             << first;
  }
}

// A Zu file decoded by the decoder tool: each channel and its label, and
// what the tool said ("... N channels (L R C LFE Ls Rs), ...").
struct labelled_channels {
  std::vector<std::string> labels;
  std::vector<std::vector<std::int32_t>> samples;
  std::string said;
};

labelled_channels decodeLabelled(const std::string& tool, const std::string& mp4Path, const std::string& wavPath) {
  labelled_channels decoded;
  decoded.said = toolOutput({"sh", "-c", "\"$0\" \"$1\" \"$2\"", tool, mp4Path, wavPath});
  const auto open = decoded.said.find(" channels (");
  if (open == std::string::npos) return decoded;
  std::istringstream list(decoded.said.substr(open + 11, decoded.said.find(')', open) - open - 11));
  for (std::string label; list >> label;) decoded.labels.push_back(label);
  decoded.samples = wavIntegers(wavPath);
  return decoded;
}

// The texts of a JSON list, such as a layout answer's channel orders.
std::vector<std::string> textsOf(const juce::var& list) {
  std::vector<std::string> texts;
  if (const auto* items = list.getArray())
    for (const auto& item : *items) texts.push_back(item.toString().toStdString());
  return texts;
}

// The path of the first output a session's state lists with `extension`
// (as the service that ran it answers it); empty when there is none.
std::string listedOutput(const juce::var& state, const std::string& extension) {
  if (const auto* files = state["OutFileInfo"].getArray())
    for (const auto& file : *files)
      if (const std::string path = file["Path"].toString().toStdString(); extensionOf(path) == extension) return path;
  return {};
}

// What each of `speakers` holds of a source whose channels carry the
// speakers of `order`: the channel of that speaker; in a height or height
// surround the source has not, the top side of its side at half power (the
// session's rendering of 5.1.2 and 7.1.2 into 9.1 and 11.1); else nothing.
std::vector<bed_share> speakerShares(const std::vector<std::string>& order, const std::vector<std::string>& speakers) {
  const auto positionOf = [&order](const std::string& label) {
    const auto found = std::find(order.begin(), order.end(), label);
    return found == order.end() ? -1 : static_cast<int>(found - order.begin());
  };
  std::vector<bed_share> shares;
  for (const std::string& speaker : speakers) {
    if (const int p = positionOf(speaker); p >= 0)
      shares.push_back({p});
    else if ((speaker == "HL" || speaker == "HLs") && positionOf("TL") >= 0)
      shares.push_back({positionOf("TL"), kHalfPower});
    else if ((speaker == "HR" || speaker == "HRs") && positionOf("TR") >= 0)
      shares.push_back({positionOf("TR"), kHalfPower});
    else
      shares.push_back({});
  }
  return shares;
}

// A Zu lossless session's state: it ended done, and its file decodes (into
// `decodedPath`) to each speaker holding its share of `source`, a source
// whose channels carry the speakers of `order`.
void expectZuLosslessCarries(const juce::var& state, const std::vector<std::string>& order,
                             const std::vector<std::vector<std::int32_t>>& source, const std::string& decodedPath) {
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const std::string mp4 = listedOutput(state, ".mp4a");
  ASSERT_FALSE(mp4.empty());
  const auto decoded = decodeLabelled(decodeTool(), mp4, decodedPath);
  ASSERT_FALSE(decoded.labels.empty()) << decoded.said;
  const auto expected = speakerShares(order, decoded.labels);
  EXPECT_EQ(bestMatches(decoded.samples, source), tracksOf(expected)) << decoded.said;
  expectBedIn(decoded.samples, expected, source);
}

// How much of `object` a channel holds: 1 for all of it, 0.7071 for half its
// power, 0 for none.
double shareOf(const std::vector<std::int32_t>& channel, const std::vector<std::int32_t>& object) {
  double xy = 0, yy = 0;
  for (std::size_t i = 0; i < std::min(channel.size(), object.size()); ++i) {
    xy += static_cast<double>(channel[i]) * object[i];
    yy += static_cast<double>(object[i]) * object[i];
  }
  return yy > 0 ? xy / yy : 0.0;
}

// The engine's short name and the service's label id of each ADM speaker name.
struct speaker_names {
  const char* adm;
  const char* engine;
  std::int32_t label;
};
constexpr speaker_names kSpeakerNames[] = {
    {"FrontLeft", "L", 0},          {"FrontRight", "R", 2},
    {"FrontCentre", "C", 1},        {"LowFrequencyEffects", "LFE", 8},
    {"SurroundLeft", "Ls", 3},      {"SurroundRight", "Rs", 4},
    {"BackLeftMid", "Lb", 5},       {"BackRightMid", "Rb", 7},
    {"TopFrontLeft", "HL", 9},      {"TopFrontRight", "HR", 11},
    {"TopSurroundLeft", "HLs", 12}, {"TopSurroundRight", "HRs", 13},
    {"FrontLeftWide", "Lw", 23},    {"FrontRightWide", "Rw", 24},
    {"TopSideLeft", "TL", 27},      {"TopSideRight", "TR", 28},
};

std::vector<std::string> maskSpeakers(std::uint32_t mask);

TEST_P(AdmBedRoads, EachBedChannelReachesItsSpeaker) {
  const adm_bed_road& road = GetParam();
  const std::string path = inputPath(std::string(road.name) + ".wav");
  const auto tracks = writeBedFile(path, road);
  const std::vector<std::vector<std::int32_t>> bed(tracks.begin(),
                                                   tracks.begin() + static_cast<std::ptrdiff_t>(road.speakers.size()));
  // The speaker the intake takes each bed track for.
  std::vector<std::int32_t> trackLabels;
  for (const std::string& speaker : road.speakers) {
    std::int32_t label = -1;
    for (const auto& names : kSpeakerNames)
      if (speaker == names.adm) label = names.label;
    if (road.heightsAsTopSides && channelAt(label) == channelHL) label = channelNumber(channelTL);
    if (road.heightsAsTopSides && channelAt(label) == channelHR) label = channelNumber(channelTR);
    trackLabels.push_back(label);
  }
  const auto trackFor = [&trackLabels](std::int32_t label) {
    const auto found = std::find(trackLabels.begin(), trackLabels.end(), label);
    return found == trackLabels.end() ? -1 : static_cast<int>(found - trackLabels.begin());
  };
  // The share of the bed an output speaker holds.
  const auto shareOfSpeaker = [&](std::int32_t label) {
    if (const int t = trackFor(label); t >= 0) return bed_share{t};
    if (road.heightsAsTopSides && (channelAt(label) == channelHL || channelAt(label) == channelHLs))
      return bed_share{trackFor(channelNumber(channelTL)), kHalfPower};
    if (road.heightsAsTopSides && (channelAt(label) == channelHR || channelAt(label) == channelHRs))
      return bed_share{trackFor(channelNumber(channelTR)), kHalfPower};
    return bed_share{};
  };
  const std::int32_t source = makeSource(road.name, -1, {{path, "ADM", ""}});
  ASSERT_GT(source, 0);

  // The Zu file a session wrote (the outputs it lists, as the service that
  // ran it answers them) holds the bed.
  const auto expectZuBed = [&](const juce::var& state, const std::string& decodedName) {
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    expectRemapSaid(state, road.layout);
    const std::string mp4 = listedOutput(state, ".mp4a");
    ASSERT_FALSE(mp4.empty());
    const std::string tool = decodeTool();
    if (!tool.empty()) {
      const auto decoded = decodeLabelled(tool, mp4, inputPath(decodedName + ".wav"));
      ASSERT_FALSE(decoded.labels.empty()) << decoded.said;
      std::vector<bed_share> expected;
      for (const std::string& label : decoded.labels) {
        std::int32_t id = -1;
        for (const auto& names : kSpeakerNames)
          if (label == names.engine) id = names.label;
        expected.push_back(shareOfSpeaker(id));
      }
      const auto& got = decoded.samples;
      EXPECT_EQ(bestMatches(got, bed), tracksOf(expected)) << decoded.said;
      if (!road.object) expectBedIn(got, expected, bed);
    }
  };
  const std::int32_t zuGroup = makeGroup(zuConfig("Lossless"));
  {
    SCOPED_TRACE("Zu lossless");
    expectZuBed(runSession(source, zuGroup), std::string(road.name) + "_decoded");
  }
  {
    SCOPED_TRACE("Convert");
    const juce::var state = runSession(source, makeGroup(kConvertMulti));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    expectRemapSaid(state, road.layout);
    const auto outputs = outputsOf(state);
    const auto* out = firstWithExtension(outputs, ".wav");
    ASSERT_TRUE(out);
    // The WAV holds the session's bed layout on the speakers its mask
    // names, in the mask's order.
    const LayoutId layout{static_cast<int>(state["EncVCinLayout"])};
    const auto speakers = maskSpeakers(waveSpeakerMask(out->path));
    ASSERT_EQ(speakers.size(), static_cast<std::size_t>(getLayoutNrChannels(layout)));
    std::vector<bed_share> expected;
    for (const std::string& speaker : speakers) {
      std::int32_t id = -1;
      for (const auto& names : kSpeakerNames)
        if (speaker == names.engine) id = names.label;
      expected.push_back(shareOfSpeaker(id));
    }
    const auto got = wavIntegers(out->path);
    EXPECT_EQ(bestMatches(got, bed), tracksOf(expected));
    if (!road.object) expectBedIn(got, expected, bed);
  }
  {
    // The source as the restarted service reads it back from its state.
    SCOPED_TRACE("Zu lossless after a restart");
    restarted_service again;
    ASSERT_TRUE(again.ready);
    again.awaitSource(source);
    expectZuBed(again.runNew(source, zuGroup), std::string(road.name) + "_restored");
  }
}

const std::vector<std::string> kAdm51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                         "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};
const std::vector<std::string> kAdm714 = {"FrontLeft",    "FrontRight",    "FrontCentre",     "LowFrequencyEffects",
                                          "SurroundLeft", "SurroundRight", "BackLeftMid",     "BackRightMid",
                                          "TopFrontLeft", "TopFrontRight", "TopSurroundLeft", "TopSurroundRight"};

const std::vector<std::string> kAdm50 = {"FrontLeft", "FrontRight", "FrontCentre", "SurroundLeft", "SurroundRight"};
const std::vector<std::string> kAdm71 = {"FrontLeft",    "FrontRight",    "FrontCentre", "LowFrequencyEffects",
                                         "SurroundLeft", "SurroundRight", "BackLeftMid", "BackRightMid"};
const std::vector<std::string> kAdm512 = {"FrontLeft",    "FrontRight",    "FrontCentre",  "LowFrequencyEffects",
                                          "SurroundLeft", "SurroundRight", "TopFrontLeft", "TopFrontRight"};
const std::vector<std::string> kAdm712 = {"FrontLeft",    "FrontRight",    "FrontCentre", "LowFrequencyEffects",
                                          "SurroundLeft", "SurroundRight", "BackLeftMid", "BackRightMid",
                                          "TopFrontLeft", "TopFrontRight"};
const std::vector<std::string> kAdm514 = {"FrontLeft",       "FrontRight",      "FrontCentre",  "LowFrequencyEffects",
                                          "SurroundLeft",    "SurroundRight",   "TopFrontLeft", "TopFrontRight",
                                          "TopSurroundLeft", "TopSurroundRight"};
const std::vector<std::string> kAdm916 = {"FrontLeft",     "FrontRight",     "FrontCentre",     "LowFrequencyEffects",
                                          "SurroundLeft",  "SurroundRight",  "BackLeftMid",     "BackRightMid",
                                          "TopFrontLeft",  "TopFrontRight",  "TopSurroundLeft", "TopSurroundRight",
                                          "FrontLeftWide", "FrontRightWide", "TopSideLeft",     "TopSideRight"};

// A 5.1 bed stored C L R Ls Rs LFE, a 7.1.4 bed in film order (L C R Ls Rs
// Lb Rb LFE and the heights): the file track of each channel of the pack.
const std::vector<std::uint32_t> kCentreFirst51 = {1, 2, 0, 5, 3, 4};
const std::vector<std::uint32_t> kFilmOrder714 = {0, 2, 1, 7, 3, 4, 5, 6, 8, 9, 10, 11};
// A 7.1.4 bed whose heights have names of another family, and the speaker
// labels of its channels.
const std::vector<std::string> kOtherNames714 = [] {
  std::vector<std::string> names(8);  // the mains, LFE, sides and backs keep theirs
  for (const char* name :
       {"RoomCentricLeftTopFront", "RoomCentricRightTopFront", "RoomCentricLeftTopRear", "RoomCentricRightTopRear"})
    names.emplace_back(name);
  return names;
}();
const std::vector<std::string> kLabels714 = {"M+030", "M-030", "M+000", "LFE1",  "M+090", "M-090",
                                             "M+135", "M-135", "U+045", "U-045", "U+135", "U-135"};

INSTANTIATE_TEST_SUITE_P(Matrix, AdmBedRoads,
                         ::testing::Values(adm_bed_road{"AdmBed51", kAdm51, false, 7},
                                           adm_bed_road{"AdmBed714", kAdm714, false, 17},
                                           adm_bed_road{"AdmBed51WithObject", kAdm51, true, 7},
                                           adm_bed_road{"AdmBedStereo", {"FrontLeft", "FrontRight"}, false, 1},
                                           adm_bed_road{"AdmBed916", kAdm916, false, 22},
                                           adm_bed_road{"AdmBedMono", {"FrontCentre"}, false, 0, 44100, 16},
                                           adm_bed_road{"AdmBed50", kAdm50, false, 6, 44100, 24},
                                           adm_bed_road{"AdmBed71", kAdm71, false, 11, 44100, 16},
                                           adm_bed_road{"AdmBed512", kAdm512, false, 20, 96000, 24, true},
                                           adm_bed_road{"AdmBed712", kAdm712, false, 19, 192000, 24, true},
                                           adm_bed_road{"AdmBed514", kAdm514, false, 14, 88200, 16},
                                           adm_bed_road{"AdmBed714At96k16Bit", kAdm714, false, 17, 96000, 16},
                                           // The tracks in another order than the pack's, the chna
                                           // table saying which carries which channel.
                                           adm_bed_road{.name = "AdmBed51StoredCentreFirst",
                                                        .speakers = kAdm51,
                                                        .object = false,
                                                        .layout = 7,
                                                        .fileTracks = kCentreFirst51,
                                                        .firstChannel = 1101},
                                           adm_bed_road{.name = "AdmBed51StoredCentreFirstCommonIds",
                                                        .speakers = kAdm51,
                                                        .object = false,
                                                        .layout = 7,
                                                        .rate = 44100,
                                                        .bits = 16,
                                                        .fileTracks = kCentreFirst51,
                                                        .packId = "AP_00010003"},
                                           adm_bed_road{.name = "AdmBed51StoredCentreFirstAfterItsObject",
                                                        .speakers = kAdm51,
                                                        .object = true,
                                                        .layout = 7,
                                                        .fileTracks = {2, 3, 1, 6, 4, 5, 0},
                                                        .firstChannel = 1101},
                                           adm_bed_road{.name = "AdmBed714StoredInFilmOrder",
                                                        .speakers = kAdm714,
                                                        .object = false,
                                                        .layout = 17,
                                                        .fileTracks = kFilmOrder714,
                                                        .firstChannel = 1101},
                                           adm_bed_road{.name = "AdmBed714StoredBackwardsCommonIds",
                                                        .speakers = kAdm714,
                                                        .object = false,
                                                        .layout = 17,
                                                        .rate = 96000,
                                                        .fileTracks = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                                                        .packId = "AP_00010017"},
                                           // Channel names of another family: the speaker labels say
                                           // the speakers.
                                           adm_bed_road{.name = "AdmBed714OfOtherNames",
                                                        .speakers = kAdm714,
                                                        .object = false,
                                                        .layout = 17,
                                                        .firstChannel = 1101,
                                                        .fileNames = kOtherNames714,
                                                        .labels = kLabels714}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dual WAV set (a low file and a high file) of each layout the service
// offers for its two channel counts (GET /source/layouts/ with lowNrChan
// and highNrChan), its channels in the dual ITU order that answer lists:
// the low file carries the order's first channels, the high file the rest.
// The first layout offered gives the low file its own count of channels:
// encoded to Zu lossless, each decoded speaker holds its file channel bit
// for bit. The others give the low file another share (a 6 + 5 set laid
// out as Vimo 11.0, whose low file carries 5): the medium does not fit
// (state 3) and the session fails. Once such a set was read with the low
// file's last channel dropped and the last speaker silent, and said "OK".
TEST_F(EncodeMatrix, DualWavSetsReadEachChannelIntoItsSpeaker) {
  const std::string tool = decodeTool();
  if (tool.empty()) GTEST_SKIP() << "the decode tool is not built";
  constexpr int kSetFrames = 24000;
  for (const auto& [low, high] :
       std::vector<std::pair<int, int>>{{5, 4}, {6, 4}, {6, 5}, {7, 4}, {8, 4}, {6, 6}, {8, 6}}) {
    const juce::var layouts =
        offeredLayouts({{"lowNrChan", std::to_string(low)}, {"highNrChan", std::to_string(high)}});
    ASSERT_GT(layouts.size(), 0) << low << "+" << high;
    for (int l = 0; l < layouts.size(); ++l) {
      const int id = static_cast<int>(layouts[l]["Id"]);
      const std::string name = "DualSet" + std::to_string(low) + "_" + std::to_string(high) + "_" + std::to_string(id);
      SCOPED_TRACE(name);
      const std::vector<std::string> order = textsOf(layouts[l]["DualWav_ITU_Order"]);
      ASSERT_EQ(order.size(), static_cast<std::size_t>(low + high));
      // A tone of its own on every channel of the set, the high file's after the low file's.
      const auto write = [&](const std::string& path, int channels, int first) {
        return writeWavOf(path, channels, kSetFrames, 48000.0, [first](int c, int i) {
          const float k = static_cast<float>(first + c);
          return (0.1f + 0.04f * k) *
                 std::sin(2.0f * 3.14159265f * (200.0f + 110.0f * k) * static_cast<float>(i) / 48000.0f);
        });
      };
      const std::string lowPath = inputPath(name + "_low.wav");
      const std::string highPath = inputPath(name + "_high.wav");
      ASSERT_TRUE(write(lowPath, low, 0));
      ASSERT_TRUE(write(highPath, high, low));
      auto file = wavIntegers(lowPath);
      for (auto& channel : wavIntegers(highPath)) file.push_back(std::move(channel));
      const bool fits = l == 0;
      const std::int32_t source =
          makeSource(name, id, {{lowPath, "dual_mc_wav", "Low"}, {highPath, "dual_mc_wav", "High"}}, fits);
      ASSERT_GT(source, 0);
      const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
      if (!fits) {
        EXPECT_EQ(static_cast<int>(sourceState(source)["Media"][0]["Status"]), 3);
        EXPECT_EQ(static_cast<int>(state["Status"]), 6) << juce::JSON::toString(state).toStdString();
        continue;
      }
      expectZuLosslessCarries(state, order, file, inputPath(name + "_decoded.wav"));
    }
  }
}

// A dual set sent with its roles the wrong way round for its layout (the
// 4-channel file as the low file of 7.1+4H, whose low file carries 8) does
// not fit and its session fails; swapped back over REST ("SwapDual"), it
// fits and decodes bit for bit, channel by channel.
TEST_F(EncodeMatrix, ADualSetSentWithItsRolesSwappedIsReadOnceTheyAreSwappedBack) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  const juce::var layouts = offeredLayouts({{"lowNrChan", "8"}, {"highNrChan", "4"}});
  ASSERT_GT(layouts.size(), 0);
  ASSERT_EQ(LayoutId{static_cast<int>(layouts[0]["Id"])}, layoutVimo11_1Ext);
  const std::vector<std::string> order = textsOf(layouts[0]["DualWav_ITU_Order"]);
  const std::string whole = inputPath("Swapped12.wav");
  writeDistinctWav(whole, 12, 24000);
  const auto file = wavIntegers(whole);
  const std::string low = inputPath("SwappedLow.wav");
  const std::string high = inputPath("SwappedHigh.wav");
  ASSERT_EQ(toolOutput({"sh", "-c",
                        "sox \"$0\" \"$1\" remix 1 2 3 4 5 6 7 8 && sox \"$0\" \"$2\" remix 9 10 11 12 && echo ok",
                        whole, low, high}),
            "ok");
  const std::int32_t source = makeSource("Swapped", layoutNumber(layoutVimo11_1Ext),
                                         {{high, "dual_mc_wav", "Low"}, {low, "dual_mc_wav", "High"}}, false);
  ASSERT_GT(source, 0);
  EXPECT_EQ(static_cast<int>(sourceState(source)["Media"][0]["Status"]), 3);
  const std::int32_t group = makeGroup(zuConfig("Lossless"));
  EXPECT_EQ(static_cast<int>(runSession(source, group)["Status"]), 6);
  const auto swapped = service_->client().Put(
      "/VES/source/media_element/",
      as({{"sourceId", std::to_string(source)},
          {"MediaElementID", std::to_string(static_cast<int>(sourceState(source)["Media"][0]["Id"]))},
          {"SwapDual", "1"}}),
      "", "text/plain");
  ASSERT_TRUE(swapped && swapped->status == 200);
  EXPECT_EQ(static_cast<int>(sourceState(source)["Media"][0]["Status"]), 2);
  expectZuLosslessCarries(runSession(source, group), order, file, inputPath("Swapped_decoded.wav"));
}

// Multichannel WAVs in the SMPTE, Pro Tools and a custom channel order, the
// order type named when the medium is made (before its file) or changed
// after the file is in: each decoded speaker holds the file channel that the
// layout's answer of GET /source/layouts/ lists for it in that convention
// (SMPTE_Order, ProToolsChanOrder; the custom order as sent), bit for bit.
TEST_F(EncodeMatrix, ChannelOrderTypesReadEachWavChannelIntoItsSpeaker) {
  const std::string tool = decodeTool();
  if (tool.empty()) GTEST_SKIP() << "the decode tool is not built";
  const juce::var layouts = offeredLayouts();
  constexpr int kOrderFrames = 24000;
  for (const int id : {11, 17, 22}) {
    juce::var layout;
    for (int l = 0; l < layouts.size(); ++l)
      if (static_cast<int>(layouts[l]["Id"]) == id) layout = layouts[l];
    ASSERT_TRUE(layout.isObject()) << id;
    const int channels = static_cast<int>(layout["NrChan"]);
    // The custom order: the ITU order with its halves swapped and the second reversed.
    std::vector<std::string> custom = textsOf(layout["ITU_Order"]);
    std::rotate(custom.begin(), custom.begin() + channels / 2, custom.end());
    std::reverse(custom.begin() + channels / 2, custom.end());
    struct order_case {
      const char* type;
      std::vector<std::string> order;
    };
    std::vector<order_case> cases = {{"SMPTE", textsOf(layout["SMPTE_Order"])}, {"Custom", custom}};
    if (channels > 8) cases.push_back({"Pro Tools", textsOf(layout["ProToolsChanOrder"])});
    for (const auto& c : cases) {
      ASSERT_EQ(c.order.size(), static_cast<std::size_t>(channels)) << id << " " << c.type;
      std::string customText = "[";
      for (const auto& label : c.order) customText += (customText.size() > 1 ? ",\"" : "\"") + label + "\"";
      customText += "]";
      for (const bool before : {true, false}) {
        const std::string name =
            "Order" + std::to_string(id) + "_" + std::string(c.type).substr(0, 3) + (before ? "_before" : "_after");
        SCOPED_TRACE(name);
        const std::string input = inputPath(name + ".wav");
        writeDistinctWav(input, channels, kOrderFrames);
        httplib::Headers orderHeaders{{"ChanOrderType", c.type}};
        const std::int32_t source =
            makeSource(name, id, {{input, "multi_wav", ""}}, true, before ? orderHeaders : httplib::Headers{});
        ASSERT_GT(source, 0);
        const auto media = sourceState(source)["Media"][0];
        if (!before || std::string(c.type) == "Custom") {
          httplib::Headers put = before ? httplib::Headers{} : orderHeaders;
          if (std::string(c.type) == "Custom") put.emplace("CustomChanOrder", customText);
          put.emplace("sourceId", std::to_string(source));
          put.emplace("MediaElementID", std::to_string(static_cast<int>(media["Id"])));
          const auto changed =
              service_->client().Put("/VES/source/media_element/", as(std::move(put)), "", "text/plain");
          ASSERT_TRUE(changed && changed->status == 200) << (changed ? changed->body : "no answer");
        }
        EXPECT_EQ(sourceState(source)["Media"][0]["ChannelOrder"].toString().toStdString(), c.type);
        const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
        expectZuLosslessCarries(state, c.order, wavIntegers(input), inputPath(name + "_decoded.wav"));
      }
    }
  }
}

// Appends the `size` low bytes of `value`, least significant first.
void put(std::string& bytes, std::uint32_t value, int size) {
  for (int b = 0; b < size; ++b) bytes.push_back(static_cast<char>(value >> (8 * b) & 0xFF));
}

// Writes a WAV file of this format chunk and these sample bytes.
void writeWaveFile(const std::string& path, const std::string& format, const std::string& data) {
  std::string body = "WAVEfmt ";
  put(body, static_cast<std::uint32_t>(format.size()), 4);
  body += format + "data";
  put(body, static_cast<std::uint32_t>(data.size()), 4);
  body += data;
  std::string file = "RIFF";
  put(file, static_cast<std::uint32_t>(body.size()), 4);
  std::ofstream(path, std::ios::binary) << file << body;
}

// A 24-bit WAV file of the extensible format whose header names the
// speakers of `mask`, channel c carrying a sine of its own; its samples
// (24-bit integers).
std::vector<std::vector<std::int32_t>> writeMaskedWav(const std::string& path, int channels, std::uint32_t mask,
                                                      int frames) {
  const auto count = static_cast<std::uint32_t>(channels);
  std::string format;
  for (const auto& [value, size] : std::vector<std::pair<std::uint32_t, int>>{{0xFFFE, 2},
                                                                              {count, 2},
                                                                              {48000, 4},
                                                                              {48000 * 3 * count, 4},
                                                                              {3 * count, 2},
                                                                              {24, 2},
                                                                              {22, 2},
                                                                              {24, 2},
                                                                              {mask, 4}})
    put(format, value, size);
  format += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
  std::vector<std::vector<std::int32_t>> samples(static_cast<std::size_t>(channels));
  std::string data;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double level = 0.1 + 0.05 * c;
      const auto value = static_cast<std::int32_t>(
          std::lround(level * 8388607.0 * std::sin(2.0 * 3.14159265358979 * (200.0 + 110.0 * c) * i / 48000.0)));
      samples[static_cast<std::size_t>(c)].push_back(value);
      put(data, static_cast<std::uint32_t>(value), 3);
    }
  writeWaveFile(path, format, data);
  return samples;
}

// WAV and FLAC files as common tools write them, uploaded without a Layout
// header: the speakers their mask names are the speakers they play on, each
// channel on its own (the top front pair of 5.1.2 and 7.1.2 on the layout's
// top side pair, spread over the heights). A file whose mask the service
// cannot place, or whose mask does not fit its channels, is refused with a
// reason naming the mask's speakers, and so is its session.
TEST_F(EncodeMatrix, AFilesSpeakerMaskGivesItsLayout) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  struct mask_case {
    const char* name;
    int channels;
    std::uint32_t mask;
    int layout;                      // -1: refused
    std::vector<std::string> order;  // the speaker of each file channel; the reason's words when refused
  };
  const std::vector<mask_case> cases = {
      {"7_1", 8, 0x63F, 11, {"L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs"}},
      {"5_1_2", 8, 0x503F, 20, {"L", "R", "C", "LFE", "Ls", "Rs", "TL", "TR"}},
      {"7_1_2", 10, 0x563F, 19, {"L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs", "TL", "TR"}},
      {"6_1", 7, 0x13F, 9, {"L", "R", "C", "LFE", "Ls", "Rs", "Cs"}},
      {"4_0", 4, 0x107, 3, {"L", "R", "C", "Cs"}},
      {"2_1", 3, 0xB, -1, {"0xB (front left, front right, LFE)"}},
      {"wrong_count", 8, 0x3F, -1, {"names 6 speakers for its 8 channels"}},
  };
  for (const auto& c : cases) {
    for (const bool flac : {false, true}) {
      if (flac && c.channels > 8) continue;  // FLAC carries at most eight
      const std::string name = std::string("Mask") + c.name + (flac ? "_flac" : "_wav");
      SCOPED_TRACE(name);
      const std::string wav = inputPath(name + ".wav");
      const auto file = writeMaskedWav(wav, c.channels, c.mask, 24000);
      std::string input = wav;
      if (flac) {
        // The tool keeps the mask in its channel mask comment.
        input = inputPath(name + ".flac");
        ASSERT_EQ(toolOutput({"sh", "-c", "flac -s -f --channel-map=none -o \"$1\" \"$0\" 2>/dev/null && echo ok", wav,
                              input}),
                  "ok");
      }
      const std::int32_t source = makeSource(name, -1, {{input, flac ? "FLAC" : "multi_wav", ""}}, c.layout >= 0);
      ASSERT_GT(source, 0);
      const juce::var media = sourceState(source)["Media"][0];
      if (c.layout < 0) {
        EXPECT_EQ(static_cast<int>(media["Status"]), 3);
        EXPECT_NE(readJsonText(media, "FailureReason").find(c.order.front()), std::string::npos)
            << readJsonText(media, "FailureReason");
        const juce::var refused = runSession(source, makeGroup(zuConfig("Lossless")), true);
        EXPECT_NE(static_cast<int>(refused["Status"]), 5);
        continue;
      }
      EXPECT_EQ(static_cast<int>(media["Layout"]), c.layout);
      EXPECT_EQ(static_cast<int>(media["Status"]), 2);
      const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
      expectZuLosslessCarries(state, c.order, file, inputPath(name + "_decoded.wav"));
    }
  }
}

// Words beyond 24 bits, uploaded as the README does: a 32-bit integer WAV
// using its low byte and a 32-bit float WAV off the 24-bit grid and beyond
// full scale. The medium says what the service's 24 bits do not keep (the
// samples rounded, the samples clipped), and the Zu lossless and the
// conversion outputs hold the same 24-bit samples, each rounded to the
// nearest (they once differed: the codec's input truncated, the WAV writer
// rounded).
constexpr const char* kInputClipped =
    "Input clipped: source samples beyond full scale capped at it in the written files";

TEST_F(EncodeMatrix, WordsBeyond24BitsAreRoundedAlikeOnEveryRoadAndSaidSo) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  constexpr int kWideFrames = 24000;
  const auto waveFile = [](const std::string& path, std::uint32_t tag, const std::string& data) {
    std::string format;
    put(format, tag, 2);
    put(format, 2, 2);
    put(format, 48000, 4);
    put(format, 48000 * 8, 4);
    put(format, 8, 2);
    put(format, 32, 2);
    writeWaveFile(path, format, data);
  };
  // The 24-bit sample nearest to x * 2^23 (ties to even), full scale capped.
  const auto nearest = [](double scaled) {
    return static_cast<std::int32_t>(std::clamp(std::nearbyint(scaled), -8388608.0, 8388607.0));
  };
  struct wide_case {
    const char* name;
    bool floatingPoint;
    double level;
    const char* says;
  };
  for (const wide_case& c : {wide_case{"Int32", false, 0.5, "32-bit integer samples are taken as 24-bit integers"},
                             wide_case{"Float32", true, 1.4, "beyond full scale are clipped at it"}}) {
    SCOPED_TRACE(c.name);
    std::string data;
    std::vector<std::vector<std::int32_t>> expected(2);
    for (int i = 0; i < kWideFrames; ++i)
      for (int ch = 0; ch < 2; ++ch) {
        const double x =
            c.level * (0.6 + 0.4 * ch) * std::sin(2.0 * 3.14159265358979 * (300.0 + 170.0 * ch) * i / 48000.0);
        if (c.floatingPoint) {
          const auto f = static_cast<float>(x);
          put(data, std::bit_cast<std::uint32_t>(f), 4);
          expected[static_cast<std::size_t>(ch)].push_back(nearest(static_cast<double>(f) * 8388608.0));
        } else {
          const auto v = static_cast<std::int32_t>(std::lround(x * 2147483647.0));
          put(data, static_cast<std::uint32_t>(v), 4);
          expected[static_cast<std::size_t>(ch)].push_back(nearest(v / 256.0));
        }
      }
    const std::string input = inputPath(std::string("Wide") + c.name + ".wav");
    waveFile(input, c.floatingPoint ? 3 : 1, data);
    const std::int32_t source = makeSource(std::string("Wide") + c.name, 1, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var media = sourceState(source)["Media"][0];
    EXPECT_EQ(static_cast<int>(media["Status"]), 2);
    const auto said = textsOf(media["Warnings"]);
    ASSERT_EQ(said.size(), 1u) << juce::JSON::toString(media).toStdString();
    EXPECT_NE(said.front().find(c.says), std::string::npos) << said.front();
    EXPECT_NE(said.front().find(" samples are rounded"), std::string::npos) << said.front();
    EXPECT_EQ(static_cast<int>(media["Files"][0]["NrBits"]), 32);

    const juce::var coded = runSession(source, makeGroup(zuConfig("Lossless")));
    expectZuLosslessCarries(coded, {"L", "R"}, expected, inputPath(std::string("Wide") + c.name + "_decoded.wav"));
    const juce::var converted = runSession(source, makeGroup(kConvertMulti));
    ASSERT_EQ(static_cast<int>(converted["Status"]), 5) << juce::JSON::toString(converted).toStdString();
    const auto written = wavIntegers(listedOutput(converted, ".wav"));
    ASSERT_EQ(written.size(), 2u);
    for (std::size_t ch = 0; ch < 2; ++ch) EXPECT_TRUE(written[ch] == expected[ch]) << "converted channel " << ch;
    // The samples capped on the way out are the session's clips on both
    // roads, with their warning; words only rounded are none.
    std::int64_t beyond = 0;
    for (const auto& channel : expected)
      for (const std::int32_t v : channel) beyond += v >= 8388607 || v <= -8388608;
    for (const juce::var& state : {coded, converted}) {
      const auto session = asEncSession(service_->server().getSession(static_cast<int>(state["Id"])));
      ASSERT_TRUE(session);
      std::int64_t clipped = 0;
      {
        std::lock_guard<std::mutex> guard(session->mLock);  // taken by the encoding thread when it ended
        clipped = session->mRun.inputStage().clipCount;
      }
      const bool warned = hasClipWarning(state, kInputClipped, -1);
      if (c.floatingPoint) {
        EXPECT_GT(clipped, 0);
        EXPECT_LE(clipped, beyond);
        // The warning names the samples counted.
        EXPECT_TRUE(hasClipWarning(state, kInputClipped, clipped))
            << juce::JSON::toString(state["Warnings"]).toStdString();
      } else {
        EXPECT_EQ(clipped, 0);
        EXPECT_FALSE(warned);
      }
    }
  }
}

// The speakers a WAVE mask names, in file order, as the service labels them
// (a mask with the side pair names its back pair Lb Rb, one without Ls Rs).
std::vector<std::string> maskSpeakers(std::uint32_t mask) {
  const bool sides = (mask & 0x200) != 0;
  const char* const names[18] = {"L",
                                 "R",
                                 "C",
                                 "LFE",
                                 sides ? "Lb" : "Ls",
                                 sides ? "Rb" : "Rs",
                                 "LC",
                                 "RC",
                                 "Cs",
                                 "Ls",
                                 "Rs",
                                 "T",
                                 "HL",
                                 "HC",
                                 "HR",
                                 "HLs",
                                 "HCs",
                                 "HRs"};
  std::vector<std::string> speakers;
  for (int bit = 0; bit < 18; ++bit)
    if ((mask >> bit & 1) != 0) speakers.push_back(names[bit]);
  // The toolkit's rear, wide and top side pairs.
  const std::pair<int, const char*> beyond[] = {{19, "Lb"}, {20, "Rb"}, {21, "Lw"}, {22, "Rw"}, {27, "TL"}, {28, "TR"}};
  for (const auto& [bit, name] : beyond)
    if ((mask >> bit & 1) != 0) speakers.push_back(name);
  return speakers;
}

// The place in the service's 22.2 table of each channel of a 24-channel
// file that names no speakers (22.2 as the common tools write it).
constexpr int kTwentyTwoTwoPlaces[] = {0,  2,  1,  22, 7,  8,  3,  4,  9,  5,  6,  13,
                                       10, 11, 12, 16, 18, 17, 23, 14, 15, 21, 19, 20};

// A multichannel WAV of each layout the service offers, converted to a
// multichannel WAV: the written file names its speakers (a WAVE speaker
// mask), and each file channel holds the source channel of the speaker its
// mask names, so that any player puts it there (the top sides of 5.1.2 and
// 7.1.2, rendered into 9.1 and 11.1, at half power in the height and the
// height surround of their side). 22.2, which no mask names, is written
// without one in the order a file without one is read in. Quad was once written with the mask of
// L R C and a centre surround; LCR, 6.0, 6.1, LCRS, 5.0.2 and 22.2 failed
// with "File Writer Error" alone; 7.1.6 to 9.1.6 were written in the table's
// order under no mask, a player hearing the centre on the right.
TEST_F(EncodeMatrix, ConversionsNameTheSpeakerOfEachChannel) {
  const juce::var layouts = offeredLayouts();
  ASSERT_GT(layouts.size(), 20);
  for (int l = 0; l < layouts.size(); ++l) {
    const int id = static_cast<int>(layouts[l]["Id"]);
    const int channels = static_cast<int>(layouts[l]["NrChan"]);
    if (channels < 2) continue;
    SCOPED_TRACE("layout " + std::to_string(id));
    const std::vector<std::string> order = textsOf(layouts[l]["ITU_Order"]);
    const std::string name = "Converted" + std::to_string(id);
    const std::string input = inputPath(name + ".wav");
    writeDistinctWav(input, channels, 24000);
    const std::int32_t source = makeSource(name, id, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(kConvertMulti));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    expectRemapSaid(state, id);
    const std::string written = listedOutput(state, ".wav");
    ASSERT_FALSE(written.empty());
    const std::uint32_t mask = waveSpeakerMask(written);
    std::vector<std::string> speakers;
    if (id == 34) {
      EXPECT_EQ(mask, 0u);
      for (const int p : kTwentyTwoTwoPlaces) speakers.push_back(order[static_cast<std::size_t>(p)]);
    } else {
      EXPECT_NE(mask, 0u);
      speakers = maskSpeakers(mask);
    }
    const auto got = wavIntegers(written);
    ASSERT_EQ(speakers.size(), got.size());
    const auto expected = speakerShares(order, speakers);
    const auto file = wavIntegers(input);
    EXPECT_EQ(bestMatches(got, file), tracksOf(expected));
    expectBedIn(got, expected, file);
  }
}

// The start refuses a conversion that no WAV file holds (a medium given the
// layout VimoMax 20.1, whose top rear pair no WAV mask names) before any
// output is made: the answer and "ErrorDescr" name the layout and its
// speakers without a WAV place. It once failed "File Writer Error" alone.
TEST_F(EncodeMatrix, AConversionNoWavHoldsIsRefusedAtTheStartNamingTheLayout) {
  const std::string input = inputPath("Refused31.wav");
  writeDistinctWav(input, 21, 4800);
  const std::int32_t source = makeSource("Refused31", 31, {{input, "multi_wav", ""}}, false);
  ASSERT_GT(source, 0);
  auto client = service_->client();
  const auto made = client.Post(
      "/VES/session/",
      as({{"sourceId", std::to_string(source)}, {"configGroupId", std::to_string(makeGroup(kConvertMulti))}}), "",
      "text/plain");
  ASSERT_TRUE(made && made->status == 201) << (made ? made->body : "no answer");
  const std::string session = std::to_string(std::stoi(made->body));
  const auto started = client.Post("/VES/session/encoding/", as({{"sessionId", session}}), "", "text/plain");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 401);
  const std::string reason =
      "layout 31 (VimoMax 20.1) cannot be written as one WAV file: no WAV speaker is HLb, HRb; mono WAVs "
      "(\"OutputMonoWavs\") can hold it";
  EXPECT_EQ(started->body, "encoding parameter error: " + reason + "\n");
  const auto state = client.Get("/VES/session/", as({{"sessionId", session}}));
  ASSERT_TRUE(state && state->status == 200);
  const juce::var answer = parseJsonDocument(state->body);
  EXPECT_EQ(static_cast<int>(answer["Status"]), 6);
  EXPECT_EQ(answer["ErrorDescr"].toString().toStdString(), "Codec Init Error: " + reason);
}

// A 5.1, 5.0 and quad WAV whose speaker mask puts the surround pair at the
// sides (5.1(side), 0x60F, as many tools write it) keeps those speakers
// through a conversion: each file channel is its source channel, under the
// mask the source had. They once came out labelled as back surrounds. So do
// the other masks the service lays out, uploaded without a Layout: 6.1, 6.0,
// hexagonal and 4.0 with their back centre (once "File Writer Error"), 5.0.2
// with its top front pair, 7.1.4, 9.1.4 and 9.1.6 with the wide pair and top
// sides (once written in the table's order under no mask).
TEST_F(EncodeMatrix, ConversionsKeepSideSurroundsAtTheSides) {
  struct side_case {
    int layout;
    int channels;
    std::uint32_t mask;
  };
  for (const side_case c :
       {side_case{7, 6, 0x60f}, side_case{6, 5, 0x607}, side_case{4, 4, 0x603}, side_case{9, 7, 0x70f},
        side_case{9, 7, 0x13f}, side_case{8, 6, 0x707}, side_case{8, 6, 0x137}, side_case{3, 4, 0x107},
        side_case{40, 7, 0x5037}, side_case{40, 7, 0x5607}, side_case{17, 12, 0x2d63f}, side_case{23, 14, 0x62d63f},
        side_case{22, 16, 0x1862d63f}}) {
    const std::string name = "SideSurrounds" + std::to_string(c.layout) + "_" + std::to_string(c.mask);
    SCOPED_TRACE(name);
    const std::string input = inputPath(name + ".wav");
    // A tone of its own on each channel, under the mask of the case.
    constexpr int kLength = 12000;
    std::vector<std::vector<float>> tones(static_cast<std::size_t>(c.channels), std::vector<float>(kLength));
    std::vector<const float*> pointers;
    for (int ch = 0; ch < c.channels; ++ch) {
      for (int i = 0; i < kLength; ++i)
        tones[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] =
            (0.1f + 0.05f * static_cast<float>(ch)) *
            std::sin(2.0f * 3.14159265f * (200.0f + 110.0f * static_cast<float>(ch)) * static_cast<float>(i) /
                     48000.0f);
      pointers.push_back(tones[static_cast<std::size_t>(ch)].data());
    }
    wav_file_writer writer;
    ASSERT_TRUE(writer.open(input, 48000, c.channels, c.mask));
    ASSERT_TRUE(writer.write(pointers.data(), kLength));
    ASSERT_TRUE(writer.close());
    ASSERT_EQ(waveSpeakerMask(input), c.mask);
    const std::int32_t source = makeSource(name, -1, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(kConvertMulti));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    EXPECT_EQ(static_cast<int>(state["EncVCinLayout"]), c.layout);
    const std::string written = listedOutput(state, ".wav");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(waveSpeakerMask(written), c.mask);
    expectSameSamples(wavIntegers(written), wavIntegers(input));
  }
}

// A multichannel WAV of each layout the service offers, converted to mono
// WAVs: one file per speaker, named for it ("...INP<label>.wav"), holding
// the source channel of that speaker bit for bit (the top sides of 5.1.2
// and 7.1.2, rendered into 9.1 and 11.1, at half power in the height and
// height surround of their side).
TEST_F(EncodeMatrix, MonoConversionsHoldTheSpeakerTheirNamesSay) {
  const juce::var layouts = offeredLayouts();
  ASSERT_GT(layouts.size(), 20);
  // File names that spell a speaker other than its layout answer does.
  const std::map<std::string, std::string> aliases = {
      {"Lts", "TL"}, {"Rts", "TR"}, {"CS", "Cs"}, {"HCS", "HCs"}, {"LFE1", "LFE"}};
  for (int l = 0; l < layouts.size(); ++l) {
    const int id = static_cast<int>(layouts[l]["Id"]);
    const int channels = static_cast<int>(layouts[l]["NrChan"]);
    if (channels < 2) continue;
    SCOPED_TRACE("layout " + std::to_string(id));
    const std::vector<std::string> order = textsOf(layouts[l]["ITU_Order"]);
    const std::string name = "MonoConverted" + std::to_string(id);
    const std::string input = inputPath(name + ".wav");
    writeDistinctWav(input, channels, 24000);
    const auto file = wavIntegers(input);
    const std::int32_t source = makeSource(name, id, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(kConvertMono));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto* files = state["OutFileInfo"].getArray();
    ASSERT_TRUE(files != nullptr);
    std::set<int> heard;
    for (const auto& f : *files) {
      const std::string path = f["Path"].toString().toStdString();
      const std::string stem = fs::path(path).stem().string();
      const auto at = stem.rfind("INP");
      ASSERT_NE(at, std::string::npos) << path;
      std::string speaker = stem.substr(at + 3);
      if (const auto alias = aliases.find(speaker); alias != aliases.end()) speaker = alias->second;
      SCOPED_TRACE(speaker);
      const bed_share share = speakerShares(order, {speaker}).front();
      const auto got = wavIntegers(path);
      ASSERT_EQ(got.size(), 1u) << path;
      EXPECT_EQ(bestMatches(got, file), tracksOf({share}));
      expectBedIn(got, {share}, file);
      heard.insert(share.track);
    }
    // Every source channel is in a file of its own speaker.
    EXPECT_EQ(heard.size(), static_cast<std::size_t>(channels));
  }
}

// Each offered layout as the other channel-based media users bring: a mono
// WAV set (one file per speaker, named by its label) and, up to the eight
// channels FLAC holds, a FLAC file of real music in the layout's ITU order,
// at 44.1 to 96 kHz in 16 and 24 bits. Encoded to Zu lossless, each decoded
// speaker holds its source channel bit for bit (16-bit material on the
// 24-bit grid), a speaker the layout has not is silent, and the top sides of
// 5.1.2 and 7.1.2 sound at half power in the height and height surround of
// their side. The mono sets come in two halves of the layouts, each a test
// of its own, so that test shares stay short.
struct offered_media {
  const char* name;
  bool flac;   // a FLAC file, else a mono WAV set
  int parity;  // the layouts of even (0) or odd (1) place in the answer, or all (-1)
};

void PrintTo(const offered_media& media, std::ostream* os) { *os << media.name; }

class OfferedLayoutMedia : public EncodeMatrix, public ::testing::WithParamInterface<offered_media> {};

TEST_P(OfferedLayoutMedia, DecodeChannelByChannel) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  const offered_media& kind = GetParam();
  const juce::var layouts = offeredLayouts();
  ASSERT_GT(layouts.size(), 20);
  const std::uint32_t rates[] = {44100, 48000, 88200, 96000};
  for (int l = 0; l < layouts.size(); ++l) {
    const int id = static_cast<int>(layouts[l]["Id"]);
    const int channels = static_cast<int>(layouts[l]["NrChan"]);
    if (channels < 2 || (kind.flac && channels > 8) || (kind.parity >= 0 && l % 2 != kind.parity)) continue;
    const std::vector<std::string> order = textsOf(layouts[l]["ITU_Order"]);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(channels)) << id;
    const std::uint32_t rate = rates[static_cast<std::size_t>(l) % 4];
    const std::uint32_t bits = l % 3 == 0 ? 16 : 24;
    const std::string base = std::string(kind.name) + std::to_string(id);
    SCOPED_TRACE("layout " + std::to_string(id) + ", " + std::to_string(rate) + " Hz, " + std::to_string(bits) +
                 " bits");
    const std::string multi = inputPath(base + ".wav");
    // Real music, each channel a mix of its own of the six stem channels (the
    // first six one stem each, the others two at unequal gains), so that a
    // channel moved fails too.
    std::string remix;
    for (int c = 0; c < channels; ++c) {
      const int a = c % 6 + 1;
      remix += " " + (c < 6 ? std::to_string(a)
                            : std::to_string(a) + "v0.6," + std::to_string((a - 1 + c / 6) % 6 + 1) + "v0.4");
    }
    const std::string songs = sox::kSongs;
    ASSERT_EQ(
        toolOutput({"sh", "-c",
                    "sox -R -M \"$0/chaos_god/song.ogg\" \"$0/chaos_god/guitar.ogg\" \"$0/armygeddon/song.ogg\" -e "
                    "signed-integer -b \"$1\" \"$2\" trim \"$3\" 0.5 remix $4 gain -3 rate -v \"$5\" 2>/dev/null && "
                    "echo ok",
                    songs, std::to_string(bits), multi, std::to_string(30 + l), remix, std::to_string(rate)}),
        "ok");
    const auto file = wavIntegers(multi);
    ASSERT_EQ(file.size(), static_cast<std::size_t>(channels));
    std::vector<upload> uploads;
    if (kind.flac) {
      const std::string flac = inputPath(base + ".flac");
      ASSERT_EQ(toolOutput(
                    {"sh", "-c", "flac -s -f --channel-map=none -o \"$1\" \"$0\" 2>/dev/null && echo ok", multi, flac}),
                "ok");
      uploads.push_back({flac, "FLAC", ""});
    } else {
      for (int c = 0; c < channels; ++c) {
        const std::string path = inputPath(base + "_" + order[static_cast<std::size_t>(c)] + ".wav");
        ASSERT_EQ(toolOutput({"sh", "-c", "sox \"$0\" \"$1\" remix \"$2\" 2>/dev/null && echo ok", multi, path,
                              std::to_string(c + 1)}),
                  "ok");
        uploads.push_back({path, "WAV", order[static_cast<std::size_t>(c)]});
      }
    }
    const std::int32_t source = makeSource(base, id, uploads);
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
    const std::string decoded = inputPath(base + "_decoded.wav");
    expectZuLosslessCarries(state, order, file, decoded);
    EXPECT_EQ(soxFacts(decoded).rate, static_cast<int>(rate));
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, OfferedLayoutMedia,
                         ::testing::Values(offered_media{"MonoSetsEven", false, 0},
                                           offered_media{"MonoSetsOdd", false, 1}, offered_media{"Flac", true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A multichannel WAV of every layout the service offers (GET
// /source/layouts/), in the ITU order that answer lists for the layout,
// encoded to Zu lossless: each decoded speaker holds the file channel that
// order names for it, bit for bit, and a speaker the layout has not is
// silent; the top sides of 5.1.2 and 7.1.2, rendered into 9.1 and 11.1,
// sound at half power in the height and height surround of their side.
TEST_F(EncodeMatrix, EveryOfferedLayoutReadsEachWavChannelIntoItsSpeaker) {
  const std::string tool = decodeTool();
  if (tool.empty()) GTEST_SKIP() << "the decode tool is not built";
  const juce::var layouts = offeredLayouts();
  ASSERT_GT(layouts.size(), 20);
  constexpr int kLayoutFrames = 24000;
  for (int l = 0; l < layouts.size(); ++l) {
    const int id = static_cast<int>(layouts[l]["Id"]);
    const int channels = static_cast<int>(layouts[l]["NrChan"]);
    SCOPED_TRACE("layout " + std::to_string(id));
    if (channels < 2) continue;  // a mono source is a mono WAV set
    const std::vector<std::string> order = textsOf(layouts[l]["ITU_Order"]);
    const std::string name = "OfferedLayout" + std::to_string(id);
    const std::string input = inputPath(name + ".wav");
    writeDistinctWav(input, channels, kLayoutFrames);
    const auto file = wavIntegers(input);
    const std::int32_t source = makeSource(name, id, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
    expectZuLosslessCarries(state, order, file, inputPath(name + "_decoded.wav"));
    expectRemapSaid(state, id);
  }
}

// A 24-channel WAV that names no speakers (22.2 as the common tools write
// it: L R C LFE, the back pair, the pair beside the centre, the back centre,
// the side pair, the top centre, the top front, the top back, the second
// LFE, the top sides, the bottom front), uploaded without a Layout: each
// decoded speaker of the Zu lossless file holds the file channel of that
// order, bit for bit, and the medium says which order it took. It was read
// in the service's table order (the right front heard in the centre, the
// LFE in a bottom speaker), saying nothing.
TEST_F(EncodeMatrix, ATwentyFourChannelWavWithoutSpeakersIsTakenInTheOrderToolsWriteIt) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  std::vector<std::string> table;
  const juce::var layouts = offeredLayouts();
  for (int l = 0; l < layouts.size(); ++l)
    if (static_cast<int>(layouts[l]["Id"]) == 34) table = textsOf(layouts[l]["ITU_Order"]);
  ASSERT_EQ(table.size(), 24u);
  std::vector<std::string> order;
  for (const int p : kTwentyTwoTwoPlaces) order.push_back(table[static_cast<std::size_t>(p)]);
  const std::string input = inputPath("NoMask24.wav");
  writeDistinctWav(input, 24, 12000);
  ASSERT_EQ(waveSpeakerMask(input), 0u);
  const std::int32_t source = makeSource("NoMask24", -1, {{input, "multi_wav", ""}});
  ASSERT_GT(source, 0);
  const juce::var media = sourceState(source)["Media"][0];
  const auto said = textsOf(media["Warnings"]);
  ASSERT_EQ(said.size(), 1u) << juce::JSON::toString(media).toStdString();
  EXPECT_NE(said.front().find("taken as layout 34 (NHK 22.2) in the order L R C LFE Lb Rb LC RC Cs Ls Rs T HL HC HR "
                              "HLb HCs HRb LFE2 HLs HRs BC BL BR"),
            std::string::npos)
      << said.front();
  const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
  expectZuLosslessCarries(state, order, wavIntegers(input), inputPath("NoMask24_decoded.wav"));
}

// An object rendered into a bed layout the panner has no speaker list of its
// own for (a group's custom render layout: 5.1.2, 12.1, the second 11.1,
// 5.0.2, 7.0.2, 22.2) is placed by the layout's channel table: an object
// ahead and to the right sounds in the front right and centre speakers, not
// in the first channel. The bed is a 7.1.4, which each of these layouts may
// render; the Zu lossless file keeps the render bit for bit.
TEST_F(EncodeMatrix, AnObjectLandsWhereItIsInEveryCustomRenderLayout) {
  const adm_bed_road road{"Custom", kAdm714, true, 17};
  const std::string path = inputPath("ObjectInCustomLayouts.wav");
  const auto tracks = AdmBedRoads::writeBedFile(path, road);
  const std::vector<std::int32_t>& object = tracks.back();
  const std::int32_t source = makeSource("ObjectInCustomLayouts", -1, {{path, "ADM", ""}});
  ASSERT_GT(source, 0);
  const std::string tool = decodeTool();
  if (tool.empty()) GTEST_SKIP() << "no Zu decoder tool";
  for (const std::int32_t layout : {20, 26, 27, 40, 41, 34}) {
    SCOPED_TRACE("render layout " + std::to_string(layout));
    const juce::var state =
        runSession(source, makeGroup(zuConfig("Lossless"), R"({"RenderLayoutMode":"Custom","RenderingLayout":)" +
                                                               std::to_string(layout) + "}"));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    const auto* mp4 = firstWithExtension(outputs, ".mp4a");
    ASSERT_TRUE(mp4);
    const auto decoded =
        decodeLabelled(tool, mp4->path, inputPath("ObjectInCustomLayouts_" + std::to_string(layout) + ".wav"));
    ASSERT_FALSE(decoded.labels.empty()) << decoded.said;
    ASSERT_EQ(decoded.samples.size(), decoded.labels.size()) << decoded.said;
    // Halfway between the centre and the front right speaker: half its power
    // in each, nothing anywhere else.
    double elsewhere = 0;
    for (std::size_t c = 0; c < decoded.samples.size(); ++c) {
      const double share = shareOf(decoded.samples[c], object);
      if (decoded.labels[c] == "R" || decoded.labels[c] == "C")
        EXPECT_NEAR(share, 0.7071, 0.05) << decoded.labels[c] << " in " << decoded.said;
      else
        elsewhere += std::abs(share);
    }
    EXPECT_LT(elsewhere, 0.05) << decoded.said;
  }
}

// Objects of file media (a mono WAV each, placed by the user) each keep their
// own place: one hard left sounds in L alone, one hard right in R alone. They
// shared one panner, so every block ramped each from the other's place and
// both sounded half in L and half in R.
TEST_F(EncodeMatrix, ObjectsOfFileMediaEachKeepTheirOwnPlace) {
  const std::int32_t source = makeSource("FileObjects", -1, {{wav(6), "multi_wav", ""}});
  ASSERT_GT(source, 0);
  struct placed {
    double x;
    const char* speaker;
    std::vector<std::int32_t> samples;
  };
  std::vector<placed> objects{{-100.0, "L", {}}, {100.0, "R", {}}};
  for (std::size_t k = 0; k < objects.size(); ++k) {
    objects[k].samples =
        addFileObject(source, "FileObject" + std::to_string(k), 1000.0f + 500.0f * static_cast<float>(k), objects[k].x);
    ASSERT_FALSE(objects[k].samples.empty());
  }
  const std::string tool = decodeTool();
  if (tool.empty()) GTEST_SKIP() << "no Zu decoder tool";
  const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  const auto* mp4 = firstWithExtension(outputs, ".mp4a");
  ASSERT_TRUE(mp4);
  const auto decoded = decodeLabelled(tool, mp4->path, inputPath("FileObjects_decoded.wav"));
  ASSERT_EQ(decoded.samples.size(), decoded.labels.size()) << decoded.said;
  for (const placed& object : objects) {
    SCOPED_TRACE(object.speaker);
    double elsewhere = 0;
    for (std::size_t c = 0; c < decoded.samples.size(); ++c) {
      const double share = shareOf(decoded.samples[c], object.samples);
      if (decoded.labels[c] == object.speaker)
        EXPECT_NEAR(share, 1.0, 0.05) << decoded.said;
      else
        elsewhere += std::abs(share);
    }
    EXPECT_LT(elsewhere, 0.05) << decoded.said;
  }
}

// An album whose tracks each hold an object at a place of its own: each
// track's object is where its track puts it from the track's first sample.
// The session's panners outlived the track, so the first block of the
// second track ramped its object from the first track's place.
TEST_F(EncodeMatrix, EachAlbumTrackPlacesItsObjectsFromItsFirstSample) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  struct track {
    double x;
    const char* speaker;
    std::vector<std::int32_t> object;
  };
  std::vector<track> tracks{{-100.0, "L", {}}, {100.0, "R", {}}};
  std::vector<std::int32_t> sources;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::string name = "ObjectTrack" + std::to_string(t);
    sources.push_back(makeSource(name, -1, {{wav(6), "multi_wav", ""}}));
    ASSERT_GT(sources.back(), 0);
    tracks[t].object =
        addFileObject(sources.back(), name + "Object", 1000.0f + 500.0f * static_cast<float>(t), tracks[t].x);
    ASSERT_FALSE(tracks[t].object.empty());
  }
  const juce::var state = runAlbumSession("ObjectAlbum", sources, false, makeGroup(zuConfig("Lossless")));
  ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  std::vector<std::string> mp4s;
  for (const auto& out : outputsOf(state))
    if (extensionOf(out.path) == ".mp4a") mp4s.push_back(out.path);
  ASSERT_EQ(mp4s.size(), tracks.size());
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    SCOPED_TRACE(tracks[t].speaker);
    const auto decoded = decodeLabelled(decodeTool(), mp4s[t], inputPath("ObjectAlbum_" + std::to_string(t) + ".wav"));
    ASSERT_EQ(decoded.samples.size(), decoded.labels.size()) << decoded.said;
    // The first block alone, where a ramp from another place would show.
    const std::vector<std::int32_t> first(tracks[t].object.begin(), tracks[t].object.begin() + 1024);
    for (std::size_t c = 0; c < decoded.samples.size(); ++c) {
      const std::vector<std::int32_t> head(decoded.samples[c].begin(), decoded.samples[c].begin() + 1024);
      // The bed's tones leak a little into so short a correlation.
      EXPECT_NEAR(shareOf(head, first), decoded.labels[c] == tracks[t].speaker ? 1.0 : 0.0, 0.1)
          << decoded.labels[c] << " in " << decoded.said;
    }
  }
}

// An ADM object that moves (hard left, then hard right from the middle of the
// file on) starts hard left, whether or not the session first measures the
// input's loudness over the whole file. The measuring pass read the object
// through the session's panners and left them at its last place, so the
// encode's first block ramped it from the right.
TEST_F(EncodeMatrix, AMovingAdmObjectStartsWhereItStartsAfterTheLoudnessPass) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  const adm_bed_road road{"Moving", kAdm51, true, 7};
  auto document = adm_testing::directSpeakersBed(road.speakers, true);
  constexpr std::uint64_t kHalf = 1250000000ull;  // ns: the middle of the file
  for (auto& format : document.channelFormats) {
    if (format.id != "AC_00031001") continue;
    format.blocks = {adm_testing::objectBlock("AB_00031001_00000001", 0, kHalf, -1.0f, 1.0f, 0.0f),
                     adm_testing::objectBlock("AB_00031001_00000002", kHalf, kHalf, 1.0f, 1.0f, 0.0f)};
  }
  const std::string path = inputPath("MovingObject.wav");
  const auto tone = [](std::uint32_t t, std::uint64_t i) {
    const double x =
        (0.1 + 0.03 * t) * std::sin(2.0 * 3.141592653589793 * (200.0 + 110.0 * t) * static_cast<double>(i) / 48000.0);
    return static_cast<float>(std::round(x * 8388608.0) / 8388608.0);
  };
  ASSERT_TRUE(adm_testing::writeAdmFileOf(path, document, 7, kFrames, tone));
  std::vector<std::int32_t> object(1024);
  for (std::size_t i = 0; i < object.size(); ++i)
    object[i] = static_cast<std::int32_t>(std::lround(static_cast<double>(tone(6, i)) * 8388608.0));
  const std::int32_t source = makeSource("MovingObject", -1, {{path, "ADM", ""}});
  ASSERT_GT(source, 0);
  for (const char* mode : {"Off", "Track"}) {
    SCOPED_TRACE(mode);
    const juce::var state =
        runSession(source, makeGroup(zuConfig("Lossless"), std::string(R"({"LdsMaxILmode":")") + mode + "\"}"));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    const auto* mp4 = firstWithExtension(outputs, ".mp4a");
    ASSERT_TRUE(mp4);
    const auto decoded =
        decodeLabelled(decodeTool(), mp4->path, inputPath(std::string("MovingObject") + mode + ".wav"));
    ASSERT_EQ(decoded.samples.size(), decoded.labels.size()) << decoded.said;
    // The first block: the object in L, none of it in R (a normalised
    // encode scales it; its place stays).
    double left = 0, right = 0;
    for (std::size_t c = 0; c < decoded.samples.size(); ++c) {
      const std::vector<std::int32_t> head(decoded.samples[c].begin(), decoded.samples[c].begin() + 1024);
      if (decoded.labels[c] == "L") left = shareOf(head, object);
      if (decoded.labels[c] == "R") right = shareOf(head, object);
    }
    EXPECT_GT(left, 0.05) << decoded.said;
    EXPECT_LT(std::abs(right), 0.05 * left) << decoded.said;
  }
}

// Encodes `wavPath` with the flac tool as a user would; true when it did.
bool flacOf(const std::string& wavPath, const std::string& flacPath) {
  return toolOutput({"sh", "-c", "flac -s -f --channel-map=none -o \"$1\" \"$0\" 2>/dev/null && echo ok", wavPath,
                     flacPath}) == "ok";
}

// A WAV without ADM chunks uploaded as ADM is the WAV it is: a conversion of
// it gives the 5.1 material back.
TEST_F(EncodeMatrix, AWavUploadedAsAdmEncodesAsTheWavItIs) {
  const std::int32_t source = makeSource("WavAsAdm", -1, {{wav(6), "ADM", ""}});
  ASSERT_GT(source, 0);
  EXPECT_EQ(sourceState(source)["Media"][0]["FileType"].toString(), "multi_wav");
  convertsToTheBed(source);
}

// A FLAC whose name the service refuses (an accented letter) is stored under
// a name of its own that keeps ".flac", and reads as the FLAC it is.
TEST_F(EncodeMatrix, AFlacWithARefusedNameReadsAsAFlac) {
  const std::string flac = inputPath("caf\xc3\xa9.flac");
  ASSERT_TRUE(flacOf(wav(6), flac));
  const std::int32_t source = makeSource("Cafe", 7, {{flac, "FLAC", ""}});
  ASSERT_GT(source, 0);
  const std::string stored = sourceState(source)["Media"][0]["Files"][0]["Name"].toString().toStdString();
  EXPECT_EQ(extensionOf(stored), ".flac") << stored;
  convertsToTheBed(source);
}

// Audio that cannot be read fails the session, never ends done with silence
// in its place: a FLAC with garbage among its frames (refused at its intake,
// so its session is refused at the start, saying why), and a WAV cut to a
// tenth after its intake (error 11, what could not be read).
TEST_F(EncodeMatrix, AudioThatCannotBeReadFailsTheSession) {
  const std::string flac = inputPath("damaged.flac");
  ASSERT_TRUE(flacOf(wav(6), flac));
  std::string bytes = fileBytes(flac);
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(flac, std::ios::binary | std::ios::trunc) << bytes;
  const std::int32_t damaged = makeSource("DamagedFlac", 7, {{flac, "FLAC", ""}}, false);
  ASSERT_GT(damaged, 0);
  EXPECT_EQ(static_cast<int>(sourceState(damaged)["Media"][0]["Status"]), 4);
  const juce::var flacState = runSession(damaged, makeGroup(kConvertMulti), true);
  EXPECT_EQ(static_cast<int>(flacState["Status"]), 6) << juce::JSON::toString(flacState).toStdString();
  EXPECT_EQ(static_cast<int>(flacState["Error"]), 5);
  EXPECT_EQ(flacState["ErrorDescr"].toString().toStdString().rfind(
                "Source Is Missing File(s): FLAC file does not hold what its header claims: ", 0),
            0u)
      << juce::JSON::toString(flacState).toStdString();

  const std::string copy = inputPath("cut_later.wav");
  fs::copy_file(wav(6), copy, fs::copy_options::overwrite_existing);
  const std::int32_t cut = makeSource("CutLater", 7, {{copy, "multi_wav", ""}});
  ASSERT_GT(cut, 0);
  const std::string stored = sourceState(cut)["Media"][0]["Files"][0]["Path"].toString().toStdString();
  ASSERT_TRUE(fs::exists(stored)) << stored;
  fs::resize_file(stored, fs::file_size(stored) / 10);
  const juce::var wavState = runSession(cut, makeGroup(zuConfig("Lossless")));
  EXPECT_EQ(static_cast<int>(wavState["Status"]), 6) << juce::JSON::toString(wavState).toStdString();
  EXPECT_EQ(static_cast<int>(wavState["Error"]), 11);
  // A tenth of the file, its header included, holds a little less than a tenth of the samples.
  const std::string said = wavState["ErrorDescr"].toString().toStdString();
  EXPECT_EQ(said.rfind("Read error: " + fs::path(stored).filename().string() + " holds 119", 0), 0u) << said;
  EXPECT_NE(said.find(" samples of the medium's 120000: samples from 119"), std::string::npos) << said;
}

// Lossless Zu at the high rates, through the service's own document (whose
// scalable set splits 88.2 and 96 kHz into two bands, 176.4 and 192 kHz into
// three): real music, a stem of its own on each 5.1 channel, decodes back
// bit for bit to its last sample, channel by channel. Each 24-bit source
// ends 40 samples before a block's end, where the last samples of a set of
// three bands are rebuilt from bands coded in the block after it.
TEST_F(EncodeMatrix, LosslessAtHighRatesIsBitForBit) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  for (const int rate : {88200, 96000, 176400, 192000}) {
    const std::string name = "HighRate" + std::to_string(rate);
    SCOPED_TRACE(name);
    const std::uint64_t frames = static_cast<std::uint64_t>(rate) / 1024 * 1024 - 40;
    const std::string input = inputPath(name + ".wav");
    ASSERT_TRUE(sox::write_wav(input, 6, 50.0, 1.1, static_cast<std::uint32_t>(rate), 24, frames));
    const std::int32_t source = makeSource(name, 7, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    const auto* mp4 = firstWithExtension(outputs, ".mp4a");
    ASSERT_TRUE(mp4) << "no .mp4a output";
    // Above 65535 Hz the sample entry names 1 Hz and its "srat" box the rate,
    // which ffprobe does not read: the decoded WAV says the rate.
    EXPECT_EQ(probeMp4(mp4->path).channels, 6);
    const auto want = wavIntegers(input);
    ASSERT_EQ(want.size(), 6u);
    ASSERT_EQ(want[0].size(), frames);
    const std::string decoded = inputPath(name + "_decoded.wav");
    expectSameSamples(decodeZu(mp4->path, decoded), want);

    EXPECT_EQ(soxFacts(decoded).rate, rate);
  }
}

// Transparent Zu takes sources up to 96 kHz, lossy up to 48 kHz and at 96
// and 192 kHz (coded at 48 kHz), every mode only rates the encoder knows
// (none at 22.05 or 384 kHz, lossy none below 32 kHz): at the other rates a
// session is refused at its start, before any of its work, with the
// codec's initialisation error and a reason naming the rate (the encoder
// would refuse it after the loudness pass, naming nothing).
TEST_F(EncodeMatrix, ZuModesAboveTheirRatesAreRefusedAtTheStart) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  struct refused {
    int rate;
    const char* type;
  };
  for (const refused c :
       {refused{192000, "Transparent"}, refused{88200, "Lossy"}, refused{176400, "Lossy"}, refused{22050, "Lossless"},
        refused{384000, "Lossless"}, refused{22050, "Transparent"}, refused{24000, "Lossy"}}) {
    const std::string name = std::string("Refused") + c.type + std::to_string(c.rate);
    SCOPED_TRACE(name);
    const std::string input = inputPath(name + ".wav");
    ASSERT_TRUE(sox::write_wav(input, 2, 50.0, 0.2, static_cast<std::uint32_t>(c.rate), 24));
    const std::int32_t source = makeSource(name, 1, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(zuConfig(c.type, "Medium")), true);
    EXPECT_EQ(static_cast<int>(state["Status"]), 6) << juce::JSON::toString(state).toStdString();
    EXPECT_EQ(static_cast<int>(state["Error"]), 7) << juce::JSON::toString(state).toStdString();
    const std::string named =
        "Codec Init Error: invalid sample rate " + std::to_string(c.rate) + " Hz for Zu \"" + c.type + "\"";
    EXPECT_EQ(state["ErrorDescr"].toString().toStdString().rfind(named, 0), 0u)
        << state["ErrorDescr"].toString().toStdString();
  }
}

// Lossless Zu at the lowest rates the encoder takes (16, 24 and 32 kHz)
// decodes back bit for bit, channel by channel, to the last sample.
TEST_F(EncodeMatrix, LosslessAtLowRatesIsBitForBit) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  for (const int rate : {16000, 24000, 32000}) {
    const std::string name = "LowRate" + std::to_string(rate);
    SCOPED_TRACE(name);
    const std::string input = inputPath(name + ".wav");
    ASSERT_TRUE(sox::write_wav(input, 6, 50.0, 0.5, static_cast<std::uint32_t>(rate), 24));
    const std::int32_t source = makeSource(name, 7, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    const auto* mp4 = firstWithExtension(outputs, ".mp4a");
    ASSERT_TRUE(mp4) << "no .mp4a output";
    const std::string decoded = inputPath(name + "_decoded.wav");
    expectSameSamples(decodeZu(mp4->path, decoded), wavIntegers(input));
    EXPECT_EQ(soxFacts(decoded).rate, rate);
  }
}

// An album read in one encode (one file, or the gapless files of one
// stream) is coded at one rate and in one layout, the first track's: a
// track at another rate would play at the wrong speed, one of another
// layout would lose channels. Such an album is refused at its start, Zu and
// Convert alike, naming the track, its rate or layout and the first
// track's; as an album of encodes per track the same tracks encode.
TEST_F(EncodeMatrix, AnAlbumOfOneEncodeRefusesTracksOfAnotherRateOrLayout) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto track = [](const std::string& name, int channels, int layout, int rate) {
    const std::string input = inputPath(name + ".wav");
    EXPECT_TRUE(sox::write_wav(input, static_cast<std::uint32_t>(channels), 40.0 + channels, 0.3,
                               static_cast<std::uint32_t>(rate), 24));
    return makeSource(name, layout, {{input, "multi_wav", ""}});
  };
  const std::int32_t stereo44 = track("MixedStereo44", 2, 1, 44100);
  const std::int32_t stereo48 = track("MixedStereo48", 2, 1, 48000);
  const std::int32_t surround48 = track("MixedSurround48", 6, 7, 48000);
  ASSERT_GT(stereo44, 0);
  ASSERT_GT(stereo48, 0);
  ASSERT_GT(surround48, 0);
  struct album_case {
    const char* name;
    std::vector<std::int32_t> sources;
    std::string named;
  };
  const album_case cases[] = {
      {"Rates",
       {stereo44, stereo48},
       "album tracks of different sample rates: track 2 (source " + std::to_string(stereo48) +
           ") is at 48000 Hz, track 1 at 44100 Hz"},
      {"Layouts",
       {stereo48, surround48},
       "album tracks of different layouts: track 2 (source " + std::to_string(surround48) +
           ") is layout 7 (Surround 5.1), track 1 layout 1 (Stereo)"},
      {"WidestFirst",
       {surround48, stereo48},
       "album tracks of different layouts: track 2 (source " + std::to_string(stereo48) +
           ") is layout 1 (Stereo), track 1 layout 7 (Surround 5.1)"},
  };
  auto client = service_->client();
  const auto album = [&client](const std::string& name, const std::vector<std::int32_t>& sources, int gapless,
                               int oneFile) {
    const auto made = client.Post("/VES/album/", as({{"albumname", name}, {"albumtype", "2"}}), "", "text/plain");
    EXPECT_TRUE(made && made->status == 201);
    const std::string albumId = made ? made->get_header_value("albumId") : "";
    std::string body = R"({"Name":")" + name + R"(","Gapless":)" + std::to_string(gapless) + R"(,"Output2SameFile":)" +
                       std::to_string(oneFile) + R"(,"sources":[)";
    for (std::size_t t = 0; t < sources.size(); ++t)
      body += (t == 0 ? "" : ",") + std::string(R"({"SourceId":)") + std::to_string(sources[t]) + R"(,"TrackNr":)" +
              std::to_string(t + 1) + R"(,"Silence":0})";
    const auto put = client.Put("/VES/album/", as({{"albumId", albumId}}), body + "]}", "text/plain");
    EXPECT_TRUE(put && put->status == 200);
    return albumId;
  };
  const std::int32_t zu = makeGroup(zuConfig("Lossless"));
  const std::int32_t convert = makeGroup(kConvertMulti);
  for (const album_case& c : cases) {
    for (const auto& [gapless, oneFile, group] :
         {std::tuple{0, 1, zu}, std::tuple{1, 0, zu}, std::tuple{1, 1, zu}, std::tuple{0, 1, convert}}) {
      const std::string name = std::string("Mixed") + c.name + std::to_string(gapless) + std::to_string(oneFile) +
                               (group == zu ? "Zu" : "Convert");
      SCOPED_TRACE(name);
      const std::string albumId = album(name, c.sources, gapless, oneFile);
      const auto created =
          client.Post("/VES/session/", as({{"albumId", albumId}, {"configGroupId", std::to_string(group)}}), "",
                      "application/json");
      ASSERT_TRUE(created && created->status == 201) << (created ? created->body : "no answer");
      const juce::var state = runCreatedSession(std::stoi(created->body), true);
      EXPECT_EQ(static_cast<int>(state["Status"]), 6) << juce::JSON::toString(state).toStdString();
      EXPECT_EQ(static_cast<int>(state["Error"]), 7);
      EXPECT_EQ(state["ErrorDescr"].toString().toStdString().rfind("Codec Init Error: " + c.named, 0), 0u)
          << state["ErrorDescr"].toString().toStdString();
      EXPECT_EQ(state["OutFileInfo"].size(), 0) << juce::JSON::toString(state).toStdString();
    }
    // An encode per track: each track is an encode of its own rate and layout.
    const std::string perTrack = album(std::string("PerTrack") + c.name, c.sources, 0, 0);
    const auto created = client.Post(
        "/VES/session/", as({{"albumId", perTrack}, {"configGroupId", std::to_string(zu)}}), "", "application/json");
    ASSERT_TRUE(created && created->status == 201) << (created ? created->body : "no answer");
    const juce::var state = runCreatedSession(std::stoi(created->body));
    EXPECT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  }
}

// Lossy Zu of 96 and 192 kHz sources is coded at 48 kHz: real music, a stem
// of its own on each 5.1 channel, LFE included, ends done and decodes at
// 48 kHz to the source's length, each channel holding its own source
// channel (resampled to 48 kHz by sox) at its level.
TEST_F(EncodeMatrix, LossyAtHighRatesCodesEveryChannelAt48kHz) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  for (const int rate : {96000, 192000}) {
    const std::string name = "LossyHighRate" + std::to_string(rate);
    SCOPED_TRACE(name);
    const std::string input = inputPath(name + ".wav");
    ASSERT_TRUE(sox::write_wav(input, 6, 50.0, 1.0, static_cast<std::uint32_t>(rate), 24));
    const std::string at48 = inputPath(name + "_at48k.wav");
    ASSERT_EQ(toolOutput({"sh", "-c", "sox \"$0\" -b 24 \"$1\" rate -v 48000 2>/dev/null && echo ok", input, at48}),
              "ok");
    const std::int32_t source = makeSource(name, 7, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(zuConfig("Lossy", "Medium")));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    const auto* mp4 = firstWithExtension(outputs, ".mp4a");
    ASSERT_TRUE(mp4) << "no .mp4a output";
    const std::string decoded = inputPath(name + "_decoded.wav");
    const auto got = decodeZu(mp4->path, decoded);
    const auto want = wavIntegers(at48);
    EXPECT_EQ(soxFacts(decoded).rate, 48000);
    ASSERT_EQ(got.size(), 6u);
    ASSERT_EQ(want.size(), 6u);
    EXPECT_EQ(got[0].size(), soxFacts(input).samples * 48000 / rate);
    EXPECT_EQ(bestMatches(got, want), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const auto levelDb = [](const std::vector<std::int32_t>& v) {
      double energy = 0;
      for (const auto x : v) energy += static_cast<double>(x) * x;
      return 10.0 * std::log10(energy / static_cast<double>(std::max<std::size_t>(v.size(), 1)) + 1e-9);
    };
    for (std::size_t c = 0; c < 6; ++c)
      if (c != 3) EXPECT_NEAR(levelDb(got[c]), levelDb(want[c]), 1.0) << "channel " << c;  // LFE: band-limited
  }
}

// Zu lossless albums of real music at 96 kHz through the service's own
// document (whose scalable set splits the rate into two bands), a stem of
// its own on every channel: an album in one file holds its tracks back to
// back, the last to its last sample; a gapless album with a file per track
// holds each track in its own file, from its first sample to its last. The
// encoder's units lag its
// input by its latency: a track's end once opened the next track's file,
// and the last track's end was never drained.
TEST_F(EncodeMatrix, ZuAlbumsDecodeEveryTrackToItsLastSample) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  constexpr int kRate = 96000;
  // The second a whole number of frames (its last samples are rebuilt from
  // a block after it), the others not; each longer than the encoder's
  // latency.
  const std::vector<std::uint64_t> lengths = {30011, 20480, 25037};
  struct layout_case {
    int channels;
    int layout;
  };
  for (const layout_case bed : {layout_case{2, 1}, layout_case{6, 7}}) {
    std::vector<std::int32_t> sources;
    std::vector<std::vector<std::vector<std::int32_t>>> tracks;
    for (std::size_t t = 0; t < lengths.size(); ++t) {
      const std::string name = "AlbumTrack" + std::to_string(bed.channels) + "_" + std::to_string(t);
      const std::string input = inputPath(name + ".wav");
      ASSERT_TRUE(sox::write_wav(input, static_cast<std::uint32_t>(bed.channels), 40.0 + 7.0 * static_cast<double>(t),
                                 0.5, kRate, 24, lengths[t]));
      tracks.push_back(wavIntegers(input));
      ASSERT_EQ(tracks.back().size(), static_cast<std::size_t>(bed.channels));
      ASSERT_EQ(tracks.back()[0].size(), lengths[t]);
      sources.push_back(makeSource(name, bed.layout, {{input, "multi_wav", ""}}));
      ASSERT_GT(sources.back(), 0);
    }
    for (const bool oneFile : {true, false}) {
      const std::string name = std::string(oneFile ? "OneFileAlbum" : "GaplessAlbum") + std::to_string(bed.channels);
      SCOPED_TRACE(name);
      const juce::var state = runAlbumSession(name, sources, oneFile, makeGroup(zuConfig("Lossless")));
      ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
      expectAlbumTracks(state, tracks, oneFile, inputPath(name + "_decoded"));
      if (oneFile) EXPECT_EQ(soxFacts(inputPath(name + "_decoded.wav")).rate, kRate);
    }
  }
}

// A Zu config whose "OutFileType" names no file ("exe", with an "EncType"
// the encoder does not know) is stored as given; its start is refused with
// the key and the value named, in the answer and in the session's error
// text, as the codec set-up's error (7), never a writer's.
TEST_F(EncodeMatrix, AConfigValueThatGivesNoOutputIsNamedAtTheStart) {
  const std::int32_t source = makeSource("NoOutput", 7, {{wav(6), "multi_wav", ""}});
  ASSERT_GT(source, 0);
  const std::int32_t group =
      makeGroup(R"({"Config":{"Name":"Exe","Enc_type":"Vimo-Zu"},"Enc_ZU":{"EncType":"Ultra","OutFileType":"exe"}})");
  const auto config = service_->server().configs.getConfigGroup(group, 0)->getConfig(1);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->zuSettings.getOutFileType(), "exe");
  auto client = service_->client();
  const auto created =
      client.Post("/VES/session/", as({{"sourceId", std::to_string(source)}, {"configGroupId", std::to_string(group)}}),
                  "", "application/json");
  ASSERT_TRUE(created && created->status == 201);
  const std::string id = created->body.substr(0, created->body.find('\n'));
  const auto started = client.Post("/VES/session/encoding/", as({{"sessionId", id}}), "", "application/json");
  ASSERT_TRUE(started);
  const std::string named =
      R"("OutFileType" "exe" of config 1 gives no output file (it takes "mp4a", "mp4", "v3ds", "HLS" or "frag"))";
  EXPECT_EQ(started->status, 401);
  EXPECT_EQ(started->body, "encoding parameter error: " + named + "\n");
  const juce::var state = sessionState(std::stoi(id));
  EXPECT_EQ(static_cast<int>(state["Status"]), 6);
  EXPECT_EQ(static_cast<int>(state["Error"]), 7);
  EXPECT_EQ(state["ErrorDescr"].toString().toStdString(), "Codec Init Error: " + named);
}

// One song of real music (a stem of its own on every channel, 44.1 kHz)
// cut inside it into two tracks of one album, encoded Zu lossless into one
// file, gapless or not, without asked silences and with them: the decoded
// file is track 1, its silence, track 2 and its silence, sample for sample
// and channel by channel, to the last sample; it is the one output listed,
// and it is on disk. Once a gapless album in one file listed a file per
// track, the second never written, and every album in one file held the
// padding of track 1's last frame (717 zeros here) between the tracks.
TEST_F(EncodeMatrix, AnAlbumInOneFileCutInsideASongIsItsTracksBackToBack) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  constexpr int kRate = 44100;
  // The cut at 0.75 s (frame 18 of a second's 24 in the track list's time
  // codes): 33,075 samples, 307 into a frame of 1,024; a silence of 0.25 s
  // is 11,025 samples.
  constexpr std::size_t kCutSamples = 33075;
  constexpr std::size_t kSongSamples = 2 * kCutSamples;
  const std::string input = inputPath("CutSong.wav");
  ASSERT_TRUE(sox::write_wav(input, 6, 31.0, 2.0, kRate, 24, kSongSamples));
  const auto song = wavIntegers(input);
  ASSERT_EQ(song.size(), 6u);
  ASSERT_EQ(song[0].size(), kSongSamples);
  const std::int32_t source = makeSource("CutSong", 7, {{input, "multi_wav", ""}});
  ASSERT_GT(source, 0);
  const std::int32_t group = makeGroup(zuConfig("Lossless"));
  auto client = service_->client();
  for (const bool gapless : {true, false}) {
    for (const double silence : {0.0, 0.25}) {
      const std::string name =
          std::string(gapless ? "GaplessCut" : "OneFileCut") + (silence > 0.0 ? "Silence" : "NoSilence");
      SCOPED_TRACE(name);
      // An album of tracks cut from their source: its two tracks and their
      // silences, then the cuts from an uploaded marker list.
      const auto made = client.Post("/VES/album/", as({{"albumname", name}, {"albumtype", "1"}}), "", "text/plain");
      ASSERT_TRUE(made && made->status == 201) << (made ? made->body : "no answer");
      const std::string albumId = made->get_header_value("albumId");
      std::string body =
          R"({"Name":")" + name + R"(","Gapless":)" + (gapless ? "1" : "0") + R"(,"Output2SameFile":1,"sources":[)";
      for (int t = 0; t < 2; ++t)
        body += (t == 0 ? "" : ",") + std::string(R"({"SourceId":)") + std::to_string(source) + R"(,"TrackNr":)" +
                std::to_string(t + 1) + R"(,"TrackName":"track)" + std::to_string(t + 1) + R"(","Silence":)" +
                std::to_string(silence) + "}";
      body += "]}";
      const auto put = client.Put("/VES/album/", as({{"albumId", albumId}}), body, "text/plain");
      ASSERT_TRUE(put && put->status == 200) << (put ? put->body : "no answer");
      const std::string markers =
          "TRACK NAME,START,END\ntrack1,00:00:00:00,00:00:00:18\ntrack2,00:00:00:18,00:00:01:12\n";
      const auto listed = client.Post(
          "/VES/album/infile", as({{"albumId", albumId}, {"ftype", "toc"}, {"extension", "csv"}}), markers, "text/csv");
      ASSERT_TRUE(listed && listed->status == 200) << (listed ? listed->body : "no answer");
      const auto created =
          client.Post("/VES/session/", as({{"albumId", albumId}, {"configGroupId", std::to_string(group)}}), "",
                      "application/json");
      ASSERT_TRUE(created && created->status == 201) << (created ? created->body : "no answer");
      const juce::var state = runCreatedSession(std::stoi(created->body));
      ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();

      const auto outputs = outputsOf(state);
      ASSERT_EQ(outputs.size(), 1u) << juce::JSON::toString(state).toStdString();
      ASSERT_EQ(extensionOf(outputs[0].path), ".mp4a");
      ASSERT_TRUE(fs::exists(outputs[0].path));
      ASSERT_FALSE(outputs[0].bytes.empty());

      const auto gap = static_cast<std::size_t>(silence * kRate);
      std::vector<std::vector<std::int32_t>> want(song.size());
      for (std::size_t c = 0; c < song.size(); ++c) {
        want[c].assign(song[c].begin(), song[c].begin() + kCutSamples);
        want[c].resize(want[c].size() + gap, 0);
        want[c].insert(want[c].end(), song[c].begin() + kCutSamples, song[c].end());
        want[c].resize(want[c].size() + gap, 0);
      }
      const auto decoded = decodeZu(outputs[0].path, inputPath(name + "_decoded.wav"));
      expectSameSamples(decoded, want);
      // A stem of its own on every channel: each decoded channel is its own
      // source channel and no other.
      for (std::size_t c = 0; c < decoded.size(); ++c)
        for (std::size_t k = 0; k < want.size(); ++k)
          if (k != c) EXPECT_NE(decoded[c], want[k]) << "channel " << c << " holds source channel " << k;
      EXPECT_EQ(soxFacts(inputPath(name + "_decoded.wav")).rate, kRate);
    }
  }
}

// 16-bit masters above 48 kHz through the service's defaults: real music (a
// stem per channel), stereo and 5.1, at 88.2, 96, 176.4 and 192 kHz, decodes
// back bit for bit to its last sample, and its Zu lossless file, against
// the same WAV coded by flac -8, costs at most 0.4 x flac -8 more than the
// 44.1 kHz encode of the same music does (stereo about 1.0 x there and 1.2
// to 1.3 x above 48 kHz, 5.1 about 1.15 x and 1.45 x: the scalable set's
// split into bands costs that much beyond a plain encode). Stereo bands
// coded at 24 bits cost 2.5 to 3.4 x.
TEST_F(EncodeMatrix, SixteenBitMastersAtHighRatesAreExactAndCostLittleMoreThanAt44k) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  struct bed_case {
    int channels;
    int layout;
  };
  for (const bed_case bed : {bed_case{2, 1}, bed_case{6, 7}}) {
    double base = 0.0;  // the ratio at 44.1 kHz, which comes first
    for (const int rate : {44100, 88200, 96000, 176400, 192000}) {
      const std::string name = "Sixteen" + std::to_string(bed.channels) + "_" + std::to_string(rate);
      SCOPED_TRACE(name);
      const std::uint64_t frames = static_cast<std::uint64_t>(rate) * 3 / 2 / 1024 * 1024 - 40;
      const std::string input = inputPath(name + ".wav");
      ASSERT_TRUE(sox::write_wav(input, static_cast<std::uint32_t>(bed.channels), 70.0, 1.6,
                                 static_cast<std::uint32_t>(rate), 16, frames));
      const std::string mp4 = losslessZuFile(name, bed.layout, input);
      ASSERT_FALSE(mp4.empty());
      const auto want = wavIntegers(input);
      ASSERT_EQ(want.size(), static_cast<std::size_t>(bed.channels));
      ASSERT_EQ(want[0].size(), frames);
      expectSameSamples(decodeZu(mp4, inputPath(name + "_decoded.wav")), want);

      const std::string flac = inputPath(name + ".flac");
      ASSERT_TRUE(toolOutput({"sh", "-c", "flac -s -f -8 --channel-map=none -o \"$1\" \"$0\" 2>/dev/null && echo ok",
                              input, flac}) == "ok");
      const auto bytes = fs::file_size(mp4), flacBytes = fs::file_size(flac);
      const double ratio = static_cast<double>(bytes) / static_cast<double>(flacBytes);
      if (rate == 44100) base = ratio;
      EXPECT_LE(ratio, base + 0.4) << bytes << " bytes against flac -8's " << flacBytes << ", " << base
                                   << " x flac -8 at 44.1 kHz";
      if (rate != 96000) continue;
      // Normalised to the loudness target, the session scales the samples,
      // which then are no 16-bit material: the encode is not told they are
      // (it would refuse them) and ends done, each channel its source's,
      // scaled.
      const std::string scaled = losslessZuFile(name + "Track", bed.layout, input, R"({"LdsMaxILmode":"Track"})");
      ASSERT_FALSE(scaled.empty());
      const auto got = decodeZu(scaled, inputPath(name + "_track.wav"));
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t c = 0; c < want.size(); ++c) {
        EXPECT_GT(shareOf(got[c], want[c]), 0.1) << "channel " << c;
        EXPECT_NE(got[c], want[c]) << "channel " << c << " was not scaled";
      }
    }
  }
}

// An ADM bed channel that would sound on no speaker (a name no table knows,
// no speaker label) fails its medium at intake with a reason naming the
// channel, and no session of the source ends "OK" without it; the same bed
// whose channel carries its speaker label encodes every channel.
TEST_F(EncodeMatrix, AnAdmBedChannelOfNoSpeakerFailsItsMediumNamingIt) {
  std::vector<std::string> names(5);
  names.emplace_back("Mystery");
  adm_bed_road road{.name = "AdmBedOfAnUnknownChannel",
                    .speakers = kAdm51,
                    .object = false,
                    .layout = 7,
                    .firstChannel = 1101,
                    .fileNames = names};
  const std::string path = inputPath(std::string(road.name) + ".wav");
  AdmBedRoads::writeBedFile(path, road);
  const std::int32_t source = makeSource(road.name, -1, {{path, "ADM", ""}}, false);
  ASSERT_GT(source, 0);
  juce::var media;
  for (int i = 0; i < 2000; ++i) {
    media = sourceState(source)["Media"][0];
    if (static_cast<int>(media["Status"]) == 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(static_cast<int>(media["Status"]), 4) << juce::JSON::toString(media).toStdString();
  EXPECT_EQ(media["FailureReason"].toString().toStdString(),
            "ADM bed channel 6 \"Mystery\" names no speaker the service knows (by its name or its speaker label)");
  const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")), true);
  EXPECT_NE(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();

  road.name = "AdmBedOfALabelledChannel";
  road.labels = {"", "", "", "", "", "M-110"};
  const std::string labelled = inputPath(std::string(road.name) + ".wav");
  const auto tracks = AdmBedRoads::writeBedFile(labelled, road);
  const std::int32_t taken = makeSource(road.name, -1, {{labelled, "ADM", ""}});
  ASSERT_GT(taken, 0);
  expectZuLosslessCarries(runSession(taken, makeGroup(zuConfig("Lossless"))), {"L", "R", "C", "LFE", "Ls", "Rs"},
                          tracks, inputPath(std::string(road.name) + "_decoded.wav"));
}

// A 5.1 bed that names the common pack and track formats (AP_00010003,
// AT_0001000k_01) and writes none of them out: the service's own common
// definitions describe it, so it is taken in as six channels and every
// channel reaches its speaker exactly.
TEST_F(EncodeMatrix, AnAdmBedOfCommonDefinitionsPlaysOnItsSpeakers) {
  adm_bed_road road{.name = "AdmBedOfCommonDefinitions",
                    .speakers = kAdm51,
                    .object = false,
                    .layout = 7,
                    .packId = "AP_00010003",
                    .firstChannel = 1};
  const auto tracks = static_cast<std::uint32_t>(road.speakers.size());
  const auto tone = [](std::uint32_t t, std::uint64_t i) {
    const double x =
        (0.1 + 0.03 * t) * std::sin(2.0 * 3.141592653589793 * (200.0 + 110.0 * t) * static_cast<double>(i) / 48000.0);
    return static_cast<float>(std::round(x * 8388608.0) / 8388608.0);
  };
  auto document = adm_testing::directSpeakersBed(road.speakers, false, 48000, 24, road.packId, road.firstChannel);
  document.packFormats.clear();
  document.channelFormats.clear();
  document.streamFormats.clear();
  document.trackFormats.clear();
  const std::string path = inputPath(std::string(road.name) + ".wav");
  ASSERT_TRUE(adm_testing::writeAdmFileOf(path, document, tracks, kFrames, tone));
  std::vector<std::vector<std::int32_t>> samples(tracks, std::vector<std::int32_t>(kFrames));
  for (std::uint32_t t = 0; t < tracks; ++t)
    for (int i = 0; i < kFrames; ++i)
      samples[t][static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
          std::lround(static_cast<double>(tone(t, static_cast<std::uint64_t>(i))) * 8388608.0));
  const std::int32_t source = makeSource(road.name, -1, {{path, "ADM", ""}});
  ASSERT_GT(source, 0);
  const juce::var media = sourceState(source)["Media"][0];
  EXPECT_EQ(media["Files"][0]["NrChannels"].toString(), "6") << juce::JSON::toString(media).toStdString();
  expectZuLosslessCarries(runSession(source, makeGroup(zuConfig("Lossless"))), {"L", "R", "C", "LFE", "Ls", "Rs"},
                          samples, inputPath(std::string(road.name) + "_decoded.wav"));
}

// An ADM render of a bed and an object that sum beyond full scale: the
// samples the writer caps are counted in the session's clip count and warned
// of; the same mix at a third of the level counts none.
TEST_F(EncodeMatrix, AnAdmRenderBeyondFullScaleCountsItsClipsAndWarns) {
  const char* warning =
      "ADM render clipped: bed and objects summed beyond full scale, capped there in the written files";
  for (const double level : {0.9, 0.3}) {
    SCOPED_TRACE(level);
    const auto tone = [level](std::uint32_t, std::uint64_t i) {
      const double x = level * std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / 48000.0);
      return static_cast<float>(std::round(x * 8388608.0) / 8388608.0);
    };
    const std::string name = level > 0.5 ? "AdmRenderLoud" : "AdmRenderQuiet";
    const std::string path = inputPath(name + ".wav");
    ASSERT_TRUE(adm_testing::writeAdmFileOf(path, adm_testing::directSpeakersBed({"FrontLeft", "FrontRight"}, true), 3,
                                            kFrames, tone));
    const std::int32_t source = makeSource(name, -1, {{path, "ADM", ""}});
    ASSERT_GT(source, 0);
    const juce::var state = runSession(source, makeGroup(kConvertMulti));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    const auto* out = firstWithExtension(outputs, ".wav");
    ASSERT_TRUE(out);
    std::int64_t atFullScale = 0;
    for (const auto& channel : wavIntegers(out->path))
      for (const std::int32_t v : channel) atFullScale += v >= 8388607 || v <= -8388608;
    const auto session = asEncSession(service_->server().getSession(static_cast<int>(state["Id"])));
    ASSERT_TRUE(session);
    std::int64_t clipped = 0;
    {
      std::lock_guard<std::mutex> guard(session->mLock);  // taken by the encoding thread when it ended
      clipped = session->mRun.inputStage().clipCount;
    }
    if (level > 0.5) {
      EXPECT_GT(clipped, 0);
      EXPECT_LE(clipped, atFullScale);
      EXPECT_TRUE(hasClipWarning(state, warning, clipped)) << juce::JSON::toString(state["Warnings"]).toStdString();
    } else {
      EXPECT_EQ(clipped, 0);
      EXPECT_EQ(atFullScale, 0);
      EXPECT_FALSE(hasClipWarning(state, warning, -1));
    }
  }
}

// What a user sees of a source file that holds less than its header claims:
// its medium refused at the intake with the reason (state 4, no loudness
// said to be measured), and every session of it refused at its start with
// that reason and no output. A 5.1 WAV cut at half its size; FLACs cut to
// a third, with 64 KiB overwritten, claiming 8 channels for stereo frames,
// claiming 2^36 - 1 samples for real frames. Once the WAV was encoded to
// its half and said "OK", and each FLAC was taken and its sessions failed
// with "Source Is Missing File(s)", the reason only in the log.
TEST_F(EncodeMatrix, FilesHoldingLessThanTheyClaimAreRefusedAtTheirIntake) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::string whole = inputPath("claims_whole.wav");
  ASSERT_TRUE(sox::write_wav(whole, 6, 30.0, 8.0, 48000, 24));
  const std::string stereo = inputPath("claims_stereo.wav");
  ASSERT_TRUE(sox::write_wav(stereo, 2, 30.0, 8.0, 48000, 24));
  const std::string cutWav = inputPath("cut_half.wav");
  fs::copy_file(whole, cutWav, fs::copy_options::overwrite_existing);
  fs::resize_file(cutWav, fs::file_size(whole) / 2);

  const auto flacWith = [](const std::string& from, const std::string& name,
                           const std::function<void(std::string&)>& change) {
    const std::string path = inputPath(name);
    std::string bytes = flacOf(from, path) ? fileBytes(path) : std::string();
    // The changes write into STREAMINFO: a FLAC that was not written fails the
    // test here instead of being written past its end.
    if (bytes.size() < 64) {
      ADD_FAILURE() << "flac did not write " << path;
      return path;
    }
    change(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  };
  // STREAMINFO (after "fLaC" and its block header): the channel count at
  // byte 20, the 36-bit sample count in bytes 21 to 25.
  const std::vector<std::string> flacs = {
      flacWith(whole, "cut_third.flac", [](std::string& b) { b.resize(b.size() / 3); }),
      flacWith(whole, "overwritten.flac",
               [](std::string& b) {
                 for (std::size_t i = b.size() / 3; i < b.size() / 3 + 65536; ++i) b[i] = static_cast<char>(i * 13);
               }),
      flacWith(stereo, "claims_8.flac", [](std::string& b) { b[20] = static_cast<char>((b[20] & 0xF1) | (7 << 1)); }),
      flacWith(whole, "claims_2_36.flac",
               [](std::string& b) {
                 b[21] = static_cast<char>(b[21] | 0x0F);
                 for (int i = 22; i < 26; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(0xFF);
               }),
  };
  struct refused {
    std::string path;
    std::string fileType;
    int layout;
    std::string reason;  // its start
  };
  std::vector<refused> cases = {
      {cutWav, "multi_wav", 7, "WAV file is cut short: its header claims 384000 sample frames, the file holds "}};
  for (const auto& flac : flacs)
    cases.push_back({flac, "FLAC", flac.find("claims_8") != std::string::npos ? 1 : 7,
                     "FLAC file does not hold what its header claims: "});
  const std::int32_t group = makeGroup(zuConfig("Lossless"));
  for (const refused& c : cases) {
    SCOPED_TRACE(c.path);
    const std::int32_t source = makeSource("Refused", c.layout, {{c.path, c.fileType, ""}}, false);
    ASSERT_GT(source, 0);
    const juce::var media = sourceState(source)["Media"][0];
    EXPECT_EQ(static_cast<int>(media["Status"]), 4) << juce::JSON::toString(media).toStdString();
    const std::string reason = media["FailureReason"].toString().toStdString();
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    EXPECT_EQ(static_cast<int>(sourceState(source)["Programs"][0]["Loudness"]["LoudnessValid"]), 0);
    const juce::var state = runSession(source, group, true);
    EXPECT_EQ(static_cast<int>(state["Status"]), 6) << juce::JSON::toString(state).toStdString();
    EXPECT_EQ(static_cast<int>(state["Error"]), 5);
    EXPECT_EQ(state["ErrorDescr"].toString().toStdString(), "Source Is Missing File(s): " + reason);
    EXPECT_EQ(state["OutFileInfo"].size(), 0);
  }
}

// A session that met a read error of its source file `stored`: failed with
// error 11, which samples of which file could not be read, no output listed.
void expectReadErrorOf(const juce::var& state, const std::string& stored) {
  EXPECT_EQ(static_cast<int>(state["Status"]), 6) << juce::JSON::toString(state).toStdString();
  EXPECT_EQ(static_cast<int>(state["Error"]), 11);
  const std::string said = state["ErrorDescr"].toString().toStdString();
  EXPECT_EQ(said.rfind("Read error: samples ", 0), 0u) << said;
  EXPECT_NE(said.find(" of " + fs::path(stored).filename().string() + " cannot be read"), std::string::npos) << said;
  EXPECT_EQ(state["OutFileInfo"].size(), 0);
}

// A FLAC that decoded whole at its intake and is damaged after it (64 KiB
// overwritten in place): the session that meets the damage fails with
// error 11 and says which samples of which file cannot be read, in the
// earlier codec's own input loudness pass as in a Zu encode's frames, and
// lists no output. Once the loudness pass said error 5 ("Source Is Missing
// File(s)"), the reason only in the log.
TEST_F(EncodeMatrix, AFlacDamagedAfterItsIntakeFailsItsSessionsWithTheReadError) {
  const std::string flac = inputPath("damaged_later.flac");
  ASSERT_TRUE(flacOf(wav(6), flac));
  const std::int32_t source = makeSource("DamagedLater", 7, {{flac, "FLAC", ""}});
  ASSERT_GT(source, 0);
  ASSERT_EQ(static_cast<int>(sourceState(source)["Media"][0]["Status"]), 2);
  const std::string stored = sourceState(source)["Media"][0]["Files"][0]["Path"].toString().toStdString();
  std::string bytes = fileBytes(stored);
  ASSERT_GT(bytes.size(), 3u * 65536u);
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 65536; ++i) bytes[i] = static_cast<char>(i * 13);
  std::ofstream(stored, std::ios::binary | std::ios::trunc) << bytes;
  for (const std::string& config : {vimoCodecConfig("multi channel WAV", false), zuConfig("Lossless")}) {
    SCOPED_TRACE(config);
    const juce::var state = runSession(source, makeGroup(config));
    expectReadErrorOf(state, stored);
  }
}

// A source WAV cut to a tenth while its session reads it (the session
// paused in its frames, the file cut, the session resumed): the session
// fails with error 11 and what could not be read, and lists no output; a
// Convert and a Zu lossless session alike. Once the reader read silence from
// the cut on and the session ended "OK".
TEST_F(EncodeMatrix, ASourceCutWhileItsSessionRunsFailsTheSession) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::string input = inputPath("shrinks.wav");
  // Two minutes, so that the pause below comes while the frames run even
  // when a loaded machine delays the polls.
  ASSERT_TRUE(sox::write_wav(input, 6, 30.0, 120.0, 48000, 24));
  for (const std::string& config : {kConvertMulti, zuConfig("Lossless")}) {
    SCOPED_TRACE(config);
    const std::int32_t source = makeSource("Shrinks", 7, {{input, "multi_wav", ""}});
    ASSERT_GT(source, 0);
    const std::string stored = sourceState(source)["Media"][0]["Files"][0]["Path"].toString().toStdString();
    auto client = service_->client();
    const auto created =
        client.Post("/VES/session/",
                    as({{"sourceId", std::to_string(source)}, {"configGroupId", std::to_string(makeGroup(config))}}),
                    "", "application/json");
    ASSERT_TRUE(created && created->status == 201);
    const std::string id = created->body.substr(0, created->body.find('\n'));
    ASSERT_EQ(client.Post("/VES/session/encoding/", as({{"sessionId", id}}), "", "application/json")->status, 200);
    // Its frames have begun (the loudness was measured at the intake): the
    // reader is open. Paused there, the file is cut under it.
    juce::var state;
    for (int i = 0; i < 60000; ++i) {
      state = sessionState(std::stoi(id));
      if (static_cast<double>(state["Progress"]) > 26.0 || static_cast<int>(state["Status"]) >= 5) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(client.Put("/VES/session/encoding/", as({{"sessionId", id}}), "", "application/json")->status, 200);
    for (int i = 0; i < 60000; ++i) {
      state = sessionState(std::stoi(id));
      if (static_cast<int>(state["Status"]) >= 4) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(static_cast<int>(state["Status"]), 4) << "the session ended before it was paused";
    fs::resize_file(stored, fs::file_size(stored) / 10);
    state = runCreatedSession(std::stoi(id));
    expectReadErrorOf(state, stored);
  }
}

// Files the service cannot take as the medium they were sent for say why at
// their intake, and every session of them is refused at its start with that
// reason: a mono WAV sent as a multichannel WAV does not fit (3), a real Ogg
// file (a packaged song) sent as a multichannel WAV is refused (4) and stays
// a multichannel WAV medium. Once the mono WAV gave state 3 and its sessions
// error 5 with no reason, and the Ogg file became a "video" medium.
TEST_F(EncodeMatrix, FilesSentAsAnotherMediumSayWhyAtTheirIntake) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::string mono = inputPath("sent_mono.wav");
  writeDistinctWav(mono, 1, kFrames);
  const std::string ogg = inputPath("sent_song.ogg");
  fs::copy_file("/usr/share/games/fretsonfire/data/songs/muldjord/chaos_god/song.ogg", ogg,
                fs::copy_options::overwrite_existing);
  struct sent {
    std::string path;
    int status;
    std::string reason;
  };
  const std::int32_t group = makeGroup(kConvertMulti);
  for (const sent& c :
       {sent{mono, 3, "the file has one channel; a medium of type \"multi_wav\" takes a file of several channels"},
        sent{ogg, 4,
             "not a WAV or FLAC file the service can read: an Ogg stream (Ogg FLAC or Vorbis); the service reads "
             "native FLAC files and WAV files"}}) {
    SCOPED_TRACE(c.path);
    const std::int32_t source = makeSource("SentAsMulti", -1, {{c.path, "multi_wav", ""}}, false);
    ASSERT_GT(source, 0);
    const juce::var media = sourceState(source)["Media"][0];
    EXPECT_EQ(static_cast<int>(media["Status"]), c.status) << juce::JSON::toString(media).toStdString();
    EXPECT_EQ(media["FailureReason"].toString().toStdString(), c.reason);
    EXPECT_EQ(media["FileType"].toString(), "multi_wav");
    const juce::var state = runSession(source, group, true);
    EXPECT_EQ(static_cast<int>(state["Status"]), 6) << juce::JSON::toString(state).toStdString();
    EXPECT_EQ(static_cast<int>(state["Error"]), 5);
    EXPECT_EQ(state["ErrorDescr"].toString().toStdString(), "Source Is Missing File(s): " + c.reason);
    EXPECT_EQ(state["OutFileInfo"].size(), 0);
  }
}

// An ADM file in a 64-bit container (its sizes in a ds64 chunk, as a
// writer puts them beyond 4 GiB) is taken in whole, and refused at its
// intake with the reason when it is cut short: in its audio (its track
// table and text before the audio), or after the audio, taking the track
// table and text with it. Every session of a refused one is refused at its
// start with the reason. Once the first was only "audio file cannot be
// read", and the second, as RF64, was taken as a plain multichannel WAV
// without its objects.
TEST_F(EncodeMatrix, A64BitAdmFileCutShortIsRefusedAtItsIntake) {
  const std::string written = inputPath("adm_riff.wav");
  ASSERT_TRUE(adm_testing::writeAdmFile(written, adm_testing::stereoBedAndCommentary(), 4, kFrames));
  const std::string riff = fileBytes(written);
  const std::string tablesFirst = adm_testing::as64BitFile(riff, "BW64", true);
  const std::string tablesLast = adm_testing::as64BitFile(riff, "RF64", false);
  const std::string audioHeader("data\xFF\xFF\xFF\xFF", 8);
  const std::size_t audioBytes = static_cast<std::size_t>(kFrames) * 4 * 3;
  const std::size_t halfAudio = tablesFirst.find(audioHeader) + 8 + audioBytes / 2;
  const std::size_t audioEnd = tablesLast.find(audioHeader) + 8 + audioBytes;
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;  // its start; "" for a file taken in
  } rows[] = {
      {"adm_whole_bw64.wav", tablesFirst, ""},
      {"adm_half_bw64.wav", tablesFirst.substr(0, halfAudio),
       "BW64 file is cut short: its header claims " + std::to_string(kFrames) + " sample frames, the file holds " +
           std::to_string(kFrames / 2)},
      {"adm_tables_lost_rf64.wav", tablesLast.substr(0, audioEnd),
       "RF64 file is cut short: its ds64 chunk claims " + std::to_string(tablesLast.size()) +
           " bytes, the file holds " + std::to_string(audioEnd)},
  };
  const std::int32_t group = makeGroup(zuConfig("Lossless"));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = inputPath(r.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << r.bytes;
    const std::int32_t source = makeSource("Adm64", -1, {{path, "ADM", ""}}, r.reason.empty());
    ASSERT_GT(source, 0);
    const juce::var media = sourceState(source)["Media"][0];
    if (r.reason.empty()) {
      EXPECT_EQ(static_cast<int>(media["Status"]), 2) << juce::JSON::toString(media).toStdString();
      EXPECT_EQ(media["FileType"].toString(), "ADM");
      EXPECT_EQ(static_cast<int>(runSession(source, group)["Status"]), 5);
      continue;
    }
    EXPECT_EQ(static_cast<int>(media["Status"]), 4) << juce::JSON::toString(media).toStdString();
    const std::string reason = media["FailureReason"].toString().toStdString();
    EXPECT_EQ(reason.rfind(r.reason, 0), 0u) << reason;
    const juce::var state = runSession(source, group, true);
    EXPECT_EQ(static_cast<int>(state["Status"]), 6) << juce::JSON::toString(state).toStdString();
    EXPECT_EQ(static_cast<int>(state["Error"]), 5);
    EXPECT_EQ(state["ErrorDescr"].toString().toStdString(), "Source Is Missing File(s): " + reason);
    EXPECT_EQ(state["OutFileInfo"].size(), 0);
  }
}

// A song cut into an album's two tracks by the starts and durations of the
// track list the album's PUT sends (an album of tracks cut from their
// sources): in one file the decoded album is the song, sample for sample,
// and with a file per track each file is its half. Once the PUT dropped the
// durations and each track ran from its start to the song's end.
TEST_F(EncodeMatrix, AnAlbumCutByTheDurationsItsTrackListGivesIsCutThere) {
  namespace sox = vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  constexpr int kRate = 44100;
  constexpr std::size_t kCutSamples = 33075;  // 0.75 s, 307 samples into a frame
  const std::string input = inputPath("PutCutSong.wav");
  ASSERT_TRUE(sox::write_wav(input, 6, 47.0, 2.0, kRate, 24, 2 * kCutSamples));
  const auto song = wavIntegers(input);
  ASSERT_EQ(song.size(), 6u);
  const std::int32_t source = makeSource("PutCutSong", 7, {{input, "multi_wav", ""}});
  ASSERT_GT(source, 0);
  const std::int32_t group = makeGroup(zuConfig("Lossless"));
  auto client = service_->client();
  for (const bool oneFile : {true, false}) {
    const std::string name = oneFile ? "PutCutOneFile" : "PutCutPerTrack";
    SCOPED_TRACE(name);
    const auto made = client.Post("/VES/album/", as({{"albumname", name}, {"albumtype", "1"}}), "", "text/plain");
    ASSERT_TRUE(made && made->status == 201) << (made ? made->body : "no answer");
    const std::string albumId = made->get_header_value("albumId");
    std::string body =
        R"({"Name":")" + name + R"(","Gapless":1,"Output2SameFile":)" + (oneFile ? "1" : "0") + R"(,"sources":[)";
    for (int t = 0; t < 2; ++t)
      body += (t == 0 ? "" : ",") + std::string(R"({"SourceId":)") + std::to_string(source) + R"(,"TrackNr":)" +
              std::to_string(t + 1) + R"(,"Start":)" + (t == 0 ? "0" : "0.75") + R"(,"Dur":0.75})";
    body += "]}";
    const auto put = client.Put("/VES/album/", as({{"albumId", albumId}}), body, "text/plain");
    ASSERT_TRUE(put && put->status == 200) << (put ? put->body : "no answer");
    const auto created = client.Post(
        "/VES/session/", as({{"albumId", albumId}, {"configGroupId", std::to_string(group)}}), "", "application/json");
    ASSERT_TRUE(created && created->status == 201) << (created ? created->body : "no answer");
    const juce::var state = runCreatedSession(std::stoi(created->body));
    ASSERT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
    const auto outputs = outputsOf(state);
    ASSERT_EQ(outputs.size(), oneFile ? 1u : 2u) << juce::JSON::toString(state).toStdString();
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      SCOPED_TRACE(o);
      ASSERT_EQ(extensionOf(outputs[o].path), ".mp4a");
      // The part of the song this output holds.
      const std::size_t from = oneFile ? 0 : o * kCutSamples;
      const std::size_t to = oneFile ? 2 * kCutSamples : from + kCutSamples;
      std::vector<std::vector<std::int32_t>> want(song.size());
      for (std::size_t c = 0; c < song.size(); ++c) want[c].assign(song[c].begin() + from, song[c].begin() + to);
      const auto decoded = decodeZu(outputs[o].path, inputPath(name + std::to_string(o) + "_decoded.wav"));
      expectSameSamples(decoded, want);
      for (std::size_t c = 0; c < decoded.size(); ++c)
        for (std::size_t k = 0; k < want.size(); ++k)
          if (k != c) EXPECT_NE(decoded[c], want[k]) << "channel " << c << " holds source channel " << k;
    }
  }
}

// The samples of file track `track` of trackNoise files, as 24-bit integers.
std::vector<std::int32_t> noiseTrack(std::uint32_t track, std::uint64_t frames) {
  std::vector<std::int32_t> samples(frames);
  for (std::uint64_t i = 0; i < frames; ++i)
    samples[i] = static_cast<std::int32_t>(std::lround(adm_testing::trackNoise(track, i) * 8388608.0));
  return samples;
}

// The least-squares gain of `track` in `channel` over the samples [begin, end).
double gainOver(const std::vector<std::int32_t>& channel, const std::vector<std::int32_t>& track, std::size_t begin,
                std::size_t end) {
  const auto from = static_cast<std::ptrdiff_t>(std::min(begin, channel.size()));
  const auto to = static_cast<std::ptrdiff_t>(std::min(end, channel.size()));
  return shareOf(std::vector<std::int32_t>(channel.begin() + from, channel.begin() + to),
                 std::vector<std::int32_t>(track.begin() + from, track.begin() + to));
}

// Empty when a step failed.
labelled_channels EncodeMatrix::losslessAdmDecoded(const std::string& name, const std::string& path) {
  const std::string tool = decodeTool();
  if (tool.empty()) return {};
  const std::int32_t source = makeSource(name, -1, {{path, "ADM", ""}});
  EXPECT_GT(source, 0);
  if (source <= 0) return {};
  const juce::var state = runSession(source, makeGroup(zuConfig("Lossless")));
  EXPECT_EQ(static_cast<int>(state["Status"]), 5) << juce::JSON::toString(state).toStdString();
  const auto outputs = outputsOf(state);
  const auto* mp4 = firstWithExtension(outputs, ".mp4a");
  EXPECT_TRUE(mp4) << "no .mp4a output";
  if (mp4 == nullptr) return {};
  labelled_channels decoded = decodeLabelled(tool, mp4->path, inputPath(name + "_decoded.wav"));
  EXPECT_EQ(decoded.samples.size(), decoded.labels.size()) << decoded.said;
  return decoded;
}

// ADM objects play in their own time, as a studio lays them out: each file
// track is heard, second by second, only where and when its objects say.
// A late object is silent before its start and after its duration; a
// block's rtime counts from its object's start; one track heard through two
// objects in turn sounds on each one's speaker in its span only; an object
// without times plays the whole file as such files always did. At 48 kHz
// and at 176.4 kHz, where a time in samples is not one at 48 kHz.
TEST_F(EncodeMatrix, AdmObjectsSoundOnlyInTheirSpanAtTheirPlaceSecondBySecond) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  constexpr std::uint64_t s = 1000000000ull;  // ns
  constexpr std::uint64_t kSeconds = 4;
  for (const std::uint32_t rate : {48000u, 176400u}) {
    SCOPED_TRACE(rate);
    adm::adm_document doc;
    std::vector<adm::chna_entry> chna;
    using adm_testing::directionAt;
    adm_testing::addTrackObject(doc, chna, 1, 0, 2 * s, s, {directionAt(0, 30)}, rate);
    adm_testing::addTrackObject(doc, chna, 2, 1, s, 3 * s, {directionAt(0, 90), directionAt(2 * s, -90)}, rate);
    adm_testing::addTrackObject(doc, chna, 3, 2, 0, 2 * s, {directionAt(0, 0)}, rate);
    adm_testing::addTrackObject(doc, chna, 4, 2, 2 * s, 2 * s, {directionAt(0, -30)}, rate);
    adm_testing::addTrackObject(doc, chna, 5, 3, 0, s, {directionAt(0, 135)}, rate);
    adm_testing::addTrackObject(doc, chna, 6, 4, std::nullopt, std::nullopt, {directionAt(0, -135)}, rate);
    adm_testing::addProgrammeOfAllContents(doc);
    const std::string name = "TimedObjects" + std::to_string(rate);
    const std::string path = inputPath(name + ".wav");
    ASSERT_TRUE(adm_testing::writeAdmFileOf(path, doc, 5, kSeconds * rate, adm_testing::trackNoise, chna, rate));
    const labelled_channels decoded = losslessAdmDecoded(name, path);
    ASSERT_FALSE(decoded.labels.empty());
    ASSERT_EQ(decoded.samples.front().size(), kSeconds * rate);
    // The speaker each track sounds on in each second ("" nowhere).
    const std::vector<std::vector<std::string>> heard = {
        {"", "", "L", ""},         // from 2 s for 1 s
        {"", "Ls", "Ls", "Rs"},    // from 1 s, moving 2 s after its start
        {"C", "C", "R", "R"},      // one track, two objects in turn
        {"Lb", "", "", ""},        // ends after 1 s
        {"Rb", "Rb", "Rb", "Rb"},  // no times
    };
    for (std::uint32_t t = 0; t < heard.size(); ++t) {
      const std::vector<std::int32_t> track = noiseTrack(t, kSeconds * rate);
      for (std::size_t second = 0; second < kSeconds; ++second) {
        for (std::size_t c = 0; c < decoded.samples.size(); ++c) {
          const double expected = decoded.labels[c] == heard[t][second] ? 1.0 : 0.0;
          // A move takes effect at the first block of 1,024 frames after it: within 3 % of a second.
          EXPECT_NEAR(gainOver(decoded.samples[c], track, second * rate, (second + 1) * rate), expected, 0.03)
              << "track " << t + 1 << " second " << second << " in " << decoded.labels[c];
        }
      }
    }
  }
}

// A file of ADM objects alone (no bed: it counts no channel) is encoded at
// its own rate, lasting as long as it does.
TEST_F(EncodeMatrix, AnAdmFileOfObjectsAloneEncodesAtItsRate) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  const struct {
    std::uint32_t rate;
    int objects;
    std::uint64_t frames;
  } rows[] = {{44100, 4, 44100}, {96000, 16, 48000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rate);
    std::vector<adm::chna_entry> chna;
    const adm::adm_document doc = adm_testing::objectsAround(row.objects, row.rate, chna);
    const std::string name = "ObjectsAt" + std::to_string(row.rate);
    const std::string path = inputPath(name + ".wav");
    ASSERT_TRUE(adm_testing::writeAdmFileOf(path, doc, static_cast<std::uint32_t>(row.objects), row.frames,
                                            adm_testing::trackNoise, chna, row.rate));
    const labelled_channels decoded = losslessAdmDecoded(name, path);
    ASSERT_FALSE(decoded.samples.empty());
    const std::string wav = inputPath(name + "_decoded.wav");
    EXPECT_EQ(toolOutput({"sox", "--i", "-r", wav}), std::to_string(row.rate));
    EXPECT_EQ(decoded.samples.front().size(), row.frames);
  }
}

// The common 7.1 and 7.1.4 beds, named by their pack and track format ids
// alone as studio exports write them, each track on its own speaker, sample
// for sample.
TEST_F(EncodeMatrix, TheCommonSevenOneBedsReachTheirSpeakersFromTheirIdsAlone) {
  if (decodeTool().empty()) GTEST_SKIP() << "the decode tool is not built";
  const std::vector<std::pair<std::string, std::string>> seven = {
      {"AT_00010001_01", "L"},  {"AT_00010002_01", "R"},  {"AT_00010003_01", "C"},  {"AT_00010004_01", "LFE"},
      {"AT_0001000a_01", "Ls"}, {"AT_0001000b_01", "Rs"}, {"AT_0001001c_01", "Lb"}, {"AT_0001001d_01", "Rb"}};
  auto sevenFour = seven;
  sevenFour.insert(
      sevenFour.end(),
      {{"AT_0001000d_01", "HL"}, {"AT_0001000f_01", "HR"}, {"AT_00010010_01", "HLs"}, {"AT_00010012_01", "HRs"}});
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> rows = {
      {"AP_0001000f", seven}, {"AP_00010017", sevenFour}};
  for (const auto& [pack, tracks] : rows) {
    SCOPED_TRACE(pack);
    const std::size_t n = tracks.size();
    adm::adm_document doc =
        adm_testing::directSpeakersBed(std::vector<std::string>(n, "Speaker"), false, 48000, 24, pack, 1);
    doc.packFormats.clear();
    doc.channelFormats.clear();
    doc.streamFormats.clear();
    doc.trackFormats.clear();
    for (std::size_t k = 0; k < n; ++k) doc.trackUids[k].trackFormatRef = tracks[k].first;
    const std::string name = "Common" + pack;
    const std::string path = inputPath(name + ".wav");
    ASSERT_TRUE(
        adm_testing::writeAdmFileOf(path, doc, static_cast<std::uint32_t>(n), kFrames, adm_testing::trackNoise));
    const labelled_channels decoded = losslessAdmDecoded(name, path);
    ASSERT_FALSE(decoded.labels.empty());
    for (std::size_t k = 0; k < n; ++k) {
      const auto at = std::find(decoded.labels.begin(), decoded.labels.end(), tracks[k].second);
      ASSERT_NE(at, decoded.labels.end()) << tracks[k].second << " in " << decoded.said;
      EXPECT_EQ(decoded.samples[static_cast<std::size_t>(at - decoded.labels.begin())],
                noiseTrack(static_cast<std::uint32_t>(k), kFrames))
          << tracks[k].second;
    }
  }
}

}  // namespace encode_matrix_tests
}  // namespace io::swagger::server::api
