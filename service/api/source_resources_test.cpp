#include "service/api/source_resources.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/allowed_folders.h"
#include "service/core/json_document.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_maker.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

namespace io::swagger::server::api {
namespace source_resource_tests {

namespace fs = std::filesystem;

// The bytes of a 48 kHz WAV file (24-bit unless said) with a sine on every channel.
std::string wavBytes(int channels, int frames, int bits = 24) {
  juce::MemoryOutputStream* memory = new juce::MemoryOutputStream();
  std::unique_ptr<juce::OutputStream> stream(memory);
  juce::WavAudioFormat format;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(stream.get(), 48000.0, juce::AudioChannelSet::discreteChannels(channels), bits, {}, 0));
  if (!writer) return {};
  stream.release();
  juce::AudioBuffer<float> buffer(channels, frames);
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i)
      buffer.setSample(c, i, 0.25f * std::sin(2.0f * 3.14159265f * 997.0f * static_cast<float>(i) / 48000.0f));
  writer->writeFromAudioSampleBuffer(buffer, 0, frames);
  writer->flush();
  const std::string bytes(static_cast<const char*>(memory->getData()), memory->getDataSize());
  writer.reset();  // deletes the stream
  return bytes;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SourceResources : public ::testing::Test {
 protected:
  SourceResources() {
    useEncSources(service.server());
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
    adminId = service.server().users.getUserIdByToken(admin);
    home = userFolder(service.paths(), adminId);
  }

  std::int32_t newSource(const std::string& token = "admin-token") {
    auto result = service.client().Post("/VES/source/", {{"usrToken", token}}, "", "text/plain");
    EXPECT_EQ(result->status, 201);
    return std::stoi(result->body);
  }

  std::int32_t newMedia(std::int32_t sourceId, const std::string& fileType) {
    auto result = service.client().Post(
        "/VES/source/media_element/",
        {{"usrToken", admin}, {"sourceId", std::to_string(sourceId)}, {"FileType", fileType}}, "", "text/plain");
    EXPECT_EQ(result->status, 201);
    EXPECT_EQ(result->get_header_value("MediaElementID"), result->body);
    return std::stoi(result->body);
  }

  httplib::Headers uploadHeaders(std::int32_t sourceId, std::int32_t mediaId, const std::string& name,
                                 const std::string& ftype = "multi_wav") {
    return {{"usrToken", admin},
            {"sourceId", std::to_string(sourceId)},
            {"mediaElementID", std::to_string(mediaId)},
            {"ftype", ftype},
            {"fileName", name}};
  }

  juce::var getSource(std::int32_t sourceId, const std::string& token = "admin-token") {
    auto result = service.client().Get("/VES/source/", {{"usrToken", token}, {"sourceId", std::to_string(sourceId)}});
    EXPECT_EQ(result->status, 200) << result->body;
    return parseJsonDocument(result->body);
  }

  // The source answer once its first programme's loudness pass has ended (bounded wait).
  juce::var measuredSource(std::int32_t sourceId) {
    juce::var answer;
    for (int i = 0; i < 30000; ++i) {
      answer = getSource(sourceId);
      if (static_cast<int>(answer["Programs"][0]["Loudness"]["LoudnessValid"]) == 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return answer;
  }

  std::string sourceFolder(std::int32_t sourceId) const { return home + "/Sources/S_" + std::to_string(sourceId); }

  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
  std::int64_t adminId = 0;
  std::string home;  // the admin's own folder
  const std::string six = wavBytes(6, 24000);
};

TEST_F(SourceResources, PlainChunkedAndMultipartUploadsBecomeMeasuredBeds) {
  ASSERT_FALSE(six.empty());
  for (const std::string framing : {"plain", "chunked", "multipart"}) {
    const std::int32_t sourceId = newSource();
    const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
    auto client = service.client();
    httplib::Result result{nullptr, httplib::Error::Unknown};
    if (framing == "plain") {
      result = client.Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "take.wav"), six, "audio/wav");
    } else if (framing == "chunked") {
      result = client.Post(
          "/VES/source/infile/", uploadHeaders(sourceId, mediaId, "take.wav"),
          [this](std::size_t offset, httplib::DataSink& sink) {
            // Pieces of 10,000 bytes: the library frames each as a chunk.
            if (offset < six.size()) {
              sink.write(six.data() + offset, std::min<std::size_t>(10000, six.size() - offset));
            } else {
              sink.done();
            }
            return true;
          },
          "audio/wav");
    } else {
      const httplib::MultipartFormDataItems items = {{"file", six, "take.wav", "audio/wav"}};
      result = client.Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "other.wav"), items);
    }
    ASSERT_TRUE(result) << framing;
    EXPECT_EQ(result->status, 200) << framing << ": " << result->body;
    EXPECT_EQ(result->body, framing == "chunked" ? "download complete\n" : "OK\n") << framing;
    EXPECT_EQ(result->get_header_value("Connection"), "close");

    const std::string stored = sourceFolder(sourceId) + "/take.wav";
    EXPECT_TRUE(fileText(stored) == six) << framing;

    const juce::var answer = measuredSource(sourceId);
    EXPECT_EQ(static_cast<int>(answer["Elements"][0]["Layout"]), 7) << framing;
    EXPECT_EQ(readJsonText(answer["Elements"][0], "ElementType"), "bed");
    EXPECT_EQ(static_cast<int>(answer["Media"][0]["Status"]), 2);
    EXPECT_EQ(static_cast<int>(answer["Media"][0]["Layout"]), 7);
    EXPECT_EQ(readJsonText(answer["Media"][0]["Files"][0], "Path"), stored);
    EXPECT_EQ(static_cast<int>(answer["Media"][0]["Files"][0]["Status"]), 3);
    EXPECT_EQ(static_cast<int>(answer["Media"][0]["Files"][0]["NrBits"]), 24);
    const juce::var loudness = answer["Programs"][0]["Loudness"];
    EXPECT_EQ(static_cast<int>(loudness["LoudnessValid"]), 1) << framing;
    EXPECT_EQ(static_cast<double>(loudness["LoudnessProgress"]), 100.0);
    EXPECT_GT(static_cast<double>(loudness["LoudnessIntegrated"]), -40.0);
    // The intake saved the state: the stored path is in the state file.
    EXPECT_NE(fileText(service.paths().stateFilePath).find("take.wav"), std::string::npos);
  }
}

// An upload the front reads whole before a worker takes it arrives byte for
// byte, however its pieces fall: a single byte, pieces ending one before,
// on and one past the front's largest read (256 KiB), pauses between them
// so that each read finds only what came. The body holds every byte value.
TEST_F(SourceResources, AnUploadSentInRaggedPiecesIsStoredWhole) {
  std::string body = wavBytes(2, 150000, 16);
  ASSERT_GT(body.size(), 600000u);
  for (std::size_t i = 44; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) % 251);
  const std::int32_t sourceId = newSource();
  const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
  std::string request = "POST /VES/source/infile/ HTTP/1.1\r\nHost: x\r\n";
  for (const auto& [name, value] : uploadHeaders(sourceId, mediaId, "ragged.wav"))
    request += name + ": " + value + "\r\n";
  request += "Content-Type: audio/wav\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const std::size_t head = request.size();
  request += body;
  const std::size_t pieces[] = {head + 1, 262143, 1, 262144, 262145, 7};
  const int fd = connectFrom("127.0.0.1", service.port());
  ASSERT_GE(fd, 0);
  std::size_t sent = 0;
  for (const std::size_t piece : pieces) {
    const std::size_t size = std::min(piece, request.size() - sent);
    ASSERT_EQ(::send(fd, request.data() + sent, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
    sent += size;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size() - sent));
  EXPECT_EQ(readAll(fd).substr(0, 12), "HTTP/1.1 200");
  ::close(fd);
  EXPECT_TRUE(fileText(sourceFolder(sourceId) + "/ragged.wav") == body);
}

TEST_F(SourceResources, SmallestChunkedBodyIsStored) {
  const std::int32_t sourceId = newSource();
  const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
  const std::string request =
      "POST /VES/source/infile/ HTTP/1.1\r\nHost: x\r\nusrToken: admin-token\r\nsourceId: " + std::to_string(sourceId) +
      "\r\nmediaElementID: " + std::to_string(mediaId) +
      "\r\nfileName: hello.txt\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
  const std::string reply = rawExchange(service.port(), request);
  EXPECT_NE(reply.find("200"), std::string::npos) << reply;
  EXPECT_NE(reply.find("download complete"), std::string::npos) << reply;
  EXPECT_EQ(fileText(sourceFolder(sourceId) + "/hello.txt"), "hello");

  // A chunked body with nothing in it.
  const std::string empty =
      "POST /VES/source/infile/ HTTP/1.1\r\nHost: x\r\nusrToken: admin-token\r\nsourceId: " + std::to_string(sourceId) +
      "\r\nmediaElementID: " + std::to_string(mediaId) + "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
  EXPECT_NE(rawExchange(service.port(), empty).find("download error : zero bytes"), std::string::npos);
}

TEST_F(SourceResources, NamesAreCutToSafeNamesInsideTheSourceFolder) {
  const std::int32_t sourceId = newSource();
  struct name_case {
    std::string sent;
    std::string stored;
  };
  for (const name_case& c : {name_case{"../../evil.wav", "evil.wav"}, name_case{"a\\b\\c d.wav", "c d.wav"},
                             name_case{".hidden", ""}, name_case{"semi;colon.wav", ""}}) {
    const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
    auto result =
        service.client().Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, c.sent), "abc", "audio/wav");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << c.sent;
    const juce::var answer = getSource(sourceId);
    const juce::var files = answer["Media"][mediaId - 1]["Files"];
    const std::string path = readJsonText(files[0], "Path");
    EXPECT_EQ(fs::path(path).parent_path().string(), sourceFolder(sourceId)) << c.sent;
    if (!c.stored.empty())
      EXPECT_EQ(fs::path(path).filename().string(), c.stored);
    else
      EXPECT_EQ(fs::path(path).filename().string().rfind("In_", 0), 0u) << path;
  }
  EXPECT_FALSE(fs::exists(service.paths().publicDir + "/evil.wav"));
}

TEST_F(SourceResources, RefusalsAnswerClearly) {
  const std::int32_t sourceId = newSource();
  const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
  auto client = service.client();
  const std::string id = std::to_string(sourceId);
  const std::string media = std::to_string(mediaId);

  // Another user's ids are not there for him.
  EXPECT_EQ(client.Get("/VES/source/", {{"usrToken", bob}, {"sourceId", id}})->status, 404);
  EXPECT_EQ(client.Delete("/VES/source/", {{"usrToken", bob}, {"sourceId", id}})->status, 404);
  EXPECT_EQ(client.Put("/VES/source/", {{"usrToken", bob}, {"sourceId", id}}, "", "text/plain")->status, 404);
  EXPECT_EQ(client.Post("/VES/source/infile/", {{"usrToken", bob}, {"sourceId", id}}, "abc", "audio/wav")->status, 404);
  EXPECT_EQ(client
                .Put("/VES/source/media_element/", {{"usrToken", bob}, {"sourceId", id}, {"MediaElementID", media}}, "",
                     "text/plain")
                ->status,
            404);
  EXPECT_EQ(client.Get("/VES/source/media_element/data/", {{"usrToken", bob}, {"sourceId", id}})->status, 404);
  EXPECT_EQ(client.Get("/VES/source/", {{"sourceId", id}})->status, 401);

  // Local files only from allowed folders, each once; the second try deletes nothing.
  auto local = uploadHeaders(sourceId, mediaId, "");
  local.emplace("inLocalFilePath", "/etc/passwd");
  EXPECT_EQ(client.Post("/VES/source/infile/", local, "", "text/plain")->status, 403);
  const std::string mine = home + "/mine.wav";
  fs::create_directories(fs::path(mine).parent_path());
  std::ofstream(mine, std::ios::binary) << six;
  local = uploadHeaders(sourceId, mediaId, "");
  local.emplace("inLocalFilePath", mine);
  auto first = client.Post("/VES/source/infile/", local, "", "text/plain");
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "local file added OK\n");
  auto again = client.Post("/VES/source/infile/", local, "", "text/plain");
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(again->body, "local file already in Sources\n");
  // The refusal keeps the source and its first registration.
  EXPECT_EQ(client.Get("/VES/source/", {{"usrToken", admin}, {"sourceId", id}})->status, 200);
  EXPECT_EQ(readJsonText(getSource(sourceId)["Media"][0]["Files"][0], "Path"), mine);
  EXPECT_TRUE(fs::exists(mine));

  // No length, and a length above the limit.
  const std::string noLength =
      "POST /VES/source/infile/ HTTP/1.1\r\nHost: x\r\nusrToken: admin-token\r\nsourceId: " + id +
      "\r\nContent-Length: -5\r\n\r\n";
  EXPECT_NE(rawExchange(service.port(), noLength).find("content_length = 0"), std::string::npos);
  ::setenv("VES_MAX_UPLOAD_BYTES", "100", 1);
  auto large = client.Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "big.wav"), std::string(1000, 'x'),
                           "audio/wav");
  ::unsetenv("VES_MAX_UPLOAD_BYTES");
  EXPECT_EQ(large->status, 413);

  EXPECT_EQ(client.Post("/VES/source/element/infile/", {{"usrToken", admin}}, "", "text/plain")->body, "Obsolete");
}

TEST_F(SourceResources, CutOffUploadEndsFailed) {
  const std::int32_t sourceId = newSource();
  const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
  const std::string request =
      "POST /VES/source/infile/ HTTP/1.1\r\nHost: x\r\nusrToken: admin-token\r\nsourceId: " + std::to_string(sourceId) +
      "\r\nmediaElementID: " + std::to_string(mediaId) +
      "\r\nfileName: cut.wav\r\nContent-Length: 1000\r\n\r\n0123456789";
  const int fd = connectFrom("127.0.0.1", service.port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ::shutdown(fd, SHUT_WR);
  readAll(fd);
  ::close(fd);
  int status = 0;
  for (int i = 0; i < 30000 && status != 4; ++i) {
    status = static_cast<int>(getSource(sourceId)["Media"][0]["Files"][0]["Status"]);
    if (status != 4) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(status, 4);
  EXPECT_EQ(static_cast<int>(getSource(sourceId)["Media"][0]["Status"]), 4);
}

// The files a medium lists: path and status of each, in order.
std::vector<std::pair<std::string, int>> listedFiles(const juce::var& media) {
  std::vector<std::pair<std::string, int>> files;
  if (const auto* list = media["Files"].getArray())
    for (const juce::var& file : *list)
      files.emplace_back(readJsonText(file, "Path"), static_cast<int>(file["Status"]));
  return files;
}

// An upload without a channel label takes the record of the medium's file
// of its own type, no other: a metadata document sent beside a WAV gets a
// record of its own and the WAV stays. A record whose file is a local file
// the user registered is never taken: the upload gets a new record, and the
// registered file and its record stay as they were.
TEST_F(SourceResources, AnUploadTakesOnlyARecordOfItsTypeAndNeverARegisteredLocalFile) {
  const std::int32_t sourceId = newSource();
  const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
  auto client = service.client();
  ASSERT_EQ(client.Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "six.wav"), six, "audio/wav")->status,
            200);
  const std::string stored = sourceFolder(sourceId) + "/six.wav";
  const std::string document = "<vpm/>";
  ASSERT_EQ(
      client
          .Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "meta.vpm", "vpm"), document, "application/xml")
          ->status,
      200);
  EXPECT_EQ(listedFiles(getSource(sourceId)["Media"][0]),
            (std::vector<std::pair<std::string, int>>{{stored, 3}, {sourceFolder(sourceId) + "/meta.vpm", 3}}));
  EXPECT_TRUE(fileText(stored) == six);
  // A second WAV of that type takes the WAV's record.
  const std::string other = wavBytes(6, 4800);
  ASSERT_EQ(
      client.Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "again.wav"), other, "audio/wav")->status,
      200);
  EXPECT_EQ(listedFiles(getSource(sourceId)["Media"][0]),
            (std::vector<std::pair<std::string, int>>{{sourceFolder(sourceId) + "/again.wav", 3},
                                                      {sourceFolder(sourceId) + "/meta.vpm", 3}}));

  const std::int32_t localSource = newSource();
  const std::int32_t localMedia = newMedia(localSource, "multi_wav");
  const std::string mine = home + "/registered.wav";
  fs::create_directories(fs::path(mine).parent_path());
  std::ofstream(mine, std::ios::binary) << six;
  auto local = uploadHeaders(localSource, localMedia, "");
  local.emplace("inLocalFilePath", mine);
  ASSERT_EQ(client.Post("/VES/source/infile/", local, "", "text/plain")->status, 200);
  ASSERT_EQ(
      client.Post("/VES/source/infile/", uploadHeaders(localSource, localMedia, "upload.wav"), other, "audio/wav")
          ->status,
      200);
  EXPECT_EQ(listedFiles(getSource(localSource)["Media"][0]),
            (std::vector<std::pair<std::string, int>>{{mine, 1}, {sourceFolder(localSource) + "/upload.wav", 3}}));
  EXPECT_TRUE(fileText(mine) == six);
  EXPECT_TRUE(fileText(sourceFolder(localSource) + "/upload.wav") == other);
}

// The names of the files in a folder, sorted (none when it does not exist).
std::vector<std::string> fileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sends the head and the first `sent` bytes of an upload announcing `announced`
// bytes, then ends the connection; returns once the service has closed it.
void cutUpload(int port, std::int32_t sourceId, std::int32_t mediaId, const std::string& name, const std::string& body,
               std::size_t announced) {
  const std::string request =
      "POST /VES/source/infile/ HTTP/1.1\r\nHost: x\r\nusrToken: admin-token\r\nsourceId: " + std::to_string(sourceId) +
      "\r\nmediaElementID: " + std::to_string(mediaId) + "\r\nftype: multi_wav\r\nfileName: " + name +
      "\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + body;
  const int fd = connectFrom("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ::shutdown(fd, SHUT_WR);
  readAll(fd);
  ::close(fd);
}

// An upload that fails leaves no file, so that the next one finds the room it
// took; a re-upload replaces the earlier file only once it is whole.
TEST_F(SourceResources, UploadsReplaceOnlyWhenWholeAndLeaveNothingWhenCut) {
  const std::int32_t sourceId = newSource();
  const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
  cutUpload(service.port(), sourceId, mediaId, "first.wav", six.substr(0, 1024), six.size());
  EXPECT_EQ(fileNames(sourceFolder(sourceId)), std::vector<std::string>{});
  EXPECT_EQ(static_cast<int>(getSource(sourceId)["Media"][0]["Files"][0]["Status"]), 4);
  // The failed medium says why.
  const juce::var failed = getSource(sourceId)["Media"][0];
  EXPECT_EQ(static_cast<int>(failed["Status"]), 4);
  EXPECT_EQ(readJsonText(failed, "FailureReason"), "upload failed: download error : incomplete body");

  ASSERT_EQ(
      service.client()
          .Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "six.wav"), six, "application/octet-stream")
          ->status,
      200);
  const int mediaStatus = static_cast<int>(measuredSource(sourceId)["Media"][0]["Status"]);
  EXPECT_FALSE(measuredSource(sourceId)["Media"][0].hasProperty("FailureReason"));
  // A stored name that looks like a partial one stays what it is.
  const std::string lookalike = sourceFolder(sourceId) + "/six.wav.part";
  { std::ofstream(lookalike, std::ios::binary) << "kept"; }
  for (const std::string name : {"six.wav", "other.wav"}) {
    cutUpload(service.port(), sourceId, mediaId, name, six.substr(0, 1024), six.size());
    EXPECT_EQ(fileNames(sourceFolder(sourceId)), (std::vector<std::string>{"six.wav", "six.wav.part"})) << name;
    EXPECT_TRUE(fileText(sourceFolder(sourceId) + "/six.wav") == six) << name;
    const juce::var file = getSource(sourceId)["Media"][0]["Files"][0];
    EXPECT_EQ(readJsonText(file, "Path"), sourceFolder(sourceId) + "/six.wav") << name;
    EXPECT_EQ(static_cast<int>(file["Status"]), 3) << name;
    // The medium and its measured loudness stay as they were.
    const juce::var answer = getSource(sourceId);
    EXPECT_EQ(static_cast<int>(answer["Media"][0]["Status"]), mediaStatus) << name;
    EXPECT_EQ(static_cast<int>(answer["Programs"][0]["Loudness"]["LoudnessValid"]), 1) << name;
  }

  EXPECT_EQ(fileText(lookalike), "kept");
  fs::remove(lookalike);

  // A whole re-upload under another name takes the earlier one's place.
  const std::string other = wavBytes(6, 12000);
  ASSERT_EQ(
      service.client()
          .Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "other.wav"), other, "application/octet-stream")
          ->status,
      200);
  EXPECT_EQ(fileNames(sourceFolder(sourceId)), std::vector<std::string>{"other.wav"});
  EXPECT_TRUE(fileText(sourceFolder(sourceId) + "/other.wav") == other);
}

// An upload that is no readable audio ends its medium failed at once, and
// the source's answer says why; a readable medium's answer has no reason.
TEST_F(SourceResources, AnUnreadableUploadShowsWhyItFailed) {
  const std::int32_t sourceId = newSource();
  const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
  const auto sent =
      service.client().Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, "broken.wav"),
                            std::string("RIFF\x10\x00\x00\x00WAVEnot a format", 24), "application/octet-stream");
  ASSERT_TRUE(sent);
  juce::var media;
  for (int i = 0; i < 30000; ++i) {
    media = getSource(sourceId)["Media"][0];
    if (static_cast<int>(media["Status"]) == 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(static_cast<int>(media["Status"]), 4);
  EXPECT_FALSE(media["FailureReason"].toString().isEmpty()) << juce::JSON::toString(media).toStdString();

  const std::int32_t good = newSource();
  const std::int32_t goodMedia = newMedia(good, "multi_wav");
  ASSERT_EQ(service.client()
                .Post("/VES/source/infile/", uploadHeaders(good, goodMedia, "six.wav"), six, "application/octet-stream")
                ->status,
            200);
  EXPECT_FALSE(measuredSource(good)["Media"][0].hasProperty("FailureReason"));
}

// A file the service cannot take says why at its intake, whatever road
// it came by: a WAV cut short (its header claims twice what it holds) is
// refused (4), as is an Ogg file sent as a multichannel WAV (once a
// "video"), each with its own cause; a mono WAV sent as a multichannel WAV does not fit (3). None
// of them leaves a loudness pass said to run: the refused files get none,
// the mono file, which its medium keeps, is measured to its end. The
// upload's own answer says so: its status and first line are those of a
// file that arrived whole, and the headers "MediaStatus" and
// "FailureReason" and a second line name the refusal, in either framing.
TEST_F(SourceResources, AFileTheServiceCannotTakeSaysWhyAtItsIntake) {
  // The same audio as a BW64 file, and with A-law samples named in its format.
  const std::string bw64 = "BW64" + six.substr(4);
  std::string alaw = six;
  alaw[alaw.find("fmt ") + 8] = '\x06';
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    const char* reason;
  } cases[] = {
      {"half.wav", six.substr(0, six.size() - 12000 * 6 * 3), 4,
       "WAV file is cut short: its header claims 24000 sample frames, the file holds 12000"},
      {"song.ogg", std::string("OggS\x00\x02", 6) + std::string(200, 'o'), 4,
       "not a WAV or FLAC file the service can read: an Ogg stream (Ogg FLAC or Vorbis); the service reads native "
       "FLAC files and WAV files"},
      {"song.flac", std::string("OggS\x00\x02", 6) + std::string(200, 'o'), 4,
       "audio file cannot be read: an Ogg stream (Ogg FLAC or Vorbis); the service reads native FLAC files and WAV "
       "files"},
      {"scene.wav", bw64, 4,
       "audio file cannot be read: a BW64 file is read as an ADM file: send it with FileType: ADM"},
      {"alaw.wav", alaw, 4,
       "audio file cannot be read: its samples are A-law; the service reads WAV files of integer PCM (8 to 32 bits) "
       "or 32-bit float"},
      {"mono.wav", wavBytes(1, 4800), 3,
       "the file has one channel; a medium of type \"multi_wav\" takes a file of several channels"},
  };
  for (const Case& c : cases) {
    const std::int32_t sourceId = newSource();
    const std::int32_t mediaId = newMedia(sourceId, "multi_wav");
    const auto sent = service.client().Post("/VES/source/infile/", uploadHeaders(sourceId, mediaId, c.name), c.bytes,
                                            "application/octet-stream");
    ASSERT_TRUE(sent) << c.name;
    EXPECT_EQ(sent->status, 200) << c.name;
    const std::string status = std::to_string(c.status);
    EXPECT_EQ(sent->get_header_value("MediaStatus"), status) << c.name;
    EXPECT_EQ(sent->get_header_value("FailureReason"), c.reason) << c.name;
    EXPECT_EQ(sent->body, "OK\nfile refused (medium status " + status + "): " + c.reason + "\n") << c.name;
    // The intake has run when the upload is answered; a pass it started
    // ends (bounded wait).
    juce::var answer = getSource(sourceId);
    for (int i = 0; i < 5000 && static_cast<int>(answer["Programs"][0]["Loudness"]["LoudnessValid"]) == 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      answer = getSource(sourceId);
    }
    const juce::var media = answer["Media"][0];
    EXPECT_EQ(static_cast<int>(media["Status"]), c.status) << c.name;
    EXPECT_EQ(readJsonText(media, "FailureReason"), c.reason) << c.name;
    EXPECT_EQ(readJsonText(media, "FileType"), "multi_wav") << c.name;
    EXPECT_NE(static_cast<int>(answer["Programs"][0]["Loudness"]["LoudnessValid"]), 2) << c.name;
    // The same file sent chunked to a source of its own.
    const std::int32_t chunkedSource = newSource();
    const auto chunked = service.client().Post(
        "/VES/source/infile/", uploadHeaders(chunkedSource, newMedia(chunkedSource, "multi_wav"), c.name),
        [&c](std::size_t offset, httplib::DataSink& sink) {
          if (offset < c.bytes.size()) return sink.write(c.bytes.data() + offset, c.bytes.size() - offset);
          sink.done();
          return true;
        },
        "application/octet-stream");
    ASSERT_TRUE(chunked) << c.name;
    EXPECT_EQ(chunked->status, 200) << c.name;
    EXPECT_EQ(chunked->get_header_value("MediaStatus"), status) << c.name;
    EXPECT_EQ(chunked->body, "download complete\nfile refused (medium status " + status + "): " + c.reason + "\n")
        << c.name;
  }

  // A file taken in is answered as before, with neither header; a wave
  // file's name is read in any letter case.
  for (const char* name : {"six.wav", "TAKE.WAV"}) {
    const std::int32_t good = newSource();
    const auto sent = service.client().Post(
        "/VES/source/infile/", uploadHeaders(good, newMedia(good, "multi_wav"), name), six, "application/octet-stream");
    ASSERT_TRUE(sent) << name;
    EXPECT_EQ(sent->body, "OK\n") << name;
    EXPECT_FALSE(sent->has_header("MediaStatus")) << name;
    EXPECT_FALSE(sent->has_header("FailureReason")) << name;
  }
}

// The bytes of a 48 kHz 24-bit FLAC file with a sine on every channel.
std::string flacBytes(int channels, int frames) {
  // The writer finishes the stream's header as it is destroyed, and deletes
  // the stream with it: the bytes live in a block that outlives both.
  juce::MemoryBlock bytes;
  std::unique_ptr<juce::OutputStream> stream(new juce::MemoryOutputStream(bytes, false));
  juce::FlacAudioFormat format;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(stream.get(), 48000.0, static_cast<unsigned>(channels), 24, {}, 0));
  if (!writer) return {};
  stream.release();
  juce::AudioBuffer<float> buffer(channels, frames);
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) buffer.setSample(c, i, 0.25f * std::sin(0.01f * static_cast<float>((c + 1) * i)));
  writer->writeFromAudioSampleBuffer(buffer, 0, frames);
  writer->flush();
  writer.reset();
  return {static_cast<const char*>(bytes.getData()), bytes.getSize()};
}

// An ADM medium gives its objects' count beside its files' channels, which
// count its bed alone: a stereo bed with two objects on four tracks says
// two and two. Other media say nothing of objects.
TEST_F(SourceResources, AnAdmMediumCountsItsObjectsBesideItsBedChannels) {
  const std::string path = home + "/programme.wav";
  fs::create_directories(home);
  ASSERT_TRUE(adm_testing::writeAdmFile(path, adm_testing::stereoBedAndCommentary(), 4, 24000));
  const std::int32_t sourceId = newSource();
  const auto sent = service.client().Post("/VES/source/infile/",
                                          uploadHeaders(sourceId, newMedia(sourceId, "ADM"), "programme.wav", "ADM"),
                                          fileText(path), "application/octet-stream");
  ASSERT_TRUE(sent && sent->status == 200) << (sent ? sent->body : "no answer");
  juce::var media;
  for (int i = 0; i < 5000; ++i) {
    media = getSource(sourceId)["Media"][0];
    if (static_cast<int>(media["Status"]) == enc_source_media_element::stateAccepted) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(static_cast<int>(media["Status"]), enc_source_media_element::stateAccepted)
      << juce::JSON::toString(media).toStdString();
  EXPECT_EQ(static_cast<int>(media["NrObjects"]), 2) << juce::JSON::toString(media).toStdString();
  EXPECT_EQ(static_cast<int>(media["Files"][0]["NrChannels"]), 2);

  const std::int32_t plain = newSource();
  const std::int32_t plainMedia = newMedia(plain, "multi_wav");
  ASSERT_EQ(
      service.client()
          .Post("/VES/source/infile/", uploadHeaders(plain, plainMedia, "six.wav"), six, "application/octet-stream")
          ->status,
      200);
  EXPECT_FALSE(getSource(plain)["Media"][0].hasProperty("NrObjects"));
}

// The other files the intake refuses within the upload's request, a BW64
// file cut short and a FLAC stream cut in a frame, are named in the
// upload's answer as the medium names them.
TEST_F(SourceResources, AnUploadsAnswerNamesEveryRefusalOfItsIntake) {
  const std::string bw64 = adm_testing::as64BitFile(six, "BW64", false);
  const std::string flac = flacBytes(2, 30000);
  ASSERT_FALSE(flac.empty());
  const struct {
    const char* name;
    const char* type;
    std::string bytes;
  } cases[] = {
      {"half.wav", "multi_wav", bw64.substr(0, bw64.size() / 2)},
      {"third.flac", "flac", flac.substr(0, flac.size() / 3)},
  };
  for (const auto& c : cases) {
    const std::int32_t sourceId = newSource();
    const auto sent = service.client().Post("/VES/source/infile/",
                                            uploadHeaders(sourceId, newMedia(sourceId, c.type), c.name, c.type),
                                            c.bytes, "application/octet-stream");
    ASSERT_TRUE(sent) << c.name;
    EXPECT_EQ(sent->status, 200) << c.name;
    const juce::var media = getSource(sourceId)["Media"][0];
    ASSERT_EQ(static_cast<int>(media["Status"]), 4) << c.name;
    const std::string reason = readJsonText(media, "FailureReason");
    EXPECT_FALSE(reason.empty()) << c.name;
    EXPECT_EQ(sent->get_header_value("MediaStatus"), "4") << c.name;
    EXPECT_EQ(sent->get_header_value("FailureReason"), reason) << c.name;
    EXPECT_EQ(sent->body, "OK\nfile refused (medium status 4): " + reason + "\n") << c.name;
  }

  // A local file the intake refuses as it is registered says so too.
  const std::string cut = home + "/cut.wav";
  fs::create_directories(home);
  std::ofstream(cut, std::ios::binary) << six.substr(0, six.size() / 2);
  const std::int32_t sourceId = newSource();
  auto local = uploadHeaders(sourceId, newMedia(sourceId, "multi_wav"), "");
  local.emplace("inLocalFilePath", cut);
  const auto registered = service.client().Post("/VES/source/infile/", local, "", "text/plain");
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->status, 200);
  EXPECT_EQ(registered->get_header_value("MediaStatus"), "4");
  EXPECT_EQ(registered->body.rfind("local file added OK\nfile refused (medium status 4): WAV file is cut short", 0), 0u)
      << registered->body;
}

TEST_F(SourceResources, HeaderProbeAnswersTheLayoutAndKeepsNothing) {
  const std::string head = six.substr(0, 4096);
  httplib::Headers headers = {{"ftype", "mwav_hdr"}};
  EXPECT_EQ(service.client().Post("/VES/source/infile/", headers, head, "audio/wav")->status, 401);
  headers.emplace("usrToken", admin);
  auto result = service.client().Post("/VES/source/infile/", headers, head, "audio/wav");
  ASSERT_EQ(result->status, 200) << result->body;
  const juce::var info = parseJsonDocument(result->body);
  EXPECT_EQ(static_cast<int>(info["NrChannels"]), 6);
  EXPECT_EQ(static_cast<int>(info["NrBits"]), 24);
  EXPECT_EQ(readJsonText(info, "Ftype"), "multi_wav");
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "ves_tmp_1.wav"));

  // Two channels are a multichannel file too (stereo); one is a mono WAV.
  // The word length is the file's own.
  for (const auto& [channels, ftype, layout, bits] :
       {std::tuple{2, "multi_wav", 1, 16}, std::tuple{1, "WAV", 0, 24}, std::tuple{3, "multi_wav", 2, 32}}) {
    const auto answered = service.client().Post("/VES/source/infile/", headers,
                                                wavBytes(channels, 2000, bits).substr(0, 4096), "audio/wav");
    ASSERT_EQ(answered->status, 200) << channels;
    const juce::var probed = parseJsonDocument(answered->body);
    EXPECT_EQ(static_cast<int>(probed["NrChannels"]), channels);
    EXPECT_EQ(readJsonText(probed, "Ftype"), ftype) << channels;
    EXPECT_EQ(static_cast<int>(probed["Layout"]), layout) << channels;
    EXPECT_EQ(static_cast<int>(probed["NrBits"]), bits) << channels;
  }

  // Bytes that are no audio file.
  auto unreadable = service.client().Post("/VES/source/infile/", headers, "not a wav", "audio/wav");
  ASSERT_EQ(unreadable->status, 200);
  const juce::var none = parseJsonDocument(unreadable->body);
  EXPECT_EQ(static_cast<int>(none["NrChannels"]), 0);
  EXPECT_EQ(static_cast<int>(none["Layout"]), 0);
  EXPECT_EQ(readJsonText(none, "ChannelOrder"), "Unknown");
  EXPECT_EQ(static_cast<double>(none["Samplerate"]), 48000.0);
  EXPECT_EQ(static_cast<int>(none["NrBits"]), 0);
  EXPECT_EQ(readJsonText(none, "Ftype"), "unknown");

  // A local path is refused for the probe.
  headers.emplace("inLocalFilePath", "/tmp/x.wav");
  EXPECT_EQ(service.client().Post("/VES/source/infile/", headers, "", "text/plain")->status, 400);
}

TEST_F(SourceResources, HeaderNamesAreDecodedOnceAndKeepNoZeroByte) {
  struct Case {
    const char* sent;
    std::string stored;
  };
  const Case cases[] = {
      {"a%2541+b", "a%41 b"},  // the front's decode is the only one
      {"C%2B%2B+x%20y", "C++ x y"},
      {"x.txt%00.wav", "x.txt\xEF\xBF\xBD.wav"},
      {"y.txt%2500.wav", "y.txt%00.wav"},
  };
  for (const Case& c : cases) {
    auto created =
        service.client().Post("/VES/source/", {{"usrToken", admin}, {"sourcename", c.sent}}, "", "text/plain");
    ASSERT_EQ(created->status, 201) << c.sent;
    EXPECT_EQ(readJsonText(getSource(std::stoi(created->get_header_value("SourceId"))), "Name"), c.stored) << c.sent;
  }
}

TEST_F(SourceResources, SourceLifecycleOverHttp) {
  auto client = service.client();
  auto created = client.Post(
      "/VES/source/", {{"usrToken", admin}, {"sourcename", "My+Source%21"}, {"sourceLayout", "19"}}, "", "text/plain");
  ASSERT_EQ(created->status, 201);
  const std::string id = created->get_header_value("SourceId");
  EXPECT_EQ(created->body, id + "\n");
  juce::var answer = getSource(std::stoi(id));
  EXPECT_EQ(readJsonText(answer, "Name"), "My Source!");
  EXPECT_EQ(static_cast<int>(answer["Programs"][0]["RenderingLayout"]), 17);
  // A layout without channels makes no source.
  const auto before = service.server().sources.getSourceIds(adminId).size();
  const auto refused = client.Post(
      "/VES/source/", {{"usrToken", admin}, {"sourcename", "NoRows"}, {"sourceLayout", "28"}}, "", "text/plain");
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "layout not supported\n");
  EXPECT_EQ(service.server().sources.getSourceIds(adminId).size(), before);

  // Copy, then delete the copy.
  auto copied =
      client.Put("/VES/source/", {{"usrToken", admin}, {"sourceId", id}, {"draftcntrl", "3"}}, "", "text/plain");
  ASSERT_EQ(copied->status, 200);
  const std::string copy = copied->get_header_value("SourceId");
  EXPECT_EQ(readJsonText(getSource(std::stoi(copy)), "Name"), "My Source!_copy");
  EXPECT_EQ(client.Delete("/VES/source/", {{"usrToken", admin}, {"sourceId", copy}})->status, 200);
  EXPECT_EQ(client.Get("/VES/source/", {{"usrToken", admin}, {"sourceId", copy}})->status, 404);

  // Media elements: a PUT without a name keeps it.
  const std::int32_t mediaId = newMedia(std::stoi(id), "image");
  const std::string media = std::to_string(mediaId);
  EXPECT_EQ(client
                .Put("/VES/source/media_element/",
                     {{"usrToken", admin}, {"sourceId", id}, {"MediaElementID", media}, {"MediaElementName", "pic"}},
                     "", "text/plain")
                ->body,
            "OK");
  EXPECT_EQ(client
                .Put("/VES/source/media_element/", {{"usrToken", admin}, {"sourceId", id}, {"MediaElementID", media}},
                     "", "text/plain")
                ->status,
            200);
  EXPECT_EQ(readJsonText(getSource(std::stoi(id))["Media"][0], "Name"), "pic");
  // A medium's layout must have channels: refused, the medium unchanged, no medium made.
  const auto badLayout = client.Put(
      "/VES/source/media_element/",
      {{"usrToken", admin}, {"sourceId", id}, {"MediaElementID", media}, {"MediaElementName", "x"}, {"Layout", "28"}},
      "", "text/plain");
  EXPECT_EQ(badLayout->status, 400);
  EXPECT_EQ(badLayout->body, "layout not supported\n");
  EXPECT_EQ(readJsonText(getSource(std::stoi(id))["Media"][0], "Name"), "pic");
  EXPECT_EQ(client
                .Post("/VES/source/media_element/", {{"usrToken", admin}, {"sourceId", id}, {"Layout", "28"}}, "",
                      "text/plain")
                ->status,
            400);
  EXPECT_EQ(getSource(std::stoi(id))["Media"].size(), 1);
  EXPECT_EQ(
      client.Get("/VES/source/media_element/", {{"usrToken", admin}, {"sourceId", id}, {"MediaElementID", media}})
          ->body,
      "list of source element items");
  EXPECT_EQ(
      client.Get("/VES/source/media_element/data/", {{"usrToken", admin}, {"sourceId", id}, {"mediaElementID", media}})
          ->body,
      "no data");

  // An image medium serves its bytes.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
  EXPECT_EQ(
      client.Post("/VES/source/infile/", uploadHeaders(std::stoi(id), mediaId, "p.png", "image"), png, "image/png")
          ->status,
      200);
  auto data =
      client.Get("/VES/source/media_element/data/", {{"usrToken", admin}, {"sourceId", id}, {"mediaElementID", media}});
  EXPECT_EQ(data->status, 200);
  EXPECT_EQ(data->body, png);
  EXPECT_EQ(data->get_header_value("Content-Type"), "text/plain");
  EXPECT_EQ(data->get_header_value("Content-Length"), std::to_string(png.size()));
  // The handler announces the bytes and leaves them in the file until the
  // connection takes them: a large medium is never held whole.
  DefaultApiSourceMedia_elementDataResource resource(service.server());
  httplib::Request direct;
  direct.headers = {{"usrToken", admin}, {"sourceId", id}, {"mediaElementID", media}};
  httplib::Response handled;
  resource.handleGet(direct, handled);
  EXPECT_EQ(handled.status, 200);
  EXPECT_TRUE(handled.body.empty());
  EXPECT_EQ(handled.get_header_value("Content-Length"), std::to_string(png.size()));
  const auto pieces = takeFileAnswer();
  ASSERT_TRUE(pieces);
  EXPECT_EQ(pieces->size, png.size());

  EXPECT_EQ(
      client.Delete("/VES/source/media_element/", {{"usrToken", admin}, {"sourceId", id}, {"mediaElementID", media}})
          ->status,
      200);
  EXPECT_EQ(getSource(std::stoi(id))["Media"].size(), 0);
}

TEST_F(SourceResources, AlbumPictureReplacesTheOldOnlyWhenComplete) {
  vse_server& server = service.server();
  const std::int32_t albumId = server.albums.createAlbum(adminId, "Album");
  ASSERT_GT(albumId, 0);
  auto client = service.client();
  const httplib::Headers png = {{"usrToken", admin}, {"albumId", std::to_string(albumId)}, {"mimeType", "image/png"}};
  ASSERT_EQ(client.Post("/VES/album/infile", png, "png-bytes", "image/png")->status, 200);
  const std::string folder = home + "/Albums/A_" + std::to_string(albumId);
  EXPECT_EQ(fileText(folder + "/artwork.png"), "png-bytes");
  EXPECT_EQ(server.albums.getAlbum(albumId, adminId)->getImagePath(), folder + "/artwork.png");

  // A type outside the table changes nothing; a cut-off upload keeps the old picture.
  EXPECT_EQ(client
                .Post("/VES/album/infile",
                      {{"usrToken", admin}, {"albumId", std::to_string(albumId)}, {"mimeType", "image/jpg"}}, "x",
                      "image/jpeg")
                ->status,
            400);
  const std::string cut =
      "POST /VES/album/infile HTTP/1.1\r\nHost: x\r\nusrToken: admin-token\r\nalbumId: " + std::to_string(albumId) +
      "\r\nmimeType: image/jpeg\r\nContent-Length: 100\r\n\r\nabc";
  const int fd = connectFrom("127.0.0.1", service.port());
  ::send(fd, cut.data(), cut.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  readAll(fd);
  ::close(fd);
  EXPECT_EQ(fileText(folder + "/artwork.png"), "png-bytes");

  const httplib::Headers jpeg = {{"usrToken", admin}, {"albumId", std::to_string(albumId)}, {"mimeType", "image/jpeg"}};
  ASSERT_EQ(client.Post("/VES/album/infile", jpeg, "jpeg-bytes", "image/jpeg")->status, 200);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"artwork.jpg"});

  // Another user's album is not there; the data resource serves the picture to its owner.
  EXPECT_EQ(
      client
          .Post("/VES/album/infile",
                {{"usrToken", bob}, {"albumId", std::to_string(albumId)}, {"mimeType", "image/png"}}, "x", "image/png")
          ->status,
      404);
  EXPECT_EQ(
      client.Get("/VES/source/media_element/data/", {{"usrToken", admin}, {"albumId", std::to_string(albumId)}})->body,
      "jpeg-bytes");
}

}  // namespace source_resource_tests
}  // namespace io::swagger::server::api
